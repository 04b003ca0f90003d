/*
 * Tests the file helpers: recursive collection of files by extension, whole-file reading into
 * zero-padded buffers, and the home-directory lookup. Each CollectFiles and ReadFile test runs in
 * a TempTree fixture. SetUp makes a fresh directory with mkdtemp and TearDown removes it, so no
 * test sees another's files. Expected orders are built from listing(), which reads a directory in
 * the order the operating system returns it. The tests therefore require collection to follow that
 * order, not a sorted one. Collected paths are made relative to the fixture root before they are
 * compared.
 */
#include "meterly_adapter_common/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "file_access.hpp"
#include "meterly_adapter_common/location.hpp"
#include "scoped_env.hpp"

namespace fs = std::filesystem;
using meterly_adapter_common::collect_files_with_extension;
using meterly_adapter_common::FileBytes;
using meterly_adapter_common::read_file;

namespace {

// A fresh directory under the system's temporary directory, removed afterwards.
class TempTree : public testing::Test {
protected:
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a mutable string.
    // root_ is taken from it only after the call has succeeded; on failure ASSERT_NE ends the
    // test.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "meterly-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failed removal instead of throwing, so teardown cannot
        // abort the test run.
        fs::remove_all(root_, ec);
    }
    // Parent directories are created first, so nested names such as "sub/e.jsonl" work. The
    // ofstream is a temporary, so the content is flushed and the file closed at the end of this
    // statement, before the test goes on.
    void write(const fs::path& relative, std::string_view content = "{}\n") {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }
    // An empty dir means the fixture root. Results stay relative to root_ even when a subdirectory
    // is scanned, so a file found under root_/scan reads as "scan/plain.jsonl".
    std::vector<std::string> collect(std::string_view extension, const fs::path& dir = {}) {
        std::vector<fs::path> paths;
        collect_files_with_extension(dir.empty() ? root_ : dir, extension, paths);
        std::vector<std::string> relative;
        for (const auto& path : paths) relative.push_back(path.lexically_relative(root_).string());
        return relative;
    }
    // Names in the directory, in the order the operating system lists them.
    std::vector<std::string> listing(const fs::path& relative = {}) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_ / relative)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Absolute path of this test's temporary directory, set by SetUp and used by every helper.
    fs::path root_;
};

using CollectFiles = TempTree;
using ReadFile = TempTree;

TEST_F(CollectFiles, MatchesTheExtensionExactly) {
    for (const char* name : {"a.jsonl", "b.JSONL", "c.json", "d.jsonl.bak", "sub/e.jsonl"}) write(name);
    std::vector<std::string> expected;
    for (const auto& name : listing()) {
        if (name == "a.jsonl") expected.push_back("a.jsonl");
        if (name == "sub") expected.push_back("sub/e.jsonl");
    }
    EXPECT_EQ(collect("jsonl"), expected);
    EXPECT_EQ(collect("JSONL"), std::vector<std::string>{"b.JSONL"});
}

// The extension is the text after the last dot, unless that dot is the name's first character.
// "..jsonl" has its last dot at index 1, so its extension is "jsonl"; ".jsonl" has none, and
// "x.jsonl " ends in a space, so it does not match.
TEST_F(CollectFiles, ExtensionIsTheTextAfterTheLastDot) {
    const struct {
        const char* name;
        bool matches;
    } cases[] = {
        {".jsonl", false},  // starts with its only dot: no extension
        {"..jsonl", true},   {"a.b.jsonl", true}, {"jsonl", false},    {"x.jsonl.", false},
        {"x.jsonl ", false}, {"x. jsonl", false}, {"x.jsonlx", false}, {"x.json", false},
    };
    for (const auto& c : cases) write(c.name);
    const auto found = collect("jsonl");
    for (const auto& c : cases) {
        EXPECT_EQ(std::count(found.begin(), found.end(), c.name), c.matches ? 1 : 0) << c.name;
    }
    // Only a name whose last dot is its final character has an empty extension: "x.jsonl."
    // matches, but neither "jsonl" (no dot) nor ".jsonl" (leading dot) does.
    EXPECT_EQ(collect(""), std::vector<std::string>{"x.jsonl."});
}

