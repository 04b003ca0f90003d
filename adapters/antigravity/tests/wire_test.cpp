/*
 * Tests the protobuf wire decoding: read_varint on its own, decode_fields turning a whole message
 * into an ordered field list or a single error, the field_* lookups over that list, and Message,
 * whose one-pass decode must answer every lookup exactly as the list-based functions do. Inputs
 * are written either as spaced hex through hex() or built field by field with ProtoWriter. Error
 * cases compare against the exact error constant, so a change to which check fires first shows up
 * here.
 */
#include "meterly_adapter_antigravity/wire.hpp"

#include <gtest/gtest.h>

#include <string>

#include "proto_writer.hpp"

namespace meterly_adapter_antigravity::parser {
namespace {

using antigravity_test::ProtoWriter;

// "08 96 01" -> the three bytes.
std::string hex(std::string_view text) {
    // Reads each two-character group as one base-16 byte; spaces between groups are skipped and
    // the ++i below steps over the group's second digit, so every group must be exactly two
    // digits: "96 01" gives the bytes 150 and 1.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
        ++i;
    }
    return out;
}

TEST(ReadVarint, DecodesUpToTenBytesAndAdvances) {
    // 0x96 carries the continuation bit and low bits 0x16 = 22, and 0x01 adds 1 << 7 = 128, so the
    // first read gives 150 after consuming two bytes, leaving one.
    const std::string input = hex("96 01 7F");
    std::string_view cursor = input;
    EXPECT_EQ(read_varint(cursor), 150u);
    EXPECT_EQ(cursor.size(), 1u);
    EXPECT_EQ(read_varint(cursor), 127u);
    EXPECT_TRUE(cursor.empty());

    // Nine 0xFF bytes supply 63 one bits and the tenth byte's 01 sets bit 63, the widest value
    // that fits.
    const std::string max = hex("FF FF FF FF FF FF FF FF FF 01");
    cursor = max;
    EXPECT_EQ(read_varint(cursor), UINT64_MAX);
    EXPECT_TRUE(cursor.empty());
}

TEST(ReadVarint, FailsWhenTruncatedOrTooWide) {
    struct Case {
        std::string_view bytes;
        std::string_view error;
    };
    for (const Case& c : {
             // Empty input, a lone continuation byte and nine continuation bytes with no end all
             // run out. A tenth byte above 1 would set bits past 63. An eleventh byte is rejected
             // even when every bit it adds is zero, so width alone fails.
             Case{"", kTruncatedVarint},
             Case{"80", kTruncatedVarint},
             Case{"FF FF FF FF FF FF FF FF FF", kTruncatedVarint},
             Case{"FF FF FF FF FF FF FF FF FF 02", kVarintOverflow},
             Case{"FF FF FF FF FF FF FF FF FF 81 00", kVarintOverflow},
             Case{"80 80 80 80 80 80 80 80 80 80 00", kVarintOverflow},
         }) {
        const std::string input = hex(c.bytes);
        std::string_view cursor = input;
        EXPECT_EQ(read_varint(cursor), std::unexpected(c.error)) << c.bytes;
    }
}

TEST(DecodeFields, KeepsEveryFieldInOrder) {
    // Empty input is a valid message with no fields, not an error.
    EXPECT_EQ(decode_fields("")->size(), 0u);

    // Key 0x08 is field 1 with wire type 0 (varint), followed by the 150 from above.
    const std::string varint = hex("08 96 01");
    auto fields = decode_fields(varint);
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 1u);
    EXPECT_EQ((*fields)[0].kind, WireKind::varint);
    EXPECT_EQ((*fields)[0].number, 1u);
    EXPECT_EQ((*fields)[0].value, 150u);

    // Key 0x12 is field 2 with wire type 2, then length 3 and the bytes abc.
    const std::string text = hex("12 03 61 62 63");
    fields = decode_fields(text);
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 1u);
    EXPECT_EQ((*fields)[0].kind, WireKind::bytes);
    EXPECT_EQ((*fields)[0].number, 2u);
    EXPECT_EQ((*fields)[0].bytes, "abc");

    // Fixed-width values are skipped without disturbing what follows; the
    // largest field number fits.
    const std::string mixed =
        ProtoWriter().fixed64(3).varint(4, 9).fixed32(5).bytes(4294967295u, "z").varint(4, 10).str();
    // 4294967295 is 2^32 - 1, the largest field number accepted; field 4 appears twice and the
    // varint lookup takes the later 10.
    fields = decode_fields(mixed);
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 5u);
    EXPECT_EQ((*fields)[0].kind, WireKind::fixed64);
    EXPECT_EQ((*fields)[2].kind, WireKind::fixed32);
    EXPECT_EQ((*fields)[3].number, 4294967295u);
    EXPECT_EQ((*fields)[3].bytes, "z");
    EXPECT_EQ(field_varint(*fields, 4), 10u);
}

