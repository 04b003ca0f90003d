/*
 * Tests reading a trimmed text field from JSON records. Leading and trailing white space is
 * trimmed, including Unicode spaces. A number, null or blank text gives an empty text. A declared
 * key given twice, or input that is not JSON, fails the whole parse. The "r" field keeps its
 * string exactly as written.
 */
#include "meterly_adapter_common/borrowed_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/files.hpp"

namespace {

namespace jsonl = meterly_adapter_common::jsonl;

// {"t": ...}: the text of "t" as a record field; "t" may occur once.
struct TextRecord {
    std::string_view text;
    std::optional<std::string_view> raw;
    static jsonl::error_code read(jsonl::Object& object, TextRecord& out) {
        jsonl::DeclaredFields<1> seen;
        return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> jsonl::error_code {
            // seen.read<0> guards the first declared field, so a second "t" in the same object
            // turns into an error, as the duplicate case shows.
            if (key == "t") return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.text); });
            // "r" gets the string as written, spaces and all. A value that is not a string leaves
            // it empty, as the case with 7 shows.
            if (key == "r") return jsonl::assign(out.raw, jsonl::string_view_of(value));
            return simdjson::SUCCESS;
        });
    }
};

TEST(BorrowedText, TrimmedTextOrEmpty) {
    const struct {
        const char* json;
        bool parses;
        const char* text;
        std::optional<std::string_view> raw;
    } cases[] = {
        {R"({"t":"  model \t","r":" as is "})", true, "model", " as is "},
        {R"({"t":"\u00a0\u0020x\u3000"})", true, "x", std::nullopt},
        {R"({"t":"   ","r":""})", true, "", ""},
        {R"({"t":7,"r":7})", true, "", std::nullopt},
        {R"({"t":null})", true, "", std::nullopt},
        {R"({"t":"a","t":"b"})", false, "", std::nullopt},  // a declared key twice
        {R"({"t":"\x"})", false, "", std::nullopt},         // not JSON
    };
    jsonl::Parser parser;
    for (const auto& c : cases) {
        const auto bytes = meterly_adapter_common::FileBytes::copy_of(c.json);
        const auto record = jsonl::read_document<TextRecord>(parser, bytes);
        // A case meant to fail stops after this check, because it has no fields to compare.
        ASSERT_EQ(record.has_value(), c.parses) << c.json;
        if (!record) continue;
        EXPECT_EQ(record->text, c.text) << c.json;
        EXPECT_EQ(record->raw, c.raw) << c.json;
    }
}

}  // namespace
