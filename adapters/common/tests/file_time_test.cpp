/*
 * Tests reading a file's modification time as milliseconds since the epoch. Nanoseconds are
 * truncated and links are followed. A missing file or a time before the epoch gives either no
 * value or a fallback. The tests also cover the on-demand reader, which looks up once and keeps
 * its answer. Finally they check how the conversion handles times beyond the millisecond range:
 * these clamp to the maximum unless the call is told to fail.
 */
#include "meterly_adapter_common/file_time.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>

#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_common;

class FileTime : public ::testing::Test {
protected:
    void SetUp() override { file_ = dir_.write("f", ""); }

    // Sets the file's time; false when the file system cannot hold it.
    bool set_mtime(long long seconds, long nanos) {
        // The access time and the modification time are both set to the same value.
        struct timespec times[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
        if (::utimensat(AT_FDCWD, file_.c_str(), times, 0) != 0) return false;
        struct stat st {};
        ::stat(file_.c_str(), &st);
        // Reading the time back catches a file system that stores a different time even though the
        // call succeeded.
        return st.st_mtim.tv_sec == seconds && st.st_mtim.tv_nsec == nanos;
    }

    meterly_test::TempDir dir_;
    const fs::path& root_ = dir_.path();
    fs::path file_;
};

TEST_F(FileTime, MillisecondsTruncateTheNanoseconds) {
    // 123'999'999 ns truncates to 123 ms, not 124.
    ASSERT_TRUE(set_mtime(1735689600, 123'999'999));
    EXPECT_EQ(file_modified_ms(file_), 1735689600123);
    ASSERT_TRUE(set_mtime(0, 0));
    EXPECT_EQ(file_modified_ms(file_), 0);
}

TEST_F(FileTime, LinksAreFollowed) {
    ASSERT_TRUE(set_mtime(1000, 5'000'000));
    fs::create_symlink(file_, root_ / "link");
    // 1000 s plus 5 ms gives 1'000'005 ms, which is the target's time read through the link.
    EXPECT_EQ(file_modified_ms(root_ / "link"), 1'000'005);
}

TEST_F(FileTime, BeforeTheEpochOrMissingGivesTheFallback) {
    ASSERT_TRUE(set_mtime(-1, 500'000'000));  // 0.5 s before the epoch
    EXPECT_FALSE(file_modified_ms(file_).has_value());
    EXPECT_EQ(file_modified_ms_or(file_, 77), 77);
    EXPECT_FALSE(file_modified_ms(root_ / "missing").has_value());
    EXPECT_EQ(file_modified_ms_or(root_ / "missing", -3), -3);
    fs::create_symlink(root_ / "missing", root_ / "dangling");
    EXPECT_EQ(file_modified_ms_or(root_ / "dangling", 9), 9);
}

// The time is looked up when first asked for, not when the reader starts, and
// the first answer (a time or the error value) is kept for the whole file.
TEST_F(FileTime, OnDemandLooksUpOnFirstUseAndKeepsTheAnswer) {
    ASSERT_TRUE(set_mtime(1000, 0));
    FileTimeOnDemand time(file_);
    ASSERT_TRUE(set_mtime(2000, 0));
    EXPECT_EQ(time.get_or(-1), 2'000'000);
    ASSERT_TRUE(set_mtime(3000, 0));
    EXPECT_EQ(time.get_or(-1), 2'000'000);

    const fs::path missing = root_ / "missing";
    FileTimeOnDemand absent(missing);
    int asked = 0;
    // on_error counts its calls, which shows the error value is computed once and then kept.
    const auto on_error = [&asked] { return TimestampMs{40 + ++asked}; };
    EXPECT_EQ(absent.get(on_error), 41);
    EXPECT_EQ(absent.get(on_error), 41);
    EXPECT_EQ(asked, 1);

    ASSERT_TRUE(set_mtime(-1, 0));
    // Under MtimeOverflow::fail, a time before the epoch still gives the fallback.
    FileTimeOnDemand early(file_, MtimeOverflow::fail);
    EXPECT_EQ(early.get_or(5), 5);
}

TEST(FileTimeToMs, RangeEnds) {
    constexpr TimestampMs kMaxMs = std::numeric_limits<TimestampMs>::max();
    constexpr std::int64_t kLastSecond = kMaxMs / 1000;  // 9223372036854775
    // 807'999'999 ns adds 807 ms to the last whole second, which reaches the maximum exactly.
    EXPECT_EQ(file_time_to_ms(kLastSecond, 807'999'999), kMaxMs);
    EXPECT_EQ(file_time_to_ms(kLastSecond, 808'000'000), kMaxMs);  // one past: held
    EXPECT_FALSE(file_time_to_ms(kLastSecond, 808'000'000, MtimeOverflow::fail).has_value());
    // A whole second past the range is clamped by default, and it fails under MtimeOverflow::fail.
    EXPECT_EQ(file_time_to_ms(kLastSecond + 1, 0), kMaxMs);
    EXPECT_FALSE(file_time_to_ms(kLastSecond + 1, 0, MtimeOverflow::fail).has_value());
    EXPECT_EQ(file_time_to_ms(std::numeric_limits<std::int64_t>::max(), 999'999'999), kMaxMs);
    // A time within range is returned unchanged under MtimeOverflow::fail.
    EXPECT_EQ(file_time_to_ms(kLastSecond, 807'000'000, MtimeOverflow::fail), kMaxMs);
    // Negative seconds give no value even when the nanoseconds would bring the time close to zero.
    // 999'999 ns is under 1 ms, so it gives 0.
    EXPECT_FALSE(file_time_to_ms(-1, 999'999'999).has_value());
    EXPECT_EQ(file_time_to_ms(0, 999'999), 0);
}

}  // namespace
