/*
 * Unit tests for the Droid parser's pieces. They cover model-name normalization, provider naming
 * and inference, the model line of a transcript, pricing candidates, and reading one settings file
 * with its token totals, model fallbacks and error cases. Settings files are written into a
 * temporary directory and read with one shared JSON parser.
 */
#include "meterly_adapter_droid/detail/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace {

using namespace meterly_adapter_droid::parser;

// Bracketed text is removed even when nested, and stray closing brackets are dropped. An unclosed
// opening bracket drops the rest of the name. The custom: prefix is stripped only in lowercase, so
// Custom:X stays. Runs of spaces, dots, dashes and other whitespace become one dash and are
// trimmed at both ends.
TEST(DroidModelName, NormalizationDropsBracketsAndJoinsSeparators) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"custom:Claude Sonnet 4.5 [Anthropic]", "claude-sonnet-4-5"},
        {"GPT 5.1 - Codex", "gpt-5-1-codex"},
        {"[BYOK]", ""},
        {"custom:Claude Opus 4.1 [BYOK]", "claude-opus-4-1"},
        {"Custom:X", "custom:x"},
        {"a[b[c]d]e]f", "aef"},
        {"]]x[", "x"},
        {"Claude\xC2\xA0Sonnet\xE3\x80\x80"
         "4.5\t..--\xE2\x80\xA8",
         "claude-sonnet-4-5"},
        {"  -.-  ", ""},
        {"Gr\xC3\x96k 4", "gr\xC3\x96k-4"},  // only ASCII letters are lowered
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_droid_model_name(text), expected) << text;
}

// Provider locks are trimmed and matched without regard to case. Inference expects an already
// normalized model, so Claude in capitals gives unknown. A gpt or o name needs a following piece,
// which is why gpt4 and o give unknown.
TEST(DroidProvider, CanonicalNamesAndInference) {
    const std::vector<std::pair<std::string, std::string>> providers = {
        {" Vertex-AI ", "google"},
        {"Google-AI", "google"},
        {"gemini", "google"},
        {"X-AI", "xai"},
        {"GROK", "xai"},
        {"Claude", "anthropic"},
        {"OpenRouter", "openrouter"},
        {"Fireworks-AI", "fireworks_ai"},
    };
    for (const auto& [lock, expected] : providers) EXPECT_EQ(canonical_provider(lock), expected) << lock;

    const std::vector<std::pair<std::string, std::string>> models = {
        {"claude-opus-4-1", "anthropic"},
        {"my-haiku", "anthropic"},
        {"gpt-5", "openai"},
        {"gpt4", "unknown"},
        {"x-gpt-4", "openai"},
        {"o3", "openai"},
        {"o", "unknown"},
        {"gemini-2.5-pro", "google"},
        {"grok-4", "xai"},
        {"Claude", "unknown"},
    };
    for (const auto& [model, expected] : models) EXPECT_EQ(infer_droid_provider_from_model(model), expected) << model;
}

// The first Model: line whose value normalizes to something non-empty wins. Here [x] normalizes to
// empty, so the next line is taken.
TEST(DroidTranscript, FirstUsableModelLineWithinTheScanLimit) {
    EXPECT_EQ(model_from_transcript("{\"t\":\"Model: [x]\"}\r\n{\"t\":\"Model: GPT-5 Codex\\nCwd\"}\r\n"),
              std::optional<std::string>("gpt-5-codex"));
    std::string filler;
    for (int i = 0; i < 499; ++i) filler += "{}\n";
    // The model line is found as the 500th line.
    EXPECT_EQ(model_from_transcript(filler + "Model: grok-4\n"), std::optional<std::string>("grok-4"));
    // One more filler line pushes it past the scan limit.
    EXPECT_EQ(model_from_transcript(filler + "{}\nModel: grok-4\n"), std::nullopt);
    // A blank value and a quoted one both give none, and the scan does not go on to a later line.
    EXPECT_EQ(model_from_transcript("Model:   \nModel: \"quoted\"\n"), std::nullopt);
}

// Candidates start with the bare model and then add provider prefixes in order. An unknown
// provider adds nothing.
TEST(DroidCandidates, ProviderPrefixesFollowTheModel) {
    DroidEntry entry;
    entry.model = "gemini-unknown";
    entry.provider = "google";
    EXPECT_EQ(droid_model_candidates(entry),
              (std::vector<std::string>{"gemini-unknown", "google/gemini-unknown", "vertex_ai/gemini-unknown",
                                        "openrouter/google/gemini-unknown"}));
    entry.model = "m";
    entry.provider = "deepseek";
    EXPECT_EQ(droid_model_candidates(entry), (std::vector<std::string>{"m", "deepseek/m", "openrouter/deepseek/m"}));
    entry.provider = "unknown";
    EXPECT_EQ(droid_model_candidates(entry), (std::vector<std::string>{"m"}));
}

