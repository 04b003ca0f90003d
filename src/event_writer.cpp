/*
 * Turns events and per-source statuses into single JSON lines whose keys come in a fixed
 * alphabetical order, ending with "type". serialize_event for an EventObject copies views of its
 * fields into EventFields and forwards them. That overload sizes the string to an upper bound,
 * writes the line in place through LineWriter, then shrinks the string to what was written.
 * EventTime renders a millisecond timestamp as a UTC text in a fixed buffer. The closing status
 * line is built by appending, then written to an OutputBuffer and flushed.
 */
#include "event_writer.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace vela {

namespace {

// 24 bytes hold any 64-bit value with its sign (at most 20 characters), so to_chars cannot run out
// of room and its error code is ignored.
void append_int(std::string& out, std::int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

// The most characters of a 64-bit count, a sign included.
constexpr std::size_t kMaxDigits = 20;

// Writes a line at a place known to have room for it.
class LineWriter {
public:
    explicit LineWriter(char* at) noexcept : at_(at) {}
    char* end() const noexcept { return at_; }

    // N counts the literal's terminating NUL, so N - 1 copies only its characters.
    template <std::size_t N>
    void put(const char (&literal)[N]) noexcept {
        std::memcpy(at_, literal, N - 1);
        at_ += N - 1;
    }
    template <class Integer>
    void count(Integer value) noexcept {
        // Each count may take up to kMaxDigits bytes; the caller reserves that much per count, and
        // the largest unsigned 64-bit value has exactly 20 digits.
        at_ = std::to_chars(at_, at_ + kMaxDigits, value).ptr;
    }
    // Can write up to json_string_bound(value.size()) bytes, which the caller must have reserved.
    void text(std::string_view value) noexcept { at_ = write_json_string(at_, value); }

private:
    char* at_;
};

std::string_view status_text(SourceStatus status) {
    switch (status) {
        case SourceStatus::ok:
            return "ok";
        case SourceStatus::partial:
            return "partial";
        case SourceStatus::empty:
            return "empty";
        case SourceStatus::error:
            return "error";
    }
    // Reached only for a value outside the four enumerators.
    return "error";
}

}  // namespace

EventTime::EventTime(meterly_core::date_utils::TimestampMs ms) noexcept {
    const meterly_core::date_utils::UtcParts parts = meterly_core::date_utils::utc_parts(ms);
    const meterly_core::date_utils::CivilDate& date = parts.date;

    char* out = text_;
    const auto put = [&](char c) { *out++ = c; };
    const auto two = [&](unsigned value) {
        put(static_cast<char>('0' + value / 10));
        put(static_cast<char>('0' + value % 10));
    };
    const auto four = [&](std::int64_t year) {
        put(static_cast<char>('0' + year / 1000 % 10));
        put(static_cast<char>('0' + year / 100 % 10));
        two(static_cast<unsigned>(year % 100));
    };
    // A negative year is written as "-00" and then four digits of its absolute value, so year -1
    // becomes "-000001".
    if (date.year < 0) {
        put('-');
        put('0');
        put('0');
        four(-static_cast<std::int64_t>(date.year));
    } else {
        // Years up to 9999: the run skips entries outside that range.
        four(date.year);
    }
    put('-');
    two(date.month);
    put('-');
    two(date.day);
    put('T');
    two(parts.hour);
    put(':');
    two(parts.minute);
    put(':');
    two(parts.second);
    // A zero millisecond part omits the fraction. Otherwise trailing zeros are dropped: 120 gives
    // ".12" and 5 gives ".005". The loop below stops because a nonzero value always has a nonzero
    // digit.
    if (const std::uint32_t millis = parts.millisecond; millis != 0) {
        const char digits[3] = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                                static_cast<char>('0' + millis % 10)};
        std::size_t len = 3;
        while (digits[len - 1] == '0') --len;
        put('.');
        for (std::size_t i = 0; i < len; ++i) put(digits[i]);
    }
    put('Z');
    // At most 27 bytes, which fits the 32-byte text_.
    size_ = static_cast<std::size_t>(out - text_);
}

std::string format_event_time(meterly_core::date_utils::TimestampMs ms) { return std::string(EventTime(ms).view()); }

