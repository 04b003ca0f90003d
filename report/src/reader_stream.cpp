/*
 * Parses the reader's JSON lines as they arrive in arbitrary chunks. feed appends the bytes to one
 * buffer, read_lines cuts out each complete line, and LineReader checks it with simdjson's
 * on-demand parser, producing either an Event or the closing status line. Events go to the sink as
 * soon as they are read, while the closing line is kept and returned by finish, which also reads a
 * last line that has no newline. The first refused line or sink error sets failed_, after which
 * feed and finish fail, so the sink receives a prefix of the input or all of it. The offsets
 * start_, scanned_ and end_ mark the unread line, how far a newline has been searched for, and the
 * end of the data.
 */
#include "reader_stream.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstring>

#include "event_time.hpp"

namespace vela_report {

namespace {

namespace od = simdjson::ondemand;

// Why a line is refused; the caller adds the line number.
using LineResult = std::expected<void, std::string>;

// Puts the key in double quotes, so errors read like "model" is not a string.
std::string named(std::string_view key) { return "\"" + std::string(key) + "\""; }

// A string value as the reader writes it: a view into the input, no escapes.
std::expected<std::string_view, std::string> plain_string(od::value value, std::string_view key, const char* end) {
    od::json_type type;
    if (value.type().get(type) || type != od::json_type::string)
        return std::unexpected(named(key) + " is not a string");
    od::raw_json_string raw;
    if (value.get_raw_json_string().get(raw)) return std::unexpected(named(key) + " is not a string");
    // raw() points just past the opening quote into the input buffer, so the returned view is
    // valid only while buffer_ is unchanged. The value is taken to end at the first quote before
    // `end`.
    const char* begin = raw.raw();
    const void* close = std::memchr(begin, '"', static_cast<std::size_t>(end - begin));
    if (close == nullptr) return std::unexpected(named(key) + " is not a string");
    const std::string_view text(begin, static_cast<std::size_t>(static_cast<const char*>(close) - begin));
    // Since the first quote ends the value, an escaped quote would cut it short. Refusing any
    // backslash guarantees the view is exactly the value.
    if (text.find('\\') != std::string_view::npos) return std::unexpected(named(key) + " holds an escape");
    return text;
}

std::expected<std::uint64_t, std::string> count(od::value value, std::string_view key) {
    od::json_type type;
    std::uint64_t n = 0;
    // get_uint64 fails on negative and fractional numbers and on values too large for 64 bits.
    // Each of these becomes "is not a count".
    if (value.type().get(type) || type != od::json_type::number || value.get_uint64().get(n)) {
        return std::unexpected(named(key) + " is not a count");
    }
    return n;
}

LineResult read_pricing(od::value value, Event& event) {
    bool is_null = false;
    // A null pricing is accepted and leaves cost_micros unset. If is_null itself fails, the
    // get_object test below reports the value.
    if (!value.is_null().get(is_null) && is_null) return {};
    od::object pricing;
    if (value.get_object().get(pricing)) return std::unexpected("\"pricing\" is neither an object nor null");
    od::value cost;
    if (pricing.find_field_unordered("costMicros").get(cost)) {
        return std::unexpected("\"pricing\" has no \"costMicros\"");
    }
    std::int64_t micros = 0;
    od::json_type type;
    // costMicros must be a non-negative integer that fits in int64. A fraction or a negative
    // number is refused.
    if (cost.type().get(type) || type != od::json_type::number || cost.get_int64().get(micros) || micros < 0) {
        return std::unexpected("\"costMicros\" is not a count");
    }
    event.cost_micros = micros;
    return {};
}

LineResult read_sources(od::value value, std::vector<SourceOutcome>& sources, const char* end) {
    od::array list;
    if (value.get_array().get(list)) return std::unexpected("\"sources\" is not an array");
    for (auto item : list) {
        od::object status;
        if (item.get_object().get(status)) return std::unexpected("a source status is not an object");
        SourceOutcome outcome;
        // Each required member sets one bit (tool 1, status 2, events 4, skipped 8), so 15 means
        // all four were present. A repeated member overwrites the earlier value and sets the same
        // bit again.
        unsigned seen = 0;
        for (auto field : status) {
            std::string_view key;
            od::value v;
            if (field.unescaped_key().get(key) || field.value().get(v)) return std::unexpected("not JSON");
            // Any other member of a source status is skipped without error.
            if (key == "tool" || key == "status") {
                auto text = plain_string(v, key, end);
                if (!text) return std::unexpected(text.error());
                (key == "tool" ? outcome.tool : outcome.status) = std::string(*text);
                seen |= key == "tool" ? 1u : 2u;
            } else if (key == "events" || key == "skipped") {
                std::int64_t n = 0;
                if (v.get_int64().get(n) || n < 0) return std::unexpected(named(key) + " is not a count");
                (key == "events" ? outcome.events : outcome.skipped) = n;
                seen |= key == "events" ? 4u : 8u;
            }
        }
        if (seen != 15) return std::unexpected("a source status lacks a member");
        // Only these four statuses are accepted. notes_of reads "error" and "partial".
        if (outcome.status != "ok" && outcome.status != "partial" && outcome.status != "empty" &&
            outcome.status != "error") {
            return std::unexpected("unknown source status " + named(outcome.status));
        }
        sources.push_back(std::move(outcome));
    }
    return {};
}

// Members of an event line, one bit each, to tell a missing or repeated one.
enum Member : unsigned {
    kAt = 1 << 0,
    kCacheRead = 1 << 1,
    kCacheWrite = 1 << 2,
    kInput = 1 << 3,
    kModel = 1 << 4,
    kOutput = 1 << 5,
    kPricing = 1 << 6,
    kReasoning = 1 << 7,
    kSession = 1 << 8,
    kTool = 1 << 9,
    kType = 1 << 10,
    kSources = 1 << 11,
    kTruncated = 1 << 12,
    kId = 1 << 13,
};
// Bits 0 to 10 cover every member from at through type, and kId adds id, so an event needs all
// twelve. sources and truncated belong only to the closing line.
constexpr unsigned kEventMembers = ((1u << 11) - 1) | kId;
constexpr unsigned kClosingMembers = kType | kSources | kTruncated;

// One line, checked: an event, or the closing line.
struct Line {
    Event event;
    // Set only when the line is the closing status line. For an event line it stays empty and
    // `event` holds the result.
    std::optional<ClosingLine> closing;
};

// Stateless helpers over a parser the caller owns. ReaderStream reuses one parser for every line.
struct LineReader {
    // `capacity` bytes are readable from `begin` on (the parser's padding);
    // `closed`: the closing line came before this one.
    static LineResult read_line(od::parser& parser, const char* begin, std::size_t length, std::size_t capacity,
                                bool closed, Line& line) {
        // `end` bounds the search for a string's closing quote to this line, because the buffer
        // beyond it holds later lines or padding.
        const char* end = begin + length;
        od::document doc;
        od::object object;
        // Passing both the length and the readable capacity lets the parser read into the padding
        // after the line without the line being copied.
        if (parser.iterate(begin, length, capacity).get(doc) || doc.get_object().get(object)) {
            return std::unexpected("not a JSON object");
        }
        Event& event = line.event;
        std::vector<SourceOutcome> sources;
        bool truncated = false;
        std::string_view type;
        unsigned seen = 0;
        for (auto field : object) {
            std::string_view key;
            od::value value;
            if (field.unescaped_key().get(key) || field.value().get(value)) return std::unexpected("not JSON");
            // Unknown members are skipped, so extra fields in the reader's output are accepted. A
            // known member seen twice is refused through `seen`.
            const unsigned member = member_of(key);
            if (member == 0) continue;  // a member this report does not use
            if (seen & member) return std::unexpected(named(key) + " appears twice");
            seen |= member;
            LineResult result = read_member(member, key, value, event, sources, truncated, type, end);
            if (!result) return result;
        }
        const char* trailing = nullptr;
        // After the object, the iterator must be at the end of the line. Anything after it, such
        // as a second object, is refused.
        if (doc.current_location().get(trailing) != simdjson::OUT_OF_BOUNDS) {
            return std::unexpected("not a single JSON object");
        }
        // The type and ordering checks come only after the whole object has been read, so a
        // malformed member is reported before these.
        if (!(seen & kType)) return std::unexpected("no \"type\"");
        // Any line after the closing line is refused, even a well-formed one.
        if (closed) return std::unexpected("a line after the closing line");
        if (type == "event") {
            // An event must carry all twelve event members. It may also carry sources or
            // truncated; those are read but not used.
            if ((seen & kEventMembers) != kEventMembers) return std::unexpected("an event line lacks a member");
        } else if (type == "status") {
            if ((seen & kClosingMembers) != kClosingMembers) return std::unexpected("the closing line lacks a member");
            line.closing = ClosingLine{.sources = std::move(sources), .truncated = truncated};
        } else {
            return std::unexpected("unknown \"type\" " + named(type));
        }
        return {};
    }

