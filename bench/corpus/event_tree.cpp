/*
 * Makes a millisecond time usable in file names: timestamp_text's output with each colon and dot
 * turned into a hyphen.
 */
#include "event_tree.hpp"

#include <algorithm>

namespace vela_bench::corpus {

std::string pi_file_time(std::int64_t ms) {
    std::string text = timestamp_text(ms);
    std::replace(text.begin(), text.end(), ':', '-');
    std::replace(text.begin(), text.end(), '.', '-');
    return text;
}

}  // namespace vela_bench::corpus
