/*
 * Tests the event writer and the output buffer. Timestamps are formatted from a table that reaches
 * the range ends the driver accepts. JSON string escaping is checked against one fixed text, then
 * against a byte-by-byte reference over random texts on every SIMD path the machine has. Other
 * tests check the key order of a serialized event and when OutputBuffer hands bytes to a
 * StringSink.
 */
#include "event_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

using vela::format_event_time;

// Fractions keep only the digits they need: 1500 ms gives ".5" and 1010 gives ".01". Years before
// year 0 are written with a sign and six digits.
TEST(EventTime, Table) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1500, "1970-01-01T00:00:01.5Z"},
        {1010, "1970-01-01T00:00:01.01Z"},
        {1123, "1970-01-01T00:00:01.123Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {1735787045600, "2025-01-02T03:04:05.6Z"},
        {253402207200000, "9999-12-30T22:00:00Z"},
        {-62167219200000, "0000-01-01T00:00:00Z"},
        {-62167219200001, "-000001-12-31T23:59:59.999Z"},
        {-377705023201000, "-009999-01-02T01:59:59Z"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(format_event_time(ms), text) << ms;
}

TEST(JsonString, EscapesPerByteRules) {
    std::string out;
    // The length is given explicitly, and the 15 bytes include control bytes, 0x7f and a two-byte
    // UTF-8 sequence.
    vela::append_json_string(out, std::string("a\"b\\c\b\t\n\f\r\x01\x1f\x7f\xc3\xa9", 15));
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\"");
}

// Every implementation of the escape search finds what a byte-by-byte look does,
// on texts where escapes fall at every offset and block edge; and the writer's
// output matches escaping byte by byte.
TEST(JsonString, EscapeSearchAgreesWithAPlainLook) {
    using meterly_core::simd::Isa;
    const auto must_escape = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; };
    const auto plain_escape = [&](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (!must_escape(byte)) {
                out.push_back(c);
                continue;
            }
            // kShort is indexed by a byte's position in shorts, so the two lists must stay in the
            // same order.
            static const char* const kShort[] = {"\\\"", "\\\\", "\\b", "\\t", "\\n", "\\f", "\\r"};
            const std::string_view shorts = "\"\\\b\t\n\f\r";
            if (const auto i = shorts.find(c); i != std::string_view::npos) {
                out += kShort[i];
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", byte);
                out += hex;
            }
        }
        return out + "\"";
    };
    // A fixed seed makes any failing text repeat from run to run.
    std::mt19937_64 rng(5);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 99, which crosses the 16-byte and 32-byte block edges of the SSE2
        // and AVX2 paths. A density of 1 replaces every byte, and 40 replaces about one byte in
        // forty.
        std::string text(rng() % 100, 'a');
        const unsigned density = 1 + static_cast<unsigned>(rng() % 40);
        for (char& c : text) {
            if (rng() % density == 0) c = static_cast<char>(rng() % 256);
        }
        // The reference answer is the offset of the first byte that must be escaped, or the text's
        // length when there is none.
        std::size_t expected = text.size();
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (must_escape(static_cast<unsigned char>(text[i]))) {
                expected = i;
                break;
            }
        }
        for (const Isa isa : {Isa::portable, Isa::sse2, Isa::avx2}) {
            // Instruction sets the machine lacks are skipped, so the portable path is always
            // tested.
            if (!meterly_core::simd::available(isa)) continue;
            ASSERT_EQ(vela::detail::find_json_escape(text, isa), expected) << testing::PrintToString(text);
        }
        std::string out;
        vela::append_json_string(out, text);
        ASSERT_EQ(out, plain_escape(text)) << testing::PrintToString(text);
    }
}

// The expected line has its keys in alphabetical order, with "type":"event" last. The model is
// left unset and comes out as null. The per-million prices are unset and come out as null.
TEST(EventLine, KeysInOrderAndOptionalMembers) {
    vela::EventObject e;
    e.at = "2025-01-02T03:04:05Z";
    e.cache_read = 1;
    e.cache_write = 2;
    e.id = "i";
    e.input = 3;
    e.output = 4;
    e.reasoning = 5;
    e.session = "s";
    e.tool = "hermes";
    e.snapshot = true;
    e.pricing = vela::PricingObject{12, "meterly-x-calculated"};
    std::string line;
    vela::serialize_event(e, line);
    EXPECT_EQ(line,
              "{\"at\":\"2025-01-02T03:04:05Z\",\"cacheRead\":1,\"cacheWrite\":2,\"id\":\"i\",\"input\":3,"
              "\"model\":null,\"output\":4,\"pricing\":{\"cacheReadPerMillionMicros\":null,"
              "\"cacheWritePerMillionMicros\":null,\"costMicros\":12,\"currency\":\"USD\","
              "\"inputPerMillionMicros\":null,\"outputPerMillionMicros\":null,\"source\":\"reported_estimate\","
              "\"version\":\"meterly-x-calculated\"},\"reasoning\":5,\"session\":\"s\",\"snapshot\":true,"
              "\"tool\":\"hermes\",\"type\":\"event\"}");
}

// The 8000 bytes fit under the 8192 capacity and stay buffered. Adding 500 would overflow, so the
// 8000 go out. The 9000 bytes are larger than the buffer, so they go out together with the
// buffered 500, which makes 17500 in the sink.
TEST(OutputBuffer, PassesBytesOnWhenFullAndOnFlush) {
    vela::StringSink sink;
    vela::OutputBuffer out(sink);
    ASSERT_TRUE(out.write(std::string(8000, 'a')));
    EXPECT_EQ(sink.text.size(), 0u);
    ASSERT_TRUE(out.write(std::string(500, 'b')));
    EXPECT_EQ(sink.text.size(), 8000u);
    ASSERT_TRUE(out.write(std::string(9000, 'c')));
    EXPECT_EQ(sink.text.size(), 17500u);
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(sink.text, std::string(8000, 'a') + std::string(500, 'b') + std::string(9000, 'c'));
}

// A 300-byte line plus its newline, 301 bytes, overflows behind the 8000, so only the 8000 go out.
// A 9001-byte line fills the buffer alone, so it leaves with the 301 before it, which makes 17302
// in the sink. The last 11 bytes wait for flush().
TEST(OutputBuffer, LinesMadeInTheBufferPassOnAsWrittenLinesWould) {
    vela::StringSink sink;
    vela::OutputBuffer out(sink);
    const auto line_of = [&](std::size_t size, char c) {
        return out.write_line([&](std::string& to) { to.append(size, c); });
    };
    ASSERT_TRUE(out.write(std::string(8000, 'a')));
    EXPECT_EQ(line_of(300, 'b'), 301u);
    EXPECT_EQ(sink.text.size(), 8000u);  // the line did not fit behind the 8000 bytes
    EXPECT_EQ(line_of(9000, 'c'), 9001u);
    EXPECT_EQ(sink.text.size(), 8000u + 301u + 9001u);  // a line as long as the buffer goes out at once
    EXPECT_EQ(line_of(10, 'd'), 11u);
    EXPECT_EQ(sink.text.size(), 17302u);
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(sink.text, std::string(8000, 'a') + std::string(300, 'b') + "\n" + std::string(9000, 'c') + "\n" +
                             std::string(10, 'd') + "\n");
}

}  // namespace
