#pragma once
// Helpers for adapter end-to-end tests: files made at test time (bytes that
// should not be committed), and a working directory under the test's control.

#include <filesystem>
#include <string>
#include <string_view>

namespace e2e {

namespace fs = std::filesystem;

// Writes the bytes (creating parent directories) and gives the file the fixture
// time, like every file of a copied fixture.
void write_fixture_file(const fs::path& path, std::string_view bytes);

// Gives an existing file or directory the fixture time.
void set_fixture_mtime(const fs::path& path);

// Takes every permission away from the file: the reader, held to permissions
// by run_reader, cannot read it, whoever runs the tests.
void make_unreadable(const fs::path& path);

// Runs the enclosing scope in `dir`. Tests that run the reader on relative data
// paths use it, so that paths in the output are the same on every machine.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

}  // namespace e2e
