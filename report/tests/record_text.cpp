/*
 * Records reader output held in a string as one run: it opens a recording on the ledger, feeds the
 * text through a ReaderStream in pieces, ends the run with the stream's closing result, commits,
 * and returns the first counts. Each failure comes back as its text.
 */
#include "record_text.hpp"

#include <algorithm>

namespace vela_report::testing {

std::expected<RecordCounts, std::string> record_text(Ledger& ledger, std::string_view text, std::string_view machine,
                                                     std::int64_t now_ms, std::size_t block) {
    auto recording = ledger.begin_recording(machine, now_ms);
    if (!recording) return std::unexpected(recording.error());
    ReaderStream stream(**recording);
    // Text of 10000 bytes with block 4096 goes in as pieces of 4096, 4096 and 1808 bytes.
    for (std::size_t at = 0; at < text.size(); at += block) {
        if (auto fed = stream.feed(text.substr(at, std::min(block, text.size() - at))); !fed) {
            return std::unexpected(fed.error().text);
        }
    }
    auto closing = stream.finish();
    if (!closing) return std::unexpected(closing.error().text);
    if (auto ended = (*recording)->end_run(*closing); !ended) return std::unexpected(ended.error());
    auto counts = (*recording)->commit();
    if (!counts) return std::unexpected(counts.error());
    return counts->at(0);
}

}  // namespace vela_report::testing
