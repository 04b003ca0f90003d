/*
 * Tests the JSON-lines layer: the scalar and string readers, the lenient array and object readers,
 * reading records line by line from files, whole-document reading, and validate_document against
 * the reference in jsonl_reference.hpp. Inner and Sample are sample records whose read functions
 * pass fields to for_each_field and track declared keys with DeclaredFields, so a repeated
 * declared key rejects the record. read_lines writes a text to a temporary file and gathers the
 * records read_records delivers. read_value places one JSON value as the "v" field of an object
 * and applies a reader to it. The last tests run the escape check with each instruction set this
 * machine supports, and fuzz it with texts from a seeded TextMaker.
 */
#include "meterly_adapter_common/jsonl.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "jsonl_reference.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/json_escapes.hpp"
#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"
#include "meterly_core/line_scan.hpp"
#include "temp_dir.hpp"

using namespace meterly_adapter_common::jsonl;
using meterly_adapter_common::FileBytes;
using meterly_core::line_scan::LinePrefilter;

namespace {

// A small record: "a" is required, and a repeated "a" makes it invalid.
struct Inner {
    std::uint64_t a = 0;

    // The callback's kInvalidRecord is passed on by for_each_field. {"a":1,"a":2} is rejected at
    // the second "a", and {"b":1} is rejected because "a" never appeared.
    static error_code read(Object& object, Inner& out) {
        DeclaredFields<1> seen;
        bool has_a = false;
        const error_code error = for_each_field(object, [&](std::string_view key, Value value) -> error_code {
            if (key == "a") {
                if (!seen.first<0>()) return kInvalidRecord;  // gives up before reading the value
                has_a = true;
                // Reads a non-negative integer, with 0 for other values.
                return assign(out.a, lenient_u64(value));
            }
            return simdjson::SUCCESS;
        });
        if (error) return error;
        // has_a separates a missing "a" from one that read as 0.
        return has_a ? simdjson::SUCCESS : kInvalidRecord;
    }
    bool operator==(const Inner&) const = default;
};

// The record used for line reading: every reader once, every declared key once.
struct Sample {
    std::uint64_t a = 0;
    std::optional<std::string> name;
    std::optional<Inner> x;
    std::vector<Inner> xs;
    std::uint64_t y = 0;

    static error_code read(Object& object, Sample& out) {
        // One slot per declared key. The index given to assign<N> or read<N> names the slot for
        // that key.
        DeclaredFields<5> seen;
        return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
            if (key == "a") return seen.assign<0>(out.a, lenient_u64, value);
            if (key == "name") return seen.assign<1>(out.name, non_empty_string, value);
            if (key == "x") return seen.assign<2>(out.x, lenient_object<Inner>, value);
            if (key == "xs") return seen.assign<3>(out.xs, lenient_vec<Inner>, value);
            // "y" goes through seen.read with a lambda, and the other keys through seen.assign, so
            // both forms are exercised.
            if (key == "y") return seen.read<4>([&] { return assign(out.y, lenient_u64(value)); });
            // Undeclared keys are ignored and may repeat.
            return simdjson::SUCCESS;
        });
    }
    bool operator==(const Sample&) const = default;
};

// Lets gtest print records by their fields in failure messages.
void PrintTo(const Inner& inner, std::ostream* os) { *os << "{a=" << inner.a << "}"; }

void PrintTo(const Sample& s, std::ostream* os) {
    *os << "{a=" << s.a << " name=" << (s.name ? *s.name : "(none)") << " x=";
    if (s.x) {
        PrintTo(*s.x, os);
    } else {
        *os << "(none)";
    }
    *os << " xs=[";
    for (const auto& inner : s.xs) PrintTo(inner, os);
    *os << "] y=" << s.y << "}";
}

// The records of a JSON-lines file holding `text`.
std::vector<Sample> read_lines(std::string_view text, const LinePrefilter* prefilter = nullptr) {
    // One parser is reused across every call, so leftover state from a previous line or file would
    // show up in later tests.
    static Parser parser;  // reused across calls, as the adapters do
    const meterly_test::TempDir dir;
    std::vector<Sample> out;
    // Each record that reads is moved into out. Lines that fail are skipped; the result is an
    // error only when the file itself cannot be read.
    const auto read = read_records<Sample>(dir.write("lines.jsonl", text), prefilter, parser,
                                           [&](Sample&& sample) { out.push_back(std::move(sample)); });
    EXPECT_TRUE(read.has_value());
    return out;
}

// The one record of a single line, or nothing when the line is skipped.
std::optional<Sample> read_line(std::string_view line) {
    // No records means the line was skipped. More than one record from a single line fails the
    // test.
    auto all = read_lines(line);
    if (all.empty()) return std::nullopt;
    EXPECT_EQ(all.size(), 1u);
    return all.front();
}