// The views in fields point into e, so e must outlive the forwarded call. That holds here because
// the line is finished before returning.
void serialize_event(const EventObject& e, std::string& out) {
    EventFields fields;
    fields.at = e.at;
    fields.cache_read = e.cache_read;
    fields.cache_write = e.cache_write;
    fields.id = e.id;
    fields.input = e.input;
    if (e.model) fields.model = *e.model;
    fields.output = e.output;
    if (e.pricing) fields.pricing = EventFields::Pricing{e.pricing->cost_micros, e.pricing->version};
    fields.reasoning = e.reasoning;
    fields.session = e.session;
    fields.snapshot = e.snapshot;
    fields.tool = e.tool;
    serialize_event(fields, out);
}

void serialize_event(const EventFields& e, std::string& out) {
    // Room for the keys and fixed values (under 512 bytes), six counts and
    // every text at its longest; the line is written in place, then the
    // string is cut to its length.
    const std::size_t texts = json_string_bound(e.at.size()) + json_string_bound(e.id.size()) +
                              json_string_bound(e.model ? e.model->size() : 0) +
                              json_string_bound(e.pricing ? e.pricing->version.size() : 0) +
                              json_string_bound(e.session.size()) + json_string_bound(e.tool.size());
    const std::size_t start = out.size();
    // The lambda returns the length measured from data, so the bytes already in out before start
    // are kept. The reserved tail beyond what was written is cut off.
    out.resize_and_overwrite(start + 512 + 6 * kMaxDigits + texts, [&](char* data, std::size_t) {
        LineWriter w(data + start);
        w.put("{\"at\":");
        w.text(e.at);
        w.put(",\"cacheRead\":");
        w.count(e.cache_read);
        w.put(",\"cacheWrite\":");
        w.count(e.cache_write);
        w.put(",\"id\":");
        w.text(e.id);
        w.put(",\"input\":");
        w.count(e.input);
        w.put(",\"model\":");
        if (e.model) {
            w.text(*e.model);
        } else {
            w.put("null");
        }
        w.put(",\"output\":");
        w.count(e.output);
        w.put(",\"pricing\":");
        if (e.pricing) {
            // The four per-million rates are always null, and currency and source are fixed texts;
            // only the cost and version vary.
            w.put("{\"cacheReadPerMillionMicros\":null,\"cacheWritePerMillionMicros\":null,\"costMicros\":");
            w.count(e.pricing->cost_micros);
            w.put(
                ",\"currency\":\"USD\",\"inputPerMillionMicros\":null,\"outputPerMillionMicros\":null,"
                "\"source\":\"reported_estimate\",\"version\":");
            w.text(e.pricing->version);
            w.put("}");
        } else {
            w.put("null");
        }
        w.put(",\"reasoning\":");
        w.count(e.reasoning);
        w.put(",\"session\":");
        w.text(e.session);
        // The snapshot key is written only when it is true and is absent otherwise.
        if (e.snapshot) w.put(",\"snapshot\":true");
        w.put(",\"tool\":");
        w.text(e.tool);
        w.put(",\"type\":\"event\"}");
        return static_cast<std::size_t>(w.end() - data);
    });
}

// A comma goes before every source except the first, and an empty list gives "sources":[].
void serialize_closing(const std::vector<StatusObject>& statuses, bool truncated, std::string& out) {
    out += "{\"sources\":[";
    bool first = true;
    for (const StatusObject& s : statuses) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"events\":";
        append_int(out, s.events);
        out += ",\"skipped\":";
        append_int(out, s.skipped);
        out += ",\"status\":";
        append_json_string(out, status_text(s.status));
        out += ",\"tool\":";
        append_json_string(out, s.tool);
        out.push_back('}');
    }
    out += "],\"truncated\":";
    out += truncated ? "true" : "false";
    out += ",\"type\":\"status\"}";
}

WriteResult write_closing(OutputBuffer& out, const std::vector<StatusObject>& statuses, bool truncated) {
    std::string line;
    serialize_closing(statuses, truncated, line);
    line.push_back('\n');
    // If the write fails, its error is returned and no flush is attempted.
    if (auto written = out.write(line); !written) return written;
    return out.flush();
}

}  // namespace vela