TEST(DecodeFields, FailsWholeOnAnyMalformedField) {
    struct Case {
        std::string_view bytes;
        std::string_view error;
    };
    for (const Case& c : {
             // The field-number check comes before the wire-type check: 0x07 would be wire type 7
             // but reports field number zero. Key 2^35 shifts to number 2^32, one past the
             // largest. A length of 2^64 - 1 reports truncation rather than overflow, and a tenth
             // value byte of 0x7F overflows as it would in a key.
             Case{"00", kFieldNumberZero},
             Case{"08 01 07", kFieldNumberZero},               // a good field, then number 0
             Case{"80 80 80 80 80 01", kFieldNumberOverflow},  // key 2^35
             Case{"FF FF FF FF FF FF FF FF FF 01", kFieldNumberOverflow},
             Case{"0B", kUnsupportedWireType},                           // wire type 3
             Case{"0C", kUnsupportedWireType},                           // 4
             Case{"0E", kUnsupportedWireType},                           // 6
             Case{"0F", kUnsupportedWireType},                           // 7
             Case{"12 05 61", kTruncatedFixed},                          // length beyond the input
             Case{"12 FF FF FF FF FF FF FF FF FF 01", kTruncatedFixed},  // length 2^64 - 1
             Case{"09 01 02 03 04 05 06 07", kTruncatedFixed},           // fixed64 one byte short
             Case{"0D 01 02 03", kTruncatedFixed},                       // fixed32 one byte short
             Case{"08", kTruncatedVarint},                               // value missing
             Case{"08 80", kTruncatedVarint},
             Case{"12", kTruncatedVarint},  // length missing
             Case{"08 FF FF FF FF FF FF FF FF FF 7F", kVarintOverflow},
         }) {
        // Any bad field fails the whole decode; no partial list is returned.
        EXPECT_EQ(decode_fields(hex(c.bytes)), std::unexpected(c.error)) << c.bytes;
    }
}

TEST(FieldLookups, FollowTheirRules) {
    // Each number mixes kinds and repeats so the lookups' kind filtering and first-or-last choices
    // can be told apart.
    const std::string message = ProtoWriter()
                                    .varint(2, 5)
                                    .bytes(2, "not a varint")
                                    .varint(2, 7)
                                    .varint(3, 4)
                                    .varint(3, 0)
                                    .bytes(7, "a")
                                    .bytes(7, "  ")
                                    .bytes(8, "first")
                                    .varint(8, 1)
                                    .bytes(8, "second")
                                    .bytes(9, "\xff")
                                    .bytes(10, " x\n")
                                    .str();
    const auto fields = decode_fields(message);
    ASSERT_TRUE(fields);
    EXPECT_EQ(field_varint(*fields, 2), 7u);  // the last varint of the number
    // A zero varint is still present for field_varint, but field_nonzero_varint treats it as
    // absent.
    EXPECT_EQ(field_varint(*fields, 3), 0u);
    EXPECT_EQ(field_nonzero_varint(*fields, 3), std::nullopt);
    EXPECT_EQ(field_varint(*fields, 7), std::nullopt);  // only bytes fields
    // field_bytes_first and field_bytes_all pass over the varint that sits between the bytes
    // fields of number 8.
    EXPECT_EQ(field_bytes_first(*fields, 8), "first");
    EXPECT_EQ(field_bytes_first(*fields, 3), std::nullopt);
    EXPECT_EQ(field_bytes_all(*fields, 8), (std::vector<std::string_view>{"first", "second"}));
    EXPECT_EQ(field_text(*fields, 7), std::nullopt);  // the last one decides, and it is blank
    EXPECT_EQ(field_text(*fields, 8), "second");
    EXPECT_EQ(field_text(*fields, 9), std::nullopt);    // not UTF-8
    EXPECT_EQ(field_text(*fields, 10), " x\n");         // not trimmed
    EXPECT_EQ(field_text(*fields, 2), "not a varint");  // the varints of the number are ignored
}

// The one-pass message answers every lookup as the list of its fields does,
// and fails where the list fails.
TEST(Message, AnswersAsTheListOfFields) {
    // Besides the empty message, numbers 31, 32 and 1000 and fixed-width fields sit next to bytes
    // fields so the comparison crosses slot edges, and the two malformed inputs check that Message
    // reports the same error as decode_fields.
    const std::vector<std::string> messages = {
        "",
        ProtoWriter()
            .varint(2, 5)
            .bytes(2, "not a varint")
            .varint(2, 7)
            .varint(3, 0)
            .bytes(7, "a")
            .bytes(7, "  ")
            .bytes(8, "first")
            .fixed64(8)
            .bytes(8, "second")
            .fixed32(9)
            .bytes(9, "\xff")
            .varint(31, 9)
            .bytes(31, "last slot")
            .bytes(32, "past the slots")
            .varint(1000, 1)
            .str(),
        hex("08 01 07"),  // a good field, then a malformed one
        hex("12 05 61"),
    };
    for (const std::string& bytes : messages) {
        const auto fields = decode_fields(bytes);
        Message message;
        const auto decoded = message.decode(bytes);
        ASSERT_EQ(decoded.has_value(), fields.has_value()) << bytes;
        if (!fields) {
            EXPECT_EQ(decoded.error(), fields.error());
            continue;
        }
        // Every number below Message::kMaxNumber is checked against all five list lookups,
        // including numbers the message never uses.
        for (std::uint32_t number = 1; number < Message::kMaxNumber; ++number) {
            EXPECT_EQ(message.varint(number), field_varint(*fields, number)) << number;
            EXPECT_EQ(message.nonzero_varint(number), field_nonzero_varint(*fields, number)) << number;
            EXPECT_EQ(message.first_bytes(number), field_bytes_first(*fields, number)) << number;
            EXPECT_EQ(message.text(number), field_text(*fields, number)) << number;
            std::vector<std::string_view> all;
            // for_each_bytes is compared by collecting its payloads, in call order, into a vector.
            message.for_each_bytes(number, [&all](std::string_view payload) { all.push_back(payload); });
            EXPECT_EQ(all, field_bytes_all(*fields, number)) << number;
        }
        EXPECT_EQ(message.first_bytes(Message::kMaxNumber), std::nullopt);  // beyond the slots: not kept
    }
}

}  // namespace
}  // namespace meterly_adapter_antigravity::parser
