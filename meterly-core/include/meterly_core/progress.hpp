#pragma once
// Load tracking: the wrapper through which every adapter runs its load.

#include <string_view>
#include <utility>

namespace meterly_core::progress {

// With `quiet` set (the reader always sets it) the work runs once and its result
// is returned unchanged; nothing is written. A progress display would hook in here.
template <class Work>
auto track_usage_load(std::string_view label, bool quiet, Work&& work) -> decltype(work()) {
    (void)label;
    (void)quiet;
    return std::forward<Work>(work)();
}

}  // namespace meterly_core::progress