// Applies a reader to the value of "v" in {"v": <json>}.
template <class Reader>
auto read_value(std::string_view json, Reader&& reader) {
    static Parser parser;
    // For json "42" the text is {"v":42}. copy_of supplies the zero padding the parser needs, and
    // the capacity passed to iterate includes it.
    const FileBytes file = FileBytes::copy_of(std::string(R"({"v":)") + std::string(json) + "}");
    auto document = parser.iterate(file.data(), file.size(), file.capacity_from(file.data()));
    Object object;
    EXPECT_EQ(document.get_object().get(object), simdjson::SUCCESS) << json;
    Value value;
    EXPECT_EQ(object["v"].get(value), simdjson::SUCCESS) << json;
    return reader(value);
}

constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr auto kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();

// Every case is valid JSON, so the outer result is present and 0 stands for anything other than a
// non-negative integer that fits 64 bits. "-0", "12.0", "1e3" and 2^64 ("18446744073709551616")
// all give 0.
TEST(LenientU64, OnlyNonNegativeIntegersCount) {
    const struct {
        std::string_view json;
        std::uint64_t expected;
    } cases[] = {
        {"42", 42},
        {"0", 0},
        {"-0", 0},
        {"-1", 0},
        {"12.0", 0},
        {"1e3", 0},
        {R"("12")", 0},
        {"null", 0},
        {"true", 0},
        {"[1]", 0},
        {R"({"a":1})", 0},
        {"9223372036854775807", 9223372036854775807u},
        {"9223372036854775808", 9223372036854775808u},
        {"18446744073709551615", kU64Max},
        {"18446744073709551616", 0},
        {"123456789012345678901234567890", 0},
        {"-9223372036854775808", 0},
    };
    for (const auto& c : cases) {
        const auto result = read_value(c.json, lenient_u64);
        ASSERT_TRUE(result) << c.json;
        EXPECT_EQ(*result, c.expected) << c.json;
    }
}

// Only integers from -2^63 to 2^63-1 are read; anything else, including floats and 2^63, gives
// nullopt.
TEST(LenientI64, OnlyIntegersInTheSignedRange) {
    const struct {
        std::string_view json;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"-5", -5},
        {"3", 3},
        {"0", 0},
        {"9223372036854775807", kI64Max},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", kI64Min},
        {"-9223372036854775809", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"-123456789012345678901234567890", std::nullopt},
        {"1.5", std::nullopt},
        {"-1e2", std::nullopt},
        {R"("3")", std::nullopt},
        {"null", std::nullopt},
        {"false", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = read_value(c.json, lenient_i64);
        ASSERT_TRUE(result) << c.json;
        EXPECT_EQ(*result, c.expected) << c.json;
    }
}

// Any JSON number becomes the nearest double. 9007199254740993 (2^53+1) rounds to
// 9007199254740992, and integers wider than 64 bits are read as floats instead of being refused.
TEST(LenientF64, AnyNumberAsTheNearestFloat) {
    const struct {
        std::string_view json;
        std::optional<double> expected;
    } cases[] = {
        {"3", 3.0},
        {"-2", -2.0},
        {"0.25", 0.25},
        {"1e3", 1000.0},
        {"-1.5E-2", -0.015},
        {"18446744073709551615", 18446744073709551615.0},
        {"9007199254740993", 9007199254740992.0},
        {"-9223372036854775808", -9223372036854775808.0},
        // Integers wider than 64 bits read as floats.
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"-123456789012345678901234567890", -1.2345678901234568e29},
        {"18446744073709551616", 18446744073709551616.0},
        // Nineteen or more significant digits with a fraction.
        {"9223372036854775.807", 9223372036854775.807},
        {"1735787045.2500000001", 1735787045.25},
        {R"("0.25")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[0.25]", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = read_value(c.json, lenient_f64);
        ASSERT_TRUE(result) << c.json;
        EXPECT_EQ(*result, c.expected) << c.json;
    }
}

// Numbers that are malformed or beyond double range make the outer result an error for all three
// readers, not a value of 0 or nullopt.
TEST(LenientNumbers, ANumberBeyondFloatRangeIsAJsonFault) {
    EXPECT_FALSE(read_value("1e400", lenient_f64));
    EXPECT_FALSE(read_value("1e400", lenient_u64));
    EXPECT_FALSE(read_value("1e400", lenient_i64));
    EXPECT_FALSE(read_value("-", lenient_u64));
    EXPECT_FALSE(read_value("01", lenient_u64));
    EXPECT_FALSE(read_value("1.", lenient_f64));
}

// Leading and trailing white space is trimmed, including escaped U+00A0 and U+3000, and nothing
// left means nullopt. An invalid escape or a lone surrogate makes the outer result an error.
TEST(NonEmptyString, TrimsUnicodeWhiteSpaceAndUnescapes) {
    const struct {
        std::string_view json;
        std::optional<std::string> expected;
    } cases[] = {
        {R"("  abc\t")", "abc"},
        {R"("   ")", std::nullopt},
        {R"("")", std::nullopt},
        {"5", std::nullopt},
        {"null", std::nullopt},
        {"[\"a\"]", std::nullopt},
        {R"("\u0041")", "A"},
        {R"("\u00a0x y\u3000")", "x y"},
        {R"("\n\r\t")", std::nullopt},
        {R"("caf\u00e9 \ud83d\ude00")", "caf\u00e9 \U0001F600"},
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
    };
    for (const auto& c : cases) {
        const auto result = read_value(c.json, non_empty_string);
        ASSERT_TRUE(result) << c.json;
        EXPECT_EQ(*result, c.expected) << c.json;
    }
    EXPECT_FALSE(read_value(R"("\q")", non_empty_string));
    EXPECT_FALSE(read_value(R"("\ud800")", non_empty_string));
    // lenient_string keeps white-space-only text as it is.
    EXPECT_EQ(*read_value(R"("  ")", lenient_string), "  ");
}