class DroidSettingsFile : public ::testing::Test {
protected:
    // Fails the test when the file cannot be read or parsed. Otherwise returns the optional entry,
    // which is empty when the file holds no usable usage.
    std::optional<DroidEntry> load(const std::string& text, const char* name = "abc.settings.json") {
        auto entry = load_settings_file(dir_.write(name, text), json_);
        EXPECT_TRUE(entry.has_value()) << text;
        return entry.value_or(std::nullopt);
    }
    meterly_test::TempDir dir_;
    meterly_adapter_common::jsonl::Parser json_;
};

// An input of 100 plus an output of 20 leaves 30 of the 150 total, and that remainder counts as
// thinking.
TEST_F(DroidSettingsFile, TotalBeyondTheCountsIsOutputOrThinking) {
    const std::string time = R"("providerLockTimestamp":" 2025-01-02T03:04:05Z ",)";
    auto entry = load("{" + time + R"("tokenUsage":{"inputTokens":100,"outputTokens":20,"totalTokens":150}})");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->usage.output_tokens, 20u);
    EXPECT_EQ(entry->thinking_tokens, 30u);
    EXPECT_EQ(entry->session_id, "abc");
    EXPECT_EQ(entry->timestamp_ms, 1735787045000);
    EXPECT_EQ(entry->lock_timestamp_ms, std::optional<long long>(1735787045000));
    EXPECT_EQ(entry->model, "unknown");
    EXPECT_EQ(entry->provider, "unknown");

    // With output 0, the 50 beyond the input becomes output instead of thinking.
    entry = load("{" + time + R"("tokenUsage":{"inputTokens":100,"outputTokens":0,"totalTokens":150}})");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->usage.output_tokens, 50u);
    EXPECT_EQ(entry->thinking_tokens, 0u);

    // Zero counts, a string count, an array and null give no entry, but none of them is an error.
    for (const char* usage : {R"({"inputTokens":0,"totalTokens":0})", R"({"inputTokens":"100"})", "[1]", "null"}) {
        EXPECT_FALSE(load("{" + time + R"("tokenUsage":)" + usage + "}")) << usage;
    }
}

TEST_F(DroidSettingsFile, ModelComesFromSettingsElseTranscriptElseProviderDefault) {
    // abc.jsonl beside abc.settings.json acts as the session's transcript.
    dir_.write("abc.jsonl", "{\"text\":\"Model: Claude Sonnet 4\"}\n");
    auto entry = load(R"({"providerLock":"openai","model":"[x]","tokenUsage":{"inputTokens":1}})");
    ASSERT_TRUE(entry);
    // [x] normalizes to empty, so openai's default model is used.
    EXPECT_EQ(entry->model, "gpt-unknown");  // the transcript is not consulted
    EXPECT_FALSE(entry->lock_timestamp_ms);  // the time is the file's

    entry = load(R"({"providerLock":"openrouter","tokenUsage":{"inputTokens":1}})");
    ASSERT_TRUE(entry);
    // openrouter with no model in the settings takes the transcript's Model: line.
    EXPECT_EQ(entry->model, "claude-sonnet-4");
    EXPECT_EQ(entry->provider, "openrouter");

    entry = load(R"({"model":"custom:Claude Opus 4.1 [BYOK]","tokenUsage":{"inputTokens":1}})");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->model, "claude-opus-4-1");
    // The provider is inferred from the normalized model when no lock is given.
    EXPECT_EQ(entry->provider, "anthropic");
}

// Broken JSON, invalid UTF-8 inside a string and a missing file are errors. A JSON array root only
// yields no entry.
TEST_F(DroidSettingsFile, FilesThatAreNotJsonAreErrors) {
    EXPECT_FALSE(
        load_settings_file(dir_.write("a.settings.json", R"({"tokenUsage":{"inputTokens":1})"), json_).has_value());
    EXPECT_FALSE(load_settings_file(dir_.write("b.settings.json", "{\"model\":\"\xC3\"}"), json_).has_value());
    EXPECT_FALSE(load_settings_file(dir_ / "missing.settings.json", json_).has_value());
    EXPECT_FALSE(load("[1]"));
}

}  // namespace
