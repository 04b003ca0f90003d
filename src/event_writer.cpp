#include "event_writer.hpp"

#include <charconv>
#include <cstdint>

namespace vela {

namespace {

void append_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

void append_int(std::string& out, std::int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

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
    if (const std::uint32_t millis = parts.millisecond; millis != 0) {
        const char digits[3] = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                                static_cast<char>('0' + millis % 10)};
        std::size_t len = 3;
        while (digits[len - 1] == '0') --len;
        put('.');
        for (std::size_t i = 0; i < len; ++i) put(digits[i]);
    }
    put('Z');
    size_ = static_cast<std::size_t>(out - text_);
}

std::string format_event_time(meterly_core::date_utils::TimestampMs ms) { return std::string(EventTime(ms).view()); }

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
    out += "{\"at\":";
    append_json_string(out, e.at);
    out += ",\"cacheRead\":";
    append_uint(out, e.cache_read);
    out += ",\"cacheWrite\":";
    append_uint(out, e.cache_write);
    out += ",\"id\":";
    append_json_string(out, e.id);
    out += ",\"input\":";
    append_uint(out, e.input);
    out += ",\"model\":";
    if (e.model) {
        append_json_string(out, *e.model);
    } else {
        out += "null";
    }
    out += ",\"output\":";
    append_uint(out, e.output);
    out += ",\"pricing\":";
    if (e.pricing) {
        out += "{\"cacheReadPerMillionMicros\":null,\"cacheWritePerMillionMicros\":null,\"costMicros\":";
        append_int(out, e.pricing->cost_micros);
        out +=
            ",\"currency\":\"USD\",\"inputPerMillionMicros\":null,\"outputPerMillionMicros\":null,"
            "\"source\":\"reported_estimate\",\"version\":";
        append_json_string(out, e.pricing->version);
        out.push_back('}');
    } else {
        out += "null";
    }
    out += ",\"reasoning\":";
    append_uint(out, e.reasoning);
    out += ",\"session\":";
    append_json_string(out, e.session);
    if (e.snapshot) out += ",\"snapshot\":true";
    out += ",\"tool\":";
    append_json_string(out, e.tool);
    out += ",\"type\":\"event\"}";
}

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

WriteResult write_event_line(OutputBuffer& out, std::string_view serialized) {
    if (auto written = out.write(serialized); !written) return written;
    return out.write("\n");
}

WriteResult write_closing(OutputBuffer& out, const std::vector<StatusObject>& statuses, bool truncated) {
    std::string line;
    serialize_closing(statuses, truncated, line);
    line.push_back('\n');
    if (auto written = out.write(line); !written) return written;
    return out.flush();
}

}  // namespace vela
