#pragma once
// One run of the reader's output into an open recording: its bytes as they
// come, then its closing line. What a report and each refresh of the watch
// screen record.

#include <expected>

#include "ledger.hpp"
#include "reader_stream.hpp"

namespace vela_report {

// `feed` hands the run's bytes to the stream it is given.
template <class Feed>
std::expected<ClosingLine, StreamError> record_run(Recording& recording, Feed feed) {
    ReaderStream stream(recording);
    if (auto fed = feed(stream); !fed) return std::unexpected(fed.error());
    auto closing = stream.finish();
    if (!closing) return closing;
    if (auto ended = recording.end_run(*closing); !ended) {
        return std::unexpected(StreamError{StreamError::Kind::sink, ended.error()});
    }
    return closing;
}

}  // namespace vela_report
