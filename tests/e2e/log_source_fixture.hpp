#pragma once
// The fixture of a log source's end-to-end tests: a fresh temporary directory
// (the test's home directories go in it), runs of the reader on that source
// alone, and the check of a complete run that changes nothing.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "harness.hpp"

namespace e2e {

class LogSourceTest : public ::testing::Test {
protected:
    explicit LogSourceTest(std::string source) : source_(std::move(source)) {}

    RunOptions options(std::map<std::string, std::string> env) const { return {{"--source", source_}, std::move(env)}; }
    RunOutput run(std::map<std::string, std::string> env) const { return run_reader(options(std::move(env))); }

    // The closing line of a run that wrote no event.
    std::string closing_line(const char* status) const { return no_events_status_line(source_, status); }

    // With `home` as the home directory: the output of the expected file
    // tests/fixtures/<expected>, a clean exit, and nothing below `home` changed.
    void expect_home_output(const fs::path& home, const fs::path& expected) const {
        expect_read_only_run(home, options({{"HOME", home.string()}}), expected);
    }

    std::string source_;
    TempDir dir_;
};

}  // namespace e2e