// A non-array gives nullopt, and elements that fail to read are dropped: [{"a":1,"a":2},{"a":3}]
// gives {3}. lenient_vec gives an empty vector where lenient_array gives nullopt.
TEST(LenientArray, KeepsTheElementsThatRead) {
    using Items = std::vector<Inner>;
    const struct {
        std::string_view json;
        std::optional<Items> expected;
    } cases[] = {
        {R"([{"a":1}, 7, {"a":2}])", Items{{1}, {2}}},
        {R"([{"a":1,"a":2},{"a":3}])", Items{{3}}},
        {R"([{"a":1,"a":2,"z":[1,{"q":[2]}]},{"b":1},null,"s",[{"a":9}],{"a":3}])", Items{{3}}},
        {"[]", Items{}},
        {R"({"a":1})", std::nullopt},
        {"null", std::nullopt},
        {R"("[]")", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = read_value(c.json, lenient_array<Inner>);
        ASSERT_TRUE(result) << c.json;
        EXPECT_EQ(*result, c.expected) << c.json;
        const auto vec = read_value(c.json, lenient_vec<Inner>);
        ASSERT_TRUE(vec) << c.json;
        EXPECT_EQ(*vec, c.expected.value_or(Items{})) << c.json;
    }
}

TEST(LenientArray, ScalarElements) {
    EXPECT_EQ(*read_value(R"([1,-2,"3",4.5,5])", lenient_array<std::uint64_t>), (std::vector<std::uint64_t>{1, 5}));
    EXPECT_EQ(*read_value(R"([1,-2,"3",4.5])", lenient_array<std::int64_t>), (std::vector<std::int64_t>{1, -2}));
    EXPECT_EQ(*read_value(R"([1,-2,"3",4.5])", lenient_array<double>), (std::vector<double>{1, -2, 4.5}));
    EXPECT_EQ(*read_value(R"(["a",1,"\u0062",null])", lenient_vec<std::string>), (std::vector<std::string>{"a", "b"}));
}

// A rejected record or a value that is not an object gives nullopt, not an error.
TEST(LenientObject, ReadsOrGivesNone) {
    EXPECT_EQ(*read_value(R"({"a":4,"b":[1]})", lenient_object<Inner>), Inner{4});
    EXPECT_EQ(*read_value(R"({"b":1})", lenient_object<Inner>), std::nullopt);
    EXPECT_EQ(*read_value(R"({"a":1,"a":2})", lenient_object<Inner>), std::nullopt);
    EXPECT_EQ(*read_value("[]", lenient_object<Inner>), std::nullopt);
    EXPECT_EQ(*read_value("7", lenient_object<Inner>), std::nullopt);
}

// When Inner::read gives up at a repeated "a", the rest of that object must be skipped. This
// includes nested containers and a string holding "}", so that later fields such as "y", and the
// outer "a" in the third case, are still read.
TEST(Records, ARecordGivenUpHalfWayLeavesTheEnclosingValueReadable) {
    const struct {
        std::string_view line;
        Sample expected;
    } cases[] = {
        {R"({"x":{"a":1,"a":2},"y":5})", Sample{.y = 5}},
        {R"({"x":{"a":1,"a":2,"deep":{"b":[1,{"c":[2,3]}],"d":"}"}},"y":5})", Sample{.y = 5}},
        {R"({"x":{"a":1,"a":{"nested":[1,2]},"after":[{}]},"y":6,"a":7})", Sample{.a = 7, .y = 6}},
        {R"({"xs":[{"a":1,"a":2},{"a":3}],"y":8})", Sample{.xs = {{3}}, .y = 8}},
        {R"({"xs":[{"a":1,"a":2,"t":[[{"a":4}]]},{"a":3},{"a":5,"a":6}],"y":9})", Sample{.xs = {{3}}, .y = 9}},
        {R"({"x":{"b":{"a":1}},"xs":[{"z":1},{"a":2}],"y":1})", Sample{.xs = {{2}}, .y = 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_line(c.line), c.expected) << c.line;
}

TEST(Records, RepeatedKeysAndEscapedKeys) {
    const struct {
        std::string_view line;
        std::optional<Sample> expected;
    } cases[] = {
        {R"({"a":1,"a":2})", std::nullopt},
        {R"({"a":1,"\u0061":2})", std::nullopt},  // "\u0061" is "a"
        {R"({"\u0061":3})", Sample{.a = 3}},
        {R"({"n\u0061me":" \u0041 "})", Sample{.name = "A"}},
        {R"({"z":1,"z":2,"a":4})", Sample{.a = 4}},  // undeclared keys may repeat
        {R"({"name":"x","y":1,"name":"y"})", std::nullopt},
        {R"({"A":1})", Sample{}},  // keys are case-sensitive
    };
    for (const auto& c : cases) EXPECT_EQ(read_line(c.line), c.expected) << c.line;
}

// A line is dropped unless it is exactly one well-formed object. Faults in fields Sample never
// reads count too, so the whole line is validated and not just the fields read.
TEST(Records, LinesThatAreNotExactlyOneWellFormedObjectAreSkipped) {
    const std::string_view bad[] = {
        "not json",
        R"({"a":1)",
        R"({"a":1,"name":"x)",
        R"({"a":1} {"a":2})",
        R"({"a":1}})",
        R"({"a":1} x)",
        R"({"a":1}])",
        R"([{"a":1}])",
        "5",
        R"("text")",
        "null",
        "   ",
        "\r",
        // faults in fields the record never reads
        R"({"a":1,"z":tru})",
        R"({"a":1,"z":nul})",
        R"({"a":1,"z":falsey})",
        R"({"a":1,"z":[1 2]})",
        R"({"a":1,"z":[1,]})",
        R"({"a":1,"z":[,1]})",
        R"({"a":1,"z":{"b":1]})",
        R"({"a":1,"z":[1}})",
        R"({"a":1,"z":{"b" 1}})",
        R"({"a":1,"z":{"b":1 "c":2}})",
        R"({"a":1,"z":{,}})",
        // a string in an array followed by ':' (skipping it as a key once let these through)
        R"({"a":1,"z":["x":"y"}]})",
        R"({"a":1,"z":["x":{}}]})",
        R"({"a":1,"z":["x":"y","w":2}]})",
        R"({"a":1,})",
        R"({"a":1 "y":2})",
        R"({"a" 1})",
        R"({"a":1,"z":"\q"})",
        R"({"a":1,"z":"\ud800"})",
        R"({"a":1,"z":"\u12"})",
        R"({"a":1,"z":1e400})",
        R"({"a":1,"z":0e400223372036854775809})",
        R"({"a":1,"z":01})",
        R"({"a":1,"z":-})",
        R"({"a":1,"z":.5})",
        R"({"a":1,"z":+1})",
        R"({"a":1,"z":1.})",
        R"({"a":1,"z":NaN})",
        R"({"a":1,"z":'s'})",
        R"({'a':1})",
        R"({a:1})",
        "{\"a\":1,\"z\":\"tab\there\"}",  // raw control character in a string
        "{\"a\":1,\"z\":\"bad \xFF utf-8\"}",
        "{\"a\":1,\"\xC3\":2}",
        R"({"a":1,"z":"\uD83D\u0041"})",
    };
    for (const auto line : bad) EXPECT_EQ(read_line(line), std::nullopt) << line;
}

// Each escape is tried at offsets 0 to 140, crossing the block boundaries at 64 and 128, in fields
// that are both skipped and read. Every way of reading must give the same verdict.
TEST(Records, StringEscapesAreCheckedTheSameWhetherTheFieldIsReadOrNot) {
    const struct {
        std::string_view escaped;
        bool valid;
    } cases[] = {
        {R"(\/\b\f\n\r\t\"\\)", true},
        {R"(\u0000)", true},
        {R"(\uABCD\uabcd)", true},
        {R"(\ud83d\ude00)", true},
        {R"(\udbff\udfff)", true},
        {R"(\uD7FF\uE000)", true},
        {R"(x\\)", true},
        {R"(\\u12)", true},
        {R"(\ud800)", false},
        {R"(\ud800x)", false},
        {R"(\udc00)", false},
        {R"(\uDFFF)", false},
        {R"(\udc00\ud800)", false},
        {R"(\ud800\u0041)", false},
        {R"(\ud800\ud800)", false},
        {R"(\ud800\udbff)", false},
        {R"(\ud800\\udc00)", false},
        {R"(\ud800\n)", false},
        {R"(\u12G4)", false},
        {R"(\u12)", false},
        {R"(\u)", false},
        {R"(\x)", false},
        {R"(\')", false},
        {R"(\U0041)", false},
        {R"(\ )", false},
    };
    for (const auto& c : cases) {
        // Alone, then at every offset inside a long text with escapes of its own,
        // so that it falls at each place of the checker's 64-byte blocks.
        for (std::size_t offset = 0; offset <= 140; ++offset) {
            std::string prefix;
            while (prefix.size() < offset)
                prefix += prefix.size() % 7 == 3 && prefix.size() + 2 <= offset ? R"(\n)" : "a";
            // For offsets above 0, 70 'y' bytes push the text past the next block boundary.
            const std::string text = prefix + std::string(c.escaped) + "x" + std::string(offset == 0 ? 0 : 70, 'y');
            // In a field the record skips: checked by the validation pass alone.
            EXPECT_EQ(read_line(R"({"a":1,"z":")" + text + R"(" })").has_value(), c.valid)
                << c.escaped << " " << offset;
            EXPECT_EQ(read_line(R"({"a":1,"z":[")" + text + R"("]})").has_value(), c.valid)
                << c.escaped << " " << offset;
            // In a field the record reads: unescaped by the parser.
            EXPECT_EQ(read_line(R"({"name":")" + text + R"("})").has_value(), c.valid) << c.escaped << " " << offset;
            EXPECT_EQ(read_value("\"" + text + "\"", non_empty_string).has_value(), c.valid)
                << c.escaped << " " << offset;
        }
    }
}

// Surrounding spaces, a trailing CR and an empty object are accepted. Fields of the wrong type
// fall back to defaults: "7" and -1 give 0, 12 gives no name, [] gives no x, and {} gives an empty
// xs.
TEST(Records, WellFormedLinesAreRead) {
    const struct {
        std::string_view line;
        Sample expected;
    } cases[] = {
        {R"({"a":1})", Sample{.a = 1}},
        {"  {\"a\":2}  \t", Sample{.a = 2}},
        {"{\"a\":3}\r", Sample{.a = 3}},
        {R"({})", Sample{}},
        {R"({"a":4,"z":[1,{"b":[true,false,null,-0,1e3,1E-3,0.5,"s\u00e9\n"]}],"w":{}})", Sample{.a = 4}},
        {R"({"a":5,"z":123456789012345678901234567890})", Sample{.a = 5}},
        {R"({"a":"7","name":12,"x":[],"xs":{},"y":-1})", Sample{}},
        {"{\"name\":\"caf\xC3\xA9\"}", Sample{.name = "caf\xC3\xA9"}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_line(c.line), c.expected) << c.line;
}

// Lines are split on LF, and a CR before LF is tolerated. A truncated last line is skipped, and an
// object spread over two lines gives two bad lines and no record.
TEST(Records, SplitsTheFileIntoLines) {
    using Samples = std::vector<Sample>;
    const struct {
        std::string_view text;
        Samples expected;
    } cases[] = {
        {"{\"a\":1}\nnot json\n{\"a\":3}\n", Samples{{.a = 1}, {.a = 3}}},
        {"{\"a\":1}\n", Samples{{.a = 1}}},
        {"{\"a\":1}\r\n{\"a\":2}\r\n", Samples{{.a = 1}, {.a = 2}}},
        {"", Samples{}},
        {"\n\n\n", Samples{}},
        {"{\"a\":1}\n\n{\"a\":2}", Samples{{.a = 1}, {.a = 2}}},
        {"{\"a\":1}\n{\"a\":2", Samples{{.a = 1}}},                               // truncated last line
        {"{\"a\":1}\n{\"a\":2}", Samples{{.a = 1}, {.a = 2}}},                    // last line without newline
        {"{\"a\":1,\n\"y\":2}\n", Samples{}},                                     // one object across two lines
        {"{\"a\":1}\n{\"a\":\"\xFF\"}\n{\"a\":3}", Samples{{.a = 1}, {.a = 3}}},  // invalid UTF-8
        {"{\"a\":1}\n{\"name\":\"\xC3\"}\n{\"a\":3}", Samples{{.a = 1}, {.a = 3}}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_lines(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(Records, PrefilterRejectsBeforeParsingAndLineIndexesCountEveryLine) {
    const std::string text = "{\"a\":1}\n\n{\"y\":2,\"name\":\"usage\"}\nbroken usage\n{\"a\":4,\"tag\":\"usage\"}\n";
    const auto prefilter = LinePrefilter::any({"usage"});
    // {"a":1} lacks "usage" and is dropped before parsing. "broken usage" passes the filter but
    // fails parsing, so only the third and fifth lines give records.
    EXPECT_EQ(read_lines(text, &prefilter), (std::vector<Sample>{{.name = "usage", .y = 2}, {.a = 4}}));

    Parser parser;
    const meterly_test::TempDir dir;
    const auto file = dir.write("lines.jsonl", text);
    std::vector<std::size_t> indexes;
    // The callback's index counts every line in the file, blank and bad ones included, so
    // delivered records carry 0, 2 and 4.
    ASSERT_TRUE(read_records<Sample>(file, nullptr, parser, [&](Sample&&, std::size_t index) {
                    indexes.push_back(index);
                }).has_value());
    EXPECT_EQ(indexes, (std::vector<std::size_t>{0, 2, 4}));

    // Every candidate line with its index and room for the parser; CR before LF stays in the text.
    std::vector<std::pair<std::string, std::size_t>> lines;
    // The blank line at index 1 is not delivered. "a\r" keeps its CR, and the unterminated last
    // line "c" comes with index 3.
    ASSERT_TRUE(for_each_line(dir.write("crlf.jsonl", "a\r\n\nb\nc"), nullptr, [&](const Line& line) {
                    EXPECT_GE(line.capacity, line.text.size() + simdjson::SIMDJSON_PADDING);
                    lines.emplace_back(std::string(line.text), line.index);
                }).has_value());
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::size_t>>{{"a\r", 0}, {"b", 2}, {"c", 3}}));

    // A file that cannot be read is an error, not an empty file.
    EXPECT_FALSE(for_each_line(dir / "missing.jsonl", nullptr, [](const Line&) {}).has_value());
    // A directory given as the file fails just as a missing file does.
    EXPECT_FALSE(for_each_line(dir.path(), nullptr, [](const Line&) {}).has_value());
}

TEST(Records, LongLinesAndDeepNesting) {
    // A line of over a megabyte, most of it in a field the record skips.
    std::string big = R"({"content":")";
    // Each repetition is 20 bytes (10 digits, a 2-byte and a 6-byte escape, and an escaped quote),
    // so 60000 of them make 1,200,000 bytes.
    for (int i = 0; i < 60000; ++i) big += "0123456789\\n\\u0041\\\"";
    big += R"(","a":11,"name":"end"})";
    ASSERT_GT(big.size(), 1'000'000u);
    const std::string text = "{\"a\":1}\n" + big + "\n{\"a\":2}\n";
    EXPECT_EQ(read_lines(text), (std::vector<Sample>{{.a = 1}, {.a = 11, .name = "end"}, {.a = 2}}));

    // depth brackets open and then close inside field z. 1000 levels are accepted and 5000 are
    // refused.
    const auto nested = [](std::size_t depth) {
        return R"({"a":1,"z":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_EQ(read_line(nested(1000)), Sample{.a = 1});
    EXPECT_EQ(read_line(nested(5000)), std::nullopt);
    // 500000 levels and 200000 unclosed braces must be refused without exhausting the stack.
    EXPECT_EQ(read_line(nested(500000)), std::nullopt);  // must not exhaust the stack
    EXPECT_EQ(read_line(std::string(200000, '{')), std::nullopt);
}

TEST(ReadDocument, ReadsAWholeFileAsOneObject) {
    Parser parser;
    const FileBytes file = FileBytes::copy_of("{\n  \"a\": 3,\n  \"xs\": [ {\"a\": 1} ]\n}\n");
    // A whole file is one object even across several lines. Two objects, an empty text or an array
    // are refused, and a repeated key gives kInvalidRecord itself.
    EXPECT_EQ(read_document<Sample>(parser, file), (Sample{.a = 3, .xs = {{1}}}));
    EXPECT_FALSE(read_document<Sample>(parser, FileBytes::copy_of("{\"a\":1}\n{\"a\":2}\n")));
    EXPECT_FALSE(read_document<Sample>(parser, FileBytes::copy_of("")));
    EXPECT_FALSE(read_document<Sample>(parser, FileBytes::copy_of("[]")));
    EXPECT_EQ(read_document<Sample>(parser, FileBytes::copy_of("{\"a\":1,\"a\":2}")).error(), kInvalidRecord);
}

// Database columns hold documents as text: one larger than the largest record
// the reader holds is refused without a copy.
TEST(JsonTextReader, ReadsTextsUpToTheRecordLimit) {
    meterly_adapter_common::jsonl::JsonTextReader reader;
    EXPECT_EQ(reader.read<Sample>(R"({"a":4})"), Sample{.a = 4});
    std::string huge(meterly_adapter_common::kMaxRecordSize + 1, ' ');
    // The valid object is written over the first 7 of the kMaxRecordSize + 1 spaces, so only the
    // size causes the refusal.
    huge.replace(0, 7, R"({"a":4})");
    EXPECT_EQ(reader.read<Sample>(huge).error(), simdjson::CAPACITY);
    // After a CAPACITY refusal the same reader still reads the next text.
    EXPECT_EQ(reader.read<Sample>(R"({"a":5})"), Sample{.a = 5});
}

// The fast whole-document check (walk plus one escape scan over the text)
// against the plain one that unescapes every string (jsonl_reference.hpp).

using meterly_core::simd::Isa;

// Lists only the instruction sets the machine supports at run time, so the comparison never runs
// one it cannot execute.
std::vector<Isa> available_escape_scans() {
    std::vector<Isa> scans;
    for (const auto scan : {Isa::portable, Isa::sse2, Isa::avx2}) {
        if (meterly_core::simd::available(scan)) scans.push_back(scan);
    }
    return scans;
}

// Checks one text both ways, and its escapes with every scan this machine runs;
// returns the reference verdict.
bool expect_same_verdicts(Parser& parser, const std::string& text) {
    const auto verdicts = jsonl_reference::verdicts(parser, text);
    EXPECT_EQ(verdicts.checked, verdicts.reference) << testing::PrintToString(text);
    // The portable scan is the baseline that every other available scan must match on the same
    // text.
    const bool escapes = meterly_adapter_common::jsonl::detail::escapes_are_valid(text, Isa::portable);
    for (const auto scan : available_escape_scans()) {
        EXPECT_EQ(meterly_adapter_common::jsonl::detail::escapes_are_valid(text, scan), escapes)
            << static_cast<int>(scan) << " " << testing::PrintToString(text);
    }
    return verdicts.reference;
}

// Escapes and backslash runs, the accepted ones first.
constexpr std::string_view kEscapes[] = {
    R"(\n)", R"(\")", R"(\\)", R"(\/)", R"(\b)", R"(\f)", R"(\r)", R"(\t)", R"(\u0041)", R"(\u00e9)", R"(\uD83D\uDE00)",
    R"(\udbff\udfff)", R"(\u0000)", R"(\\\")", R"(\\\\)", R"(\\\\\n)", R"(\\u0041)",
    // refused
    R"(\ud800)", R"(\udc00)", R"(\ud800\u0041)", R"(\ud800\\)", R"(\ud800\n)", R"(\ud800\ud800)", R"(\u12G4)",
    R"(\u12)", R"(\u)", R"(\x)", R"(\')", R"(\U0041)", R"(\ )", R"(\\\x)", R"(\\\)", R"(\\\\\)"};
// Must equal the number of entries before the refused ones: 11 on the first line and 6 on the
// second.
constexpr std::size_t kAcceptedEscapes = 17;

TEST(ValidateDocument, AgreesWithUnescapingAtEveryPlaceOfTheScanBlocks) {
    Parser parser;
    for (std::size_t i = 0; i < std::size(kEscapes); ++i) {
        for (std::size_t offset = 0; offset <= 140; ++offset) {
            const std::string before(offset, 'a');
            for (const std::size_t after : {0, 1, 7, 60, 63, 64}) {
                const std::string text = before + std::string(kEscapes[i]) + std::string(after, 'z');
                // Each text is used both as an array element and as an object key. The verdict
                // must be acceptance exactly for the first kAcceptedEscapes entries, whatever the
                // 'a' prefix and 'z' tail around them.
                EXPECT_EQ(expect_same_verdicts(parser, R"([")" + text + R"("])"), i < kAcceptedEscapes) << text;
                EXPECT_EQ(expect_same_verdicts(parser, R"({")" + text + R"(":1})"), i < kAcceptedEscapes) << text;
            }
        }
    }
}

// The check takes a number exactly when read_number does (the check reads short
// integers itself), wherever the number stands and whatever follows it.
TEST(ValidateDocument, TakesANumberExactlyWhenReadNumberDoes) {
    Parser parser;
    const struct {
        std::string_view number;
        bool taken;
    } cases[] = {
        {"0", true},
        {"-0", true},
        {"7", true},
        {"-7", true},
        {"123456789012345678", true},  // 18 digits, the longest read by the check itself
        {"-123456789012345678", true},
        {"1234567890123456789", true},
        {"-9223372036854775808", true},
        {"9223372036854775808", true},
        {"123456789012345678901234567890", true},
        {"1.5", true},
        {"1e5", true},
        {"-0E-2", true},
        {"00", false},
        {"01", false},
        {"-01", false},
        {"012345678901234567", false},
        {"-", false},
        {"--1", false},
        {"1.", false},
        {"1e400", false},
        {"0e400223372036854775809", false},
        {"1x", false},
        {"12-", false},
    };
    const auto place = [](std::string_view context, std::string_view number) {
        std::string text(context);
        // Every '#' is replaced, so "[[#],{\"z\":#}]" gets the number twice. No number contains
        // '#', so the loop ends.
        for (std::size_t at; (at = text.find('#')) != std::string::npos;) text.replace(at, 1, number);
        return text;
    };
    const std::string_view well_formed[] = {"[#]",
                                            "[#,1]",
                                            "[1,#]",
                                            "[# ]",
                                            "[#\n]",
                                            "[#\r\n]",
                                            "[#\t,2]",
                                            "{\"z\":#}",
                                            "{\"z\":# ,\"y\":1}",
                                            "[[#],{\"z\":#}]"};
    // Each context here is broken around the number, so every number must be refused in it, valid
    // or not.
    const std::string_view faulty[] = {"[#:1]", "[#\"x\"]", "[#", "[#}", "{\"z\":#:1}", "{\"z\":#"};
    for (const auto& c : cases) {
        EXPECT_EQ(read_value(c.number, read_number).has_value(), c.taken) << c.number;
        for (const std::string_view context : well_formed) {
            EXPECT_EQ(expect_same_verdicts(parser, place(context, c.number)), c.taken) << place(context, c.number);
        }
        for (const std::string_view context : faulty) {
            EXPECT_FALSE(expect_same_verdicts(parser, place(context, c.number))) << place(context, c.number);
        }
    }
}

// Random JSON texts, most of them well-formed, rich in escapes and in strings
// long enough to cross the 64-byte blocks of the escape scan; half of them
// mutated a little.
class TextMaker {
public:
    // A fixed seed gives the same texts on every run, so a failure can be reproduced.
    explicit TextMaker(std::uint32_t seed) : random_(seed) {}

    std::string document() {
        std::string out;
        space(out);
        if (below(2) == 0) {
            object(out, 0);
        } else {
            array(out, 0);
        }
        space(out);
        if (below(2) == 0) {
            const int mutations = 1 + below(3);
            // Truncation can empty the text, and below(0) would build an empty range, so mutation
            // stops once the text is empty.
            for (int i = 0; i < mutations && !out.empty(); ++i) mutate(out);
        }
        return out;
    }

private:
    // Uniform in [0, n-1]; n must be at least 1.
    int below(std::size_t n) { return std::uniform_int_distribution<int>(0, static_cast<int>(n) - 1)(random_); }

    template <std::size_t N>
    std::string_view one_of(const std::string_view (&choices)[N]) {
        return choices[below(N)];
    }

    void space(std::string& out) {
        // Three of the seven choices are empty, so no white space is the most likely outcome.
        static constexpr std::string_view kSpaces[] = {"", "", "", " ", "\t", "\r", " \n "};
        out += one_of(kSpaces);
    }

    void string(std::string& out) {
        static constexpr std::string_view kPlain[] = {"abc", "caf\xC3\xA9", "\xF0\x9F\x98\x80", " ", "u", "d8", "'"};
        out += '"';
        // A string gets 0 to 11 pieces. Runs of up to 69 'x' bytes move the escapes across the
        // 64-byte blocks, and half the pieces are escapes.
        const int pieces = below(12);
        for (int i = 0; i < pieces; ++i) {
            switch (below(4)) {
                case 0:
                    out.append(static_cast<std::size_t>(below(70)), 'x');
                    break;
                case 1:
                    out += one_of(kPlain);
                    break;
                default:
                    // Mostly accepted escapes: a refused one spoils the whole text.
                    out += kEscapes[below(100) < 97 ? below(kAcceptedEscapes) : below(std::size(kEscapes))];
                    break;
            }
        }
        out += '"';
    }

    void scalar(std::string& out) {
        static constexpr std::string_view kScalars[] = {
            "0", "-0", "12", "-7", "1.5", "1e3", "-1.5E-2", "18446744073709551615", "123456789012345678901234567890",
            "true", "false", "null",
            // refused
            "1e400", "0e400223372036854775809", "01", "-", "1.", ".5", "+1", "tru", "nul", "falsey"};
        // The first 12 entries are valid scalars; 3 times in 100 the draw covers all 22, refused
        // ones included.
        out += kScalars[below(100) < 97 ? below(12) : below(std::size(kScalars))];
    }

    void value(std::string& out, int depth) {
        space(out);
        // Containers can be drawn only below depth 4. With the top container at depth 0, at most
        // five containers are ever nested.
        switch (below(depth < 4 ? 5 : 3)) {
            case 0:
            case 1:
                string(out);
                break;
            case 2:
                scalar(out);
                break;
            case 3:
                object(out, depth + 1);
                break;
            default:
                array(out, depth + 1);
                break;
        }
        space(out);
    }

    void object(std::string& out, int depth) {
        out += '{';
        const int fields = below(5);
        for (int i = 0; i < fields; ++i) {
            if (i > 0) out += ',';
            space(out);
            // Keys are built like string values, so escape checking in keys is exercised as well.
            string(out);
            space(out);
            out += ':';
            value(out, depth);
        }
        out += '}';
    }

    void array(std::string& out, int depth) {
        out += '[';
        const int elements = below(5);
        for (int i = 0; i < elements; ++i) {
            if (i > 0) out += ',';
            value(out, depth);
        }
        out += ']';
    }

    void mutate(std::string& out) {
        // The bytes target escapes, structure, numbers and atoms. "\x01" is a raw control
        // character and "\xC3" an unfinished UTF-8 sequence.
        static constexpr std::string_view kBytes[] = {"\\", "\"", "u", "d", "8", "c", "{", "}", "[",    "]",
                                                      ",",  ":",  "0", "-", "e", " ", "n", "t", "\x01", "\xC3"};
        // The position is below the text's size, so the truncating case always shortens the text.
        const auto at = static_cast<std::size_t>(below(out.size()));
        switch (below(4)) {
            case 0:
                out.erase(at, 1);
                break;
            case 1:
                out.insert(at, one_of(kBytes));
                break;
            case 2:
                out.replace(at, 1, one_of(kBytes));
                break;
            default:
                out.resize(at);
                break;
        }
    }

    std::mt19937 random_;
};

TEST(ValidateDocument, AgreesWithUnescapingEveryStringOnRandomTexts) {
    Parser parser;
    TextMaker maker(20240611);
    int accepted = 0;
    int rejected = 0;
    // The loop stops at the first failure, so one fault does not flood the output with 20000
    // reports.
    for (int i = 0; i < 20000 && !HasFailure(); ++i) {
        ++(expect_same_verdicts(parser, maker.document()) ? accepted : rejected);
    }
    // Both verdicts are well represented.
    EXPECT_GT(accepted, 4000);
    // Each verdict must come up more than 4000 times in 20000, so the generator exercises both
    // acceptance and refusal.
    EXPECT_GT(rejected, 4000);
}

}  // namespace
