/*
 * Tests reading one Kimi wire file into usage entries and pricing them. The KimiWireFile fixture
 * writes the given lines under a temporary root, pins the file's time to kMtime so fallback times
 * are known, and calls read_wire_file. id_of_line builds the line-based id an entry gets when it
 * has no message id. The cases cover StatusUpdate messages, usage.record lines, lines that yield
 * nothing, unreadable files, and the model candidates and costs of the pricing step.
 */
#include "meterly_adapter_kimi/parser.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "meterly_adapter_kimi/detail/parser.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_kimi::parser;
using meterly_adapter_kimi::paths::WireFile;
using meterly_core::types::CostOrigin;

constexpr long long kMtime = 1735689600;  // 2025-01-01T00:00:00Z
constexpr TimestampMs kMtimeMs = kMtime * 1000;

std::string status(const std::string& usage, const std::string& extra = "") {
    return R"({"message":{"type":"StatusUpdate","payload":{"token_usage":)" + usage + "}}" + extra + "}";
}

std::string record(const std::string& usage, const std::string& extra = "") {
    return R"({"type":"usage.record","usageScope":"turn","usage":)" + usage + extra + "}";
}

class KimiWireFile : public ::testing::Test {
protected:
    std::vector<KimiUsageEntry> read(const std::vector<std::string>& lines, bool sub_agent = false) {
        const fs::path relative = sub_agent ? "root/sessions/w/s/agents/a/wire.jsonl" : "root/sessions/w/s/wire.jsonl";
        std::string text;
        for (const auto& line : lines) text += line + '\n';
        const fs::path file = dir_.write(relative, text);
        // Both the access and modification times are set to kMtime; entries without a usable time
        // of their own then carry kMtimeMs.
        struct timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        auto entries = read_wire_file(WireFile{file, sub_agent});
        EXPECT_TRUE(entries.has_value());
        return entries ? *entries : std::vector<KimiUsageEntry>{};
    }
    // The id is "physical:", the file path, a colon and the zero-based line index, e.g. ending in
    // "wire.jsonl:1" for the second line.
    std::string id_of_line(std::size_t line, bool sub_agent = false) const {
        return "physical:" +
               (dir_ / (sub_agent ? "root/sessions/w/s/agents/a/wire.jsonl" : "root/sessions/w/s/wire.jsonl"))
                   .string() +
               ":" + std::to_string(line);
    }

    meterly_test::TempDir dir_;
};

// Traced: input 100 and total 150 with output 0 put the remaining 50 in output. With output 20,
// the remaining 30 goes to reasoning. When the itemised counts reach or pass the total, even
// beyond the 64-bit range as in the last case, reasoning stays 0 instead of wrapping.
TEST_F(KimiWireFile, StatusUpdateTotalGoesToOutputOrReasoning) {
    const struct {
        std::string usage;
        std::uint64_t input, output, cache_creation, cache_read, reasoning;
    } cases[] = {
        {R"({"input_other":100,"output":0,"total":150})", 100, 50, 0, 0, 0},
        {R"({"input_other":100,"output":20,"total":150})", 100, 20, 0, 0, 30},
        {R"({"input_other":100,"output":20,"input_cache_creation":5,"input_cache_read":25,"total":150})", 100, 20, 5,
         25, 0},
        {R"({"input_other":100,"output":20,"total":10})", 100, 20, 0, 0, 0},
        {R"({"total":7})", 0, 7, 0, 0, 0},
        {R"({"input_other":18446744073709551615,"output":1,"total":18446744073709551615})", 18446744073709551615u, 1, 0,
         0, 0},
    };
    for (const auto& c : cases) {
        const auto entries = read({status(c.usage, R"(,"timestamp":1735787045.25)")});
        ASSERT_EQ(entries.size(), 1u) << c.usage;
        const KimiUsageEntry& e = entries[0];
        EXPECT_EQ(e.input, c.input) << c.usage;
        EXPECT_EQ(e.output, c.output) << c.usage;
        EXPECT_EQ(e.cache_creation, c.cache_creation) << c.usage;
        EXPECT_EQ(e.cache_read, c.cache_read) << c.usage;
        EXPECT_EQ(e.reasoning, c.reasoning) << c.usage;
    }
}

// Seconds become milliseconds truncated toward zero, so -1.0009 gives -1000. A string, null,
// missing value or one outside the signed 64-bit millisecond range falls back to the file time,
// while the two extreme in-range values still convert.
TEST_F(KimiWireFile, StatusUpdateTimeIsSecondsElseTheFileTime) {
    const struct {
        std::string timestamp;
        TimestampMs ms;
    } cases[] = {
        {R"(,"timestamp":1735787045.25)", 1735787045250},
        {R"(,"timestamp":1735787045)", 1735787045000},
        {R"(,"timestamp":-1.0009)", -1000},
        {"", kMtimeMs},
        {R"(,"timestamp":"1735787045")", kMtimeMs},
        {R"(,"timestamp":null)", kMtimeMs},
        // Beyond the millisecond range: never undefined, the file's time instead.
        {R"(,"timestamp":1e300)", kMtimeMs},
        {R"(,"timestamp":-1e300)", kMtimeMs},
        {R"(,"timestamp":100000000000000000000000000000)", kMtimeMs},
        {R"(,"timestamp":9223372036854775.807)", 9223372036854775807},
        {R"(,"timestamp":-9223372036854775.808)", -9223372036854775807 - 1},
    };
    for (const auto& c : cases) {
        const auto entries = read({status(R"({"input_other":1})", c.timestamp)});
        ASSERT_EQ(entries.size(), 1u) << c.timestamp;
        EXPECT_EQ(entries[0].timestamp_ms, c.ms) << c.timestamp;
    }
}