// The scan directory holds a link to a file, a link to a directory, a dangling link, a link back
// to scan itself and a FIFO, all named or reached as .jsonl. Only the regular file plain.jsonl may
// be returned. Following the loop link would make the walk endless.
TEST_F(CollectFiles, NeverFollowsSymbolicLinksOrReturnsOtherFileTypes) {
    write("real.jsonl");
    write("dir/inner.jsonl");
    fs::create_directories(root_ / "scan");
    fs::create_symlink(root_ / "real.jsonl", root_ / "scan/link.jsonl");
    fs::create_directory_symlink(root_ / "dir", root_ / "scan/linkdir");
    fs::create_symlink(root_ / "missing.jsonl", root_ / "scan/dangling.jsonl");
    fs::create_directory_symlink(root_ / "scan", root_ / "scan/loop");
    ASSERT_EQ(::mkfifo((root_ / "scan/fifo.jsonl").c_str(), 0600), 0);
    write("scan/plain.jsonl");
    EXPECT_EQ(collect("jsonl", root_ / "scan"), std::vector<std::string>{"scan/plain.jsonl"});
}

// The expected order is depth-first: each directory's files take its place in the parent's
// listing, before the next sibling.
TEST_F(CollectFiles, RecursesIntoEachDirectoryWhereItIsListed) {
    for (const char* name : {"1.jsonl", "2.jsonl", "3.jsonl", "d1/a.jsonl", "d1/b.jsonl", "d1/deeper/c.jsonl",
                             "d2/d.jsonl", "d3/e/f/g/h.jsonl", "empty/x.txt"}) {
        write(name);
    }
    // Expected: the root's listing, each directory replaced by its own files at once.
    std::vector<std::string> expected;
    // A lambda cannot name itself, so the recursive expand takes itself as its first argument.
    const auto expand = [&](auto&& self, const fs::path& relative) -> void {
        for (const auto& name : listing(relative)) {
            const fs::path child = relative / name;
            if (fs::is_directory(root_ / child)) {
                self(self, child);
            } else if (child.extension() == ".jsonl") {
                expected.push_back(child.string());
            }
        }
    };
    expand(expand, {});
    // This guards the expected list itself: 3 root files, 3 under d1, 1 under d2 and 1 under
    // d3/e/f/g make 8, and empty/x.txt does not count.
    ASSERT_EQ(expected.size(), 8u);
    EXPECT_EQ(collect("jsonl"), expected);
}

// Files of both extensions are gathered in one walk, so .json and .jsonl entries interleave in
// listing order rather than coming grouped by extension; c.txt and sub/f.jsonx are excluded.
TEST_F(CollectFiles, SeveralExtensionsAreCollectedInOneWalkInListingOrder) {
    for (const char* name : {"a.jsonl", "b.json", "c.txt", "sub/d.json", "sub/e.jsonl", "sub/f.jsonx"}) write(name);
    std::vector<std::string> expected;
    for (const auto& name : listing()) {
        if (name == "sub") {
            for (const auto& inner : listing("sub")) {
                if (inner != "f.jsonx") expected.push_back("sub/" + inner);
            }
        } else if (name != "c.txt") {
            expected.push_back(name);
        }
    }
    static constexpr std::string_view kExtensions[] = {"json", "jsonl"};
    std::vector<fs::path> paths;
    meterly_adapter_common::collect_files_with_extensions(root_, kExtensions, paths);
    std::vector<std::string> relative;
    for (const auto& path : paths) relative.push_back(path.lexically_relative(root_).string());
    EXPECT_EQ(relative, expected);
}

// The output vector is only appended to, never cleared. A missing path, a regular file given as
// the root and an empty path all leave {"kept"}; a real root appends its file after it.
TEST_F(CollectFiles, MissingOrUnusableRootsAddNothingAndKeepWhatWasThere) {
    write("file.jsonl");
    std::vector<fs::path> out = {"kept"};
    collect_files_with_extension(root_ / "missing", "jsonl", out);
    collect_files_with_extension(root_ / "file.jsonl", "jsonl", out);
    collect_files_with_extension("", "jsonl", out);
    EXPECT_EQ(out, std::vector<fs::path>{"kept"});
    collect_files_with_extension(root_, "jsonl", out);
    EXPECT_EQ(out, (std::vector<fs::path>{"kept", root_ / "file.jsonl"}));
}

