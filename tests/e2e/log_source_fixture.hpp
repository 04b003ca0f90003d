#pragma once
// The fixture of a log source's end-to-end tests: a fresh temporary directory
// (the test's home directories go in it), runs of the reader on that source
// alone, and the check of a complete run that changes nothing. Sources whose
// output holds paths run the test inside the temporary directory, with relative
// homes, so that the output is the same on every machine.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "fixture_files.hpp"
#include "harness.hpp"

namespace e2e {

// Where the test runs.
enum class RunIn {
    current_directory,
    temp_dir,  // the fixture's temporary directory, for the whole test
};

class LogSourceTest : public ::testing::Test {
protected:
    explicit LogSourceTest(std::string source, RunIn where = RunIn::current_directory) : source_(std::move(source)) {
        if (where == RunIn::temp_dir) cwd_.emplace(dir_.path());
    }

    RunOptions options(std::map<std::string, std::string> env) const { return {{"--source", source_}, std::move(env)}; }
    RunOutput run(std::map<std::string, std::string> env) const { return run_reader(options(std::move(env))); }

    // The closing line of a run that wrote no event.
    std::string closing_line(const char* status) const { return no_events_status_line(source_, status); }

    // With `home` as the home directory: the output of the expected file
    // tests/fixtures/<expected>, a clean exit, and nothing below `home` changed.
    void expect_home_output(const fs::path& home, const fs::path& expected) const {
        expect_read_only_run(home, options({{"HOME", home.string()}}), expected);
    }

    // The same for the fixture home tests/fixtures/<name>, copied to the
    // directory named as its last component, and tests/fixtures/<name>.expected.jsonl.
    void expect_fixture_home_output(const fs::path& name) const {
        copy_fixture(name, name.filename());
        expect_home_output(name.filename(), fs::path(name) += ".expected.jsonl");
    }

    std::string source_;
    TempDir dir_;
    std::optional<WorkingDirectory> cwd_;
};

}  // namespace e2e