// Without root/config.json the default "kimi-for-coding" applies, and a configured model is
// trimmed of spaces. A repeated key, a non-string model, truncated JSON, a non-object or an empty
// file each give the default again.
TEST_F(KimiWireFile, StatusUpdateModelComesFromTheRootConfig) {
    const std::string line = status(R"({"output":3})", R"(,"timestamp":1)");
    EXPECT_EQ(read({line})[0].model, "kimi-for-coding");
    dir_.write("root/config.json", R"({"model":" kimi-k2-turbo ","other":1})");
    EXPECT_EQ(read({line})[0].model, "kimi-k2-turbo");
    EXPECT_EQ(read({line}, true)[0].model, "kimi-k2-turbo");  // a sub-agent climbs to the same root
    for (const char* broken : {R"({"model":"a","model":"b"})", R"({"model":7})", R"({"model":"x")", "[]", ""}) {
        dir_.write("root/config.json", broken);
        EXPECT_EQ(read({line})[0].model, "kimi-for-coding") << broken;
    }
}

TEST_F(KimiWireFile, StatusUpdateIdIsTheMessageIdElseTheLine) {
    const auto entries =
        read({"{}", status(R"({"output":3})"),
              R"({"message":{"type":"StatusUpdate","payload":{"message_id":" m-1 ","token_usage":{"output":1}}}})"});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, id_of_line(1));
    EXPECT_EQ(entries[1].id, "m-1");
    EXPECT_EQ(entries[0].session.view(), "s");
    EXPECT_EQ(read({status(R"({"output":3})")}, true)[0].session.view(), "s");
}

// usage.record lines use camelCase counts and their own "model" with a leading "kimi-code/"
// removed, so "kimi-code/" alone gives "". Their "time" is an integer in milliseconds. Without a
// model they take the default rather than the configured model, and a prefix standing later in the
// name stays.
TEST_F(KimiWireFile, UsageRecordTakesItsOwnModelTimeAndLineId) {
    dir_.write("root/config.json", R"({"model":"kimi-k2-turbo"})");
    const auto entries = read({
        record(R"({"inputOther":10,"output":2,"inputCacheCreation":3,"inputCacheRead":4})",
               R"(,"model":"kimi-code/kimi-k2","time":1735787045123)"),
        record(R"({"output":1})"),
        record(R"({"output":1})", R"(,"model":"kimi-code/")"),
        record(R"({"output":1})", R"(,"model":"moonshot/kimi-code/x","time":1.5)"),
    });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].model, "kimi-k2");
    EXPECT_EQ(entries[0].timestamp_ms, 1735787045123);
    EXPECT_EQ(entries[0].id, id_of_line(0));
    EXPECT_EQ(std::vector<std::uint64_t>({entries[0].input, entries[0].output, entries[0].cache_creation,
                                          entries[0].cache_read, entries[0].reasoning}),
              std::vector<std::uint64_t>({10, 2, 3, 4, 0}));
    EXPECT_EQ(entries[1].model, "kimi-for-coding");  // not the configured model
    EXPECT_EQ(entries[1].timestamp_ms, kMtimeMs);
    EXPECT_EQ(entries[2].model, "");
    EXPECT_EQ(entries[3].model, "moonshot/kimi-code/x");
    EXPECT_EQ(entries[3].timestamp_ms, kMtimeMs);  // a fraction is not a millisecond count
}

// usageScope is not checked: "turn", "session", a missing scope and "step" each give an entry,
// with outputs 1 to 4 in line order.
TEST_F(KimiWireFile, UsageRecordsCountWhateverTheirScope) {
    const auto entries = read({
        record(R"({"output":1})"),
        R"({"type":"usage.record","usageScope":"session","usage":{"output":2}})",
        R"({"type":"usage.record","usage":{"output":3}})",
        R"({"type":"usage.record","usageScope":"step","usage":{"output":4}})",
    });
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].output, i + 1);
}

