#pragma once
// A file's modification time in milliseconds since the Unix epoch.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"

namespace meterly_adapter_common {

using meterly_core::date_utils::TimestampMs;

// What a time beyond the signed 64-bit millisecond range gives.
enum class MtimeOverflow {
    saturate,  // the largest TimestampMs
    fail,      // an error, like an unreadable time
};

// Whole seconds times 1000 plus the sub-second nanoseconds divided by 1,000,000,
// links followed. An error when the file's metadata cannot be read or the time
// lies before the epoch.
meterly_core::Result<TimestampMs> file_modified_ms(const std::filesystem::path& path,
                                                   MtimeOverflow overflow = MtimeOverflow::saturate);

// The millisecond count of a file time given as seconds and nanoseconds since
// the epoch; an error before the epoch (or beyond the range, under `fail`).
meterly_core::Result<TimestampMs> file_time_to_ms(std::int64_t seconds, std::int64_t nanoseconds,
                                                  MtimeOverflow overflow = MtimeOverflow::saturate);

// The same, with `fallback` in place of every error.
TimestampMs file_modified_ms_or(const std::filesystem::path& path, TimestampMs fallback,
                                MtimeOverflow overflow = MtimeOverflow::saturate);

// A file's modification time looked up the first time a record asks for it, and
// kept: a file whose records all carry their own times costs no look-up by path.
// The path must outlive the object.
class FileTimeOnDemand {
public:
    explicit FileTimeOnDemand(const std::filesystem::path& path, MtimeOverflow overflow = MtimeOverflow::saturate)
        : path_(path), overflow_(overflow) {}

    // The time, or on_error() when it cannot be read; the first answer is kept.
    template <class OnError>
    TimestampMs get(OnError&& on_error) {
        if (!time_) {
            const auto modified = file_modified_ms(path_, overflow_);
            time_ = modified ? *modified : on_error();
        }
        return *time_;
    }

    // The time, or `fallback` when it cannot be read.
    TimestampMs get_or(TimestampMs fallback) {
        return get([fallback] { return fallback; });
    }

private:
    const std::filesystem::path& path_;
    MtimeOverflow overflow_;
    std::optional<TimestampMs> time_;
};

}  // namespace meterly_adapter_common
