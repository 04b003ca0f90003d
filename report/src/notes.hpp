#pragma once
// What every view says under its numbers, from the reader's closing line and
// the totals: unpriced events, failed and partly read sources, a truncated run.
// The texts are plain; each renderer escapes them for its own format.

#include <string>
#include <vector>

#include "aggregate.hpp"

namespace vela_report {

// One text per kind of note, empty when there is nothing to say.
struct Notes {
    std::string unpriced;
    std::string failed;
    std::string partial;
    std::string truncated;
};
Notes notes_of(const Report& report);

// The notes that are not empty, in the order the views show them.
std::vector<std::string> note_lines(const Notes& notes);

}  // namespace vela_report