// Every line here gives no entry, yet the read as a whole still succeeds. They cover wrong line or
// message types, zero or null usage, a nested sub-agent update, and lines rejected for broken
// JSON, repeated keys, or string, negative or fractional counts.
TEST_F(KimiWireFile, LinesThatAreNotUsageGiveNothing) {
    const auto entries = read({
        R"({"type":"metadata","message":{"type":"StatusUpdate","payload":{"token_usage":{"output":1}}}})",
        record(R"({"output":0})"),
        record("null"),
        status(R"({"total":0})"),
        R"({"message":{"type":"Other","payload":{"token_usage":{"output":1}}}})",
        // A sub-agent's update as its parent's file repeats it.
        R"({"message":{"type":"SubagentEvent","payload":{"task_tool_call_id":"t","event":{"type":"StatusUpdate",)"
        R"("payload":{"message_id":"m","token_usage":{"output":1}}}}}})",
        R"({"message":{"type":"StatusUpdate","payload":{"token_usage":null}}})",
        R"({"message":{"type":"StatusUpdate"}})",
        R"({"message":null})",
        // Faults that reject the line: wrong kinds for nested objects, repeated keys, broken JSON.
        R"({"message":"StatusUpdate","x":"token_usage"})",
        R"({"message":{"type":"StatusUpdate","payload":[]},"token_usage":1})",
        status(R"({"output":1,"output":2})"),
        status(R"({"output":1})", R"(,"timestamp":1,"timestamp":2)"),
        R"({"type":"usage.record","type":"usage.record","usageScope":"turn","usage":{"output":1}})",
        record(R"({"output":1})", R"(,"usage":{"output":1})"),
        record(R"({"output":"12"})"),
        R"({"message":{"type":"StatusUpdate","payload":{"token_usage":{"output":1}}})",
        status(R"({"output":-3,"input_other":1.5})"),
        status(R"({"output":1})", R"(,"x":"caf\u00)"),
        R"(["token_usage"])",
    });
    EXPECT_TRUE(entries.empty());
}

// An empty file reads as no entries, while a directory bearing the file's name or a missing file
// makes read_wire_file give no value.
TEST_F(KimiWireFile, EmptyFileAndDirectoryNamedLikeAFile) {
    EXPECT_TRUE(read({}).empty());
    fs::create_directories(dir_ / "root/sessions/w/d/wire.jsonl");
    EXPECT_FALSE(read_wire_file(WireFile{dir_ / "root/sessions/w/d/wire.jsonl", false}).has_value());
    EXPECT_FALSE(read_wire_file(WireFile{dir_ / "root/sessions/w/missing/wire.jsonl", false}).has_value());
}

// Fixed counts keep costs easy to trace: 1000 input, 100 output, 7 reasoning and no cache.
KimiUsageEntry entry_at(TimestampMs ms, std::string model = "kimi-for-coding") {
    KimiUsageEntry e;
    e.model = std::move(model);
    e.timestamp_ms = ms;
    e.input = 1000;
    e.output = 100;
    e.reasoning = 7;
    return e;
}

// For the default model, "moonshot/kimi-k2.5" leads up to 1776698890071 and "moonshot/kimi-k2.6"
// from one millisecond later, followed by the default's prefixed and bare names. Another model
// gets only its "moonshot/", "kimi/" and bare names.
TEST(KimiPricing, DefaultModelSwitchesToK26AtItsRelease) {
    EXPECT_EQ(model_candidates(entry_at(1776698890071)),
              (std::vector<std::string>{"moonshot/kimi-k2.5", "moonshot/kimi-for-coding", "kimi/kimi-for-coding",
                                        "kimi-for-coding"}));
    EXPECT_EQ(model_candidates(entry_at(1776698890072))[0], "moonshot/kimi-k2.6");
    EXPECT_EQ(model_candidates(entry_at(0, "kimi-k2")),
              (std::vector<std::string>{"moonshot/kimi-k2", "kimi/kimi-k2", "kimi-k2"}));
}

// Before the switch, "moonshot/kimi-k2.5" is the first listed candidate: 1000 × 1e-6 + 100 × 4e-6
// = 0.0014. The 7 reasoning tokens are reported but not billed, and the entry keeps the model name
// "kimi-for-coding". After the switch, k2.6 and the prefixed names are absent, so the bare name
// prices 1100 × 9e-6. A model with no listed candidate costs 0 with origin none.
TEST(KimiPricing, FirstKnownCandidatePricesTheCallWithoutReasoning) {
    PricingMap catalog;
    catalog.insert("moonshot/kimi-k2.5", {.input_cost_per_token = 1e-6, .output_cost_per_token = 4e-6});
    catalog.insert("kimi-for-coding", {.input_cost_per_token = 9e-6, .output_cost_per_token = 9e-6});

    const LoadedEntry before = kimi_entry_to_loaded(entry_at(1776698890071), catalog);
    EXPECT_DOUBLE_EQ(before.cost_usd, 1000 * 1e-6 + 100 * 4e-6);
    EXPECT_EQ(before.cost_origin, CostOrigin::calculated);
    EXPECT_EQ(before.model, "kimi-for-coding");
    EXPECT_EQ(before.reasoning_tokens, 7u);

    const LoadedEntry after = kimi_entry_to_loaded(entry_at(1776698890072), catalog);
    EXPECT_DOUBLE_EQ(after.cost_usd, 1100 * 9e-6);  // k2.6 unknown here: the bare name

    const LoadedEntry unknown = kimi_entry_to_loaded(entry_at(0, "mystery-model"), catalog);
    EXPECT_EQ(unknown.cost_usd, 0.0);
    EXPECT_EQ(unknown.cost_origin, CostOrigin::none);
}

}  // namespace
