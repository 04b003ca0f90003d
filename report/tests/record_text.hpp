#pragma once
// Reader output given as text, recorded as one run the way the report records
// it: through a ReaderStream, fed in blocks of `block` bytes, into a recording.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "ledger.hpp"

namespace vela_report::testing {

// The error is the stream's or the ledger's text.
std::expected<RecordCounts, std::string> record_text(Ledger& ledger, std::string_view text, std::string_view machine,
                                                     std::int64_t now_ms, std::size_t block = 4096);

}  // namespace vela_report::testing