TEST_F(CollectFiles, AnUnreadableDirectoryIsSkipped) {
    write("open/a.jsonl");
    write("closed/b.jsonl");
    // With no permissions on closed/, its file cannot be listed; collection must still return
    // open/a.jsonl and not fail.
    fs::permissions(root_ / "closed", fs::perms::none);
    EXPECT_TRUE(meterly_test::held_to_file_permissions(
        [&] { return collect("jsonl") == std::vector<std::string>{"open/a.jsonl"}; }));
    // Owner permissions are restored so that TearDown can remove closed/ and its file. This line
    // also runs when the expectation fails, because EXPECT_TRUE does not return.
    fs::permissions(root_ / "closed", fs::perms::owner_all);
}

TEST_F(ReadFile, ReadsTheWholeFileFollowedByZeroPadding) {
    std::string content;
    // 200000 lines of "line N\n" come to 2,288,890 bytes (1,088,890 digits plus 6 bytes per line),
    // so the read covers a multi-megabyte file.
    for (int i = 0; i < 200000; ++i) content += "line " + std::to_string(i) + "\n";
    write("big.jsonl", content);
    const auto file = read_file(root_ / "big.jsonl");
    ASSERT_TRUE(file) << file.error().display();
    EXPECT_EQ(file->view(), content);
    // The buffer holds exactly the content plus kPadding bytes, and those trailing bytes must all
    // be zero.
    EXPECT_EQ(file->capacity_from(file->data()), content.size() + FileBytes::kPadding);
    EXPECT_EQ(std::string_view(file->data() + file->size(), FileBytes::kPadding),
              std::string(FileBytes::kPadding, '\0'));
}

// An empty file is read successfully with a capacity of kPadding alone. Unlike collection,
// read_file follows a symbolic link to its target.
TEST_F(ReadFile, EmptyFilesAndLinksToFiles) {
    write("empty.jsonl", "");
    const auto empty = read_file(root_ / "empty.jsonl");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(empty->capacity_from(empty->data()), FileBytes::kPadding);

    write("target.json", "{\"a\":1}");
    fs::create_symlink(root_ / "target.json", root_ / "link.json");
    const auto linked = read_file(root_ / "link.json");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->view(), "{\"a\":1}");
}

// For each failure, display() must equal the standard message for the matching errc. A directory
// gives is_a_directory, a FIFO and the character device /dev/null give invalid_argument, and a
// missing parent directory gives no_such_file_or_directory like a missing file.
TEST_F(ReadFile, ErrorsCarryTheSystemsOwnText) {
    fs::create_directories(root_ / "dir");
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);  // must not wait for a writer
    const struct {
        fs::path path;
        std::errc error;
    } cases[] = {
        {root_ / "missing.jsonl", std::errc::no_such_file_or_directory},
        {root_ / "dir", std::errc::is_a_directory},
        {root_ / "fifo", std::errc::invalid_argument},
        {"/dev/null", std::errc::invalid_argument},
        {root_ / "missing/x.jsonl", std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        const auto file = read_file(c.path);
        ASSERT_FALSE(file) << c.path;
        EXPECT_EQ(file.error().display(), std::make_error_code(c.error).message()) << c.path;
    }
}

// A file larger than the largest record the reader holds is refused before a
// byte of it is read or held; the limit itself is read.
TEST_F(ReadFile, FilesLargerThanTheRecordLimitAreNotRead) {
    using meterly_adapter_common::kMaxRecordSize;
    // The comma expression first creates the empty file and then yields its path. resize_file
    // grows the file to exactly kMaxRecordSize with zero bytes.
    fs::resize_file((write("limit.json", ""), root_ / "limit.json"), kMaxRecordSize);
    // One byte past the limit must give file_too_large instead of a buffer.
    fs::resize_file((write("over.json", ""), root_ / "over.json"), kMaxRecordSize + 1);
    const auto at_limit = read_file(root_ / "limit.json");
    ASSERT_TRUE(at_limit) << at_limit.error().display();
    EXPECT_EQ(at_limit->size(), kMaxRecordSize);
    const auto over = read_file(root_ / "over.json");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().display(), std::make_error_code(std::errc::file_too_large).message());
}

