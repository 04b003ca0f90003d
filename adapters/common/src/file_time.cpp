/*
 * Converts a file's modification time from stat's seconds and nanoseconds to milliseconds since
 * the Unix epoch. The caller chooses whether a time out of range fails or is clamped to the
 * largest timestamp.
 */
#include "meterly_adapter_common/file_time.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <system_error>

namespace meterly_adapter_common {

meterly_core::Result<TimestampMs> file_time_to_ms(std::int64_t seconds, std::int64_t nanoseconds,
                                                  MtimeOverflow overflow) {
    // Negative seconds are refused rather than converted.
    if (seconds < 0) return meterly_core::fail("modification time is before the Unix epoch");
    TimestampMs ms = 0;
    // Example: 1700000000 s and 250000000 ns give 1700000000250 ms. The division drops any part
    // below a millisecond.
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &ms) ||
        __builtin_add_overflow(ms, nanoseconds / 1'000'000, &ms)) {
        if (overflow == MtimeOverflow::fail) return meterly_core::fail("modification time is out of range");
        return std::numeric_limits<TimestampMs>::max();
    }
    return ms;
}

meterly_core::Result<TimestampMs> file_modified_ms(const std::filesystem::path& path, MtimeOverflow overflow) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // stat follows symlinks, and its errno becomes the error.
        return std::unexpected(meterly_core::CliError::from_io(std::error_code(errno, std::system_category())));
    }
    return file_time_to_ms(static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                           overflow);
}

TimestampMs file_modified_ms_or(const std::filesystem::path& path, TimestampMs fallback, MtimeOverflow overflow) {
    // Any failure, whether a missing file or a refused time, gives fallback.
    return file_modified_ms(path, overflow).value_or(fallback);
}

}  // namespace meterly_adapter_common
