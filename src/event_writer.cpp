#include "event_writer.hpp"

#include <charconv>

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

void append_two(std::string& out, unsigned value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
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

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[byte >> 4]);
                    out.push_back(kHex[byte & 0x0f]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

std::string format_event_time(meterly_core::date_utils::TimestampMs ms) {
    const meterly_core::date_utils::UtcParts parts = meterly_core::date_utils::utc_parts(ms);
    const meterly_core::date_utils::CivilDate& date = parts.date;

    std::string out;
    out.reserve(32);
    if (date.year < 0) {
        out += "-00";
        const std::int64_t abs_year = -date.year;
        out.push_back(static_cast<char>('0' + abs_year / 1000 % 10));
        out.push_back(static_cast<char>('0' + abs_year / 100 % 10));
        append_two(out, static_cast<unsigned>(abs_year % 100));
    } else {
        // Years up to 9999: the run skips entries outside that range.
        out.push_back(static_cast<char>('0' + date.year / 1000 % 10));
        out.push_back(static_cast<char>('0' + date.year / 100 % 10));
        append_two(out, static_cast<unsigned>(date.year % 100));
    }
    out.push_back('-');
    append_two(out, date.month);
    out.push_back('-');
    append_two(out, date.day);
    out.push_back('T');
    append_two(out, parts.hour);
    out.push_back(':');
    append_two(out, parts.minute);
    out.push_back(':');
    append_two(out, parts.second);
    if (const std::uint32_t millis = parts.millisecond; millis != 0) {
        char digits[3] = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                          static_cast<char>('0' + millis % 10)};
        std::size_t len = 3;
        while (digits[len - 1] == '0') --len;
        out.push_back('.');
        out.append(digits, len);
    }
    out.push_back('Z');
    return out;
}

void serialize_event(const EventObject& e, std::string& out) {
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
