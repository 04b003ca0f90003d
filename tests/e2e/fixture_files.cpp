/*
 * Test-time file helpers that give every written file, and its parent directory, one fixed
 * modification time, so generated files look like copied fixtures; WorkingDirectory changes the
 * current directory for a scope and restores it on destruction.
 */
#include "fixture_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "harness.hpp"

namespace e2e {

// AT_SYMLINK_NOFOLLOW stamps a link itself, not its target; the result of utimensat is not
// checked.
void set_fixture_mtime(const fs::path& path) {
    struct timespec times[2];
    times[0].tv_sec = kFixtureMtime;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The stream is closed at the end of the inner block so that the write does not update the time
// after it has been set.
void write_fixture_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    set_fixture_mtime(path);
    // Creating the file changed its directory's time, so the parent is stamped again.
    set_fixture_mtime(path.parent_path());
}

void make_unreadable(const fs::path& path) { fs::permissions(path, fs::perms::none); }

// The previous directory is taken before changing, so the destructor can return to it.
WorkingDirectory::WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }

// Errors are ignored because a destructor must not throw.
WorkingDirectory::~WorkingDirectory() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

}  // namespace e2e