// Reading stops at the size the file had when opened, or where it ends now
// when it shrank since: what is there is read and nothing waits or fails.
TEST_F(ReadFile, AFileThatChangesAfterOpeningReadsAsFarAsItGoes) {
    using meterly_adapter_common::InputFile;
    write("shrinks.json", "0123456789");
    auto shrinks = InputFile::open(root_ / "shrinks.json");
    ASSERT_TRUE(shrinks);
    fs::resize_file(root_ / "shrinks.json", 4);
    // The 16-byte buffer is larger than either file, so any limit on the count read comes from
    // read itself.
    char buffer[16];
    // After the file shrinks from 10 to 4 bytes, read returns only the 4 that remain, and then 0.
    EXPECT_EQ(shrinks->read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string_view(buffer, 4), "0123");
    EXPECT_EQ(shrinks->read(buffer, sizeof buffer), 0u);

    write("grows.json", "0123");
    auto grows = InputFile::open(root_ / "grows.json");
    ASSERT_TRUE(grows);
    std::ofstream(root_ / "grows.json", std::ios::app) << "456789";
    // Six bytes appended after opening are not returned: read stops at the 4 bytes the file had at
    // open, even though the buffer could hold all 10.
    EXPECT_EQ(grows->read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(grows->read(buffer, sizeof buffer), 0u);
}

// The storage of a dropped file serves the next one: none of the earlier
// file's bytes shows through, and files held at once never share storage.
TEST_F(ReadFile, StorageIsReusedWithoutTheEarlierBytes) {
    // The 300000-byte file of 'x' is read and dropped first, so the smaller reads may reuse its
    // storage; their zero padding shows that no 'x' survives.
    write("large.json", std::string(300000, 'x'));
    write("small.json", "ab");
    write("other.json", "cd");
    { ASSERT_TRUE(read_file(root_ / "large.json")); }
    const auto small = read_file(root_ / "small.json");
    const auto other = read_file(root_ / "other.json");
    ASSERT_TRUE(small && other);
    // Two files held at the same time must have distinct buffers.
    EXPECT_NE(small->data(), other->data());
    for (const auto* file : {&*small, &*other}) {
        EXPECT_EQ(std::string_view(file->data() + file->size(), FileBytes::kPadding),
                  std::string(FileBytes::kPadding, '\0'));
    }
    EXPECT_EQ(small->view(), "ab");
    EXPECT_EQ(other->view(), "cd");
}

TEST(FileBytes, CopyOfKeepsTheBytesAndPads) {
    // The explicit length keeps the embedded NUL, so all 5 bytes are copied.
    const std::string bytes("a\0b\nc", 5);
    const FileBytes file = FileBytes::copy_of(bytes);
    EXPECT_EQ(file.view(), bytes);
    // copy_of makes its own copy: the data lives at a different address from the source string.
    EXPECT_NE(file.data(), bytes.data());
    EXPECT_EQ(std::string_view(file.data() + file.size(), FileBytes::kPadding), std::string(FileBytes::kPadding, '\0'));
    const FileBytes empty = FileBytes::copy_of("");
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.capacity_from(empty.data()), FileBytes::kPadding);
}

TEST(RequireHome, HomeOrTheFixedError) {
    meterly_test::ScopedEnv env;
    // All four variables are unset so that the missing case does not depend on the environment the
    // test runs in.
    for (const char* name : {"HOME", "USERPROFILE", "HOMEDRIVE", "HOMEPATH"}) env.unset(name);
    const auto missing = meterly_adapter_common::require_home();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "home directory is not set");
    // HOME set to an empty string is refused just like an unset one.
    env.set("HOME", "");
    EXPECT_FALSE(meterly_adapter_common::require_home());
    env.set("HOME", "/home/someone");
    EXPECT_EQ(meterly_adapter_common::require_home(), fs::path("/home/someone"));
}

}  // namespace