    static unsigned member_of(std::string_view key) {
        // A linear search over fourteen names. A key not in the table gives 0.
        static constexpr std::pair<std::string_view, unsigned> kMembers[] = {{"at", kAt},
                                                                             {"cacheRead", kCacheRead},
                                                                             {"cacheWrite", kCacheWrite},
                                                                             {"input", kInput},
                                                                             {"model", kModel},
                                                                             {"output", kOutput},
                                                                             {"pricing", kPricing},
                                                                             {"reasoning", kReasoning},
                                                                             {"session", kSession},
                                                                             {"tool", kTool},
                                                                             {"type", kType},
                                                                             {"sources", kSources},
                                                                             {"truncated", kTruncated},
                                                                             {"id", kId}};
        for (const auto& [name, bit] : kMembers) {
            if (name == key) return bit;
        }
        return 0;
    }

    static LineResult read_member(unsigned member, std::string_view key, od::value value, Event& event,
                                  std::vector<SourceOutcome>& sources, bool& truncated, std::string_view& type,
                                  const char* end) {
        auto text_into = [&](std::string_view& into) -> LineResult {
            auto text = plain_string(value, key, end);
            if (!text) return std::unexpected(text.error());
            into = *text;
            return {};
        };
        auto count_into = [&](std::uint64_t& into) -> LineResult {
            auto n = count(value, key);
            if (!n) return std::unexpected(n.error());
            into = *n;
            return {};
        };
        switch (member) {
            case kAt: {
                // event.at keeps a view of the text in the buffer, and at_ms the parsed time from
                // it.
                if (auto r = text_into(event.at); !r) return r;
                const auto ms = parse_event_time(event.at);
                if (!ms) return std::unexpected("\"at\" is not an event time");
                event.at_ms = *ms;
                return {};
            }
            case kCacheRead:
                return count_into(event.cache_read);
            case kCacheWrite:
                return count_into(event.cache_write);
            case kInput:
                return count_into(event.input);
            case kOutput:
                return count_into(event.output);
            case kReasoning:
                return count_into(event.reasoning);
            case kModel: {
                bool is_null = false;
                // A null model is accepted and leaves event.model as Line made it.
                if (!value.is_null().get(is_null) && is_null) return {};
                return text_into(event.model);
            }
            case kPricing:
                return read_pricing(value, event);
            case kSession:
                return text_into(event.session);
            case kId:
                return text_into(event.id);
            case kTool:
                return text_into(event.tool);
            case kType:
                return text_into(type);
            case kSources:
                return read_sources(value, sources, end);
            case kTruncated: {
                if (value.get_bool().get(truncated)) return std::unexpected("\"truncated\" is not a boolean");
                return {};
            }
        }
        return {};
    }
};

}  // namespace

std::expected<void, StreamError> ReaderStream::feed(std::string_view bytes) {
    if (failed_) return std::unexpected(StreamError{StreamError::Kind::input, "the input was refused already"});
    const std::size_t padding = simdjson::SIMDJSON_PADDING;
    // Room is needed for the new bytes plus simdjson's padding after them, because the parser may
    // read that far past the last line.
    if (end_ + bytes.size() + padding > buffer_.size()) {
        // Lines already read make room first; the buffer grows only for a long line.
        buffer_.erase(0, start_);
        end_ -= start_;
        scanned_ -= start_;
        start_ = 0;
        if (end_ + bytes.size() + padding > buffer_.size()) {
            // Growth at least doubles the buffer, so a line arriving in many small chunks costs
            // amortised linear copying.
            buffer_.resize(std::max(2 * buffer_.size(), end_ + bytes.size() + padding));
        }
    }
    std::memcpy(buffer_.data() + end_, bytes.data(), bytes.size());
    end_ += bytes.size();
    // Complete lines are read at once, so events reach the sink while the input is still arriving.
    return read_lines(false);
}

std::expected<ClosingLine, StreamError> ReaderStream::finish() {
    if (failed_) return std::unexpected(StreamError{StreamError::Kind::input, "the input was refused already"});
    // at_end lets read_lines take a final line that has no newline.
    if (auto read = read_lines(true); !read) return std::unexpected(read.error());
    // line_number_ counts every line handed to read_line, so 0 means the input held no bytes at
    // all.
    if (line_number_ == 0) {
        return std::unexpected(
            StreamError{StreamError::Kind::input, "no input: expected the JSON lines of vela_agent_reader"});
    }
    if (!closing_) {
        return std::unexpected(StreamError{
            StreamError::Kind::input, "the input ends without the reader's closing line (the reader did not finish)"});
    }
    return std::move(*closing_);
}

std::expected<void, StreamError> ReaderStream::read_lines(bool at_end) {
    // start_ is the first byte of the unread line. scanned_ lets the newline search resume where
    // the last feed stopped instead of rescanning a partial line.
    while (start_ < end_) {
        const void* newline = std::memchr(buffer_.data() + scanned_, '\n', end_ - scanned_);
        if (newline == nullptr) {
            scanned_ = end_;
            // A short partial line waits for more bytes. One longer than kMaxLine is read at once,
            // so read_line refuses it as too long rather than letting the buffer grow.
            if (!at_end && end_ - start_ <= kMaxLine) return {};
            // The last line, without its newline (or one too long to wait for).
            if (auto read = read_line(start_, end_); !read) return read;
            start_ = scanned_ = end_;
            return {};
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.data());
        if (auto read = read_line(start_, end); !read) return read;
        // The +1 steps over the newline itself.
        start_ = scanned_ = end + 1;
    }
    return {};
}

std::expected<void, StreamError> ReaderStream::read_line(std::size_t begin, std::size_t end) {
    // The line is counted before any check, so the line number in the error is the refused line's
    // own.
    ++line_number_;
    auto refuse = [&](const std::string& why) -> std::unexpected<StreamError> {
        failed_ = true;
        return std::unexpected(
            StreamError{StreamError::Kind::input, "line " + std::to_string(line_number_) + ": " + why});
    };
    // This also catches a partial line cut off at kMaxLine by read_lines.
    if (end - begin > kMaxLine) return refuse("longer than any line of the reader");
    Line line;
    const LineResult result = LineReader::read_line(parser_, buffer_.data() + begin, end - begin,
                                                    buffer_.size() - begin, closing_.has_value(), line);
    if (!result) return refuse(result.error());
    // The closing line is held rather than sent to the sink, and finish returns it.
    if (line.closing) {
        closing_ = std::move(line.closing);
        return {};
    }
    // The event's text fields are views into buffer_, so the sink must take them now, before a
    // later feed erases or moves the buffer. A sink failure is reported as Kind::sink, not as bad
    // input.
    if (auto added = sink_.add(line.event); !added) {
        failed_ = true;
        return std::unexpected(StreamError{StreamError::Kind::sink, added.error()});
    }
    return {};
}

}  // namespace vela_report
