// Droid: ~/.factory/sessions/<cwd slug>/<session>.jsonl (the transcript, read
// only for a model name) and <session>.settings.json (the session's totals).

#include "generators.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kDroidKnown[] = {"claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805", "gpt-5-codex",
                                            "gpt-5-2025-08-07", "glm-4.6"};
constexpr std::string_view kDroidUnknown[] = {"custom:My Local Model [BYOK]", "droid-core-preview"};

// The transcript begins with a session_start line and a user message whose system-reminder names
// the model, then repeats user, assistant and tool_result triples until it reaches `target`.
std::string droid_transcript(Rng& rng, const Pools& pools, std::string_view model, std::size_t target, Totals& totals) {
    std::string out;
    out.reserve(target + 300'000);
    out +=
        "{\"type\":\"session_start\",\"id\":\"" + uuid(rng) + "\",\"title\":\"session\",\"cwd\":\"/home/dev/app\"}\n";
    out +=
        "{\"type\":\"message\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"<system-"
        "reminder>Model: ";
    out += model;
    // The escaped "\n" keeps the reminder's two lines inside one JSON string.
    out += "\\nCwd: /home/dev/app</system-reminder>\"}]}}\n";
    while (out.size() < target) {
        out += "{\"type\":\"message\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"";
        out += pools.prose.slice(rng, user_text_length(rng));
        out +=
            "\"}]}}\n{\"type\":\"message\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\","
            "\"text\":\"";
        out += pools.prose.slice(rng, assistant_text_length(rng));
        out +=
            "\"}]}}\n{\"type\":\"message\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\","
            "\"content\":\"";
        out += pools.code.slice(rng, tool_output_length(rng));
        out += "\"}]}}\n";
        // Three records per triple; the two header lines are not counted.
        totals.records += 3;
    }
    return out;
}

}  // namespace

Totals make_droid(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    // "anthropic" is listed twice, so about two sessions in five lock to it.
    static constexpr std::string_view kProviders[] = {"anthropic", "anthropic", "openai", "fireworks", "google"};
    static constexpr std::string_view kSlugs[] = {"-home-dev-app", "-home-dev-api", "-home-dev-infra",
                                                  "-home-dev-docs"};
    const ModelMix models{kDroidKnown, kDroidUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string id = uuid(rng);
        // With only four slugs, many sessions share a directory.
        const fs::path dir = fs::path(".factory") / "sessions" / std::string(rng.pick(kSlugs));
        const std::string_view model = models.pick(rng);
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes, shape);
        const std::string transcript = droid_transcript(rng, pools, model, target, totals);
        // About one token per 40 transcript bytes plus up to 4999. For example, 400,000 bytes and
        // a draw of 0 give 10,000, which is written as 1,000 input, 333 output, 2,000 cache
        // creation, 60,000 cache read and 200 thinking tokens.
        const std::uint64_t input = transcript.size() / 40 + rng.below(5000);
        std::string settings = "{\n  \"assistantActiveTimeMs\": ";
        append_num(settings, rng.spread(1000, 9'000'000));
        // One session in ten names no model: the transcript gives it.
        if (!rng.chance(100)) {
            settings += ",\n  \"model\": \"";
            settings += model;
            settings += '"';
        }
        settings += ",\n  \"providerLock\": \"";
        settings += rng.pick(kProviders);
        settings += "\",\n  \"providerLockTimestamp\": \"";
        // The timestamp comes from a fresh session_start draw, unrelated to the transcript.
        settings += timestamp_text(session_start(rng));
        settings += "\",\n  \"tokenUsage\": {\n    \"inputTokens\": ";
        append_num(settings, input / 10);
        settings += ",\n    \"outputTokens\": ";
        append_num(settings, input / 30);
        settings += ",\n    \"cacheCreationTokens\": ";
        append_num(settings, input / 5);
        settings += ",\n    \"cacheReadTokens\": ";
        append_num(settings, input * 6);
        settings += ",\n    \"thinkingTokens\": ";
        append_num(settings, input / 50);
        settings += "\n  }\n}\n";
        // Both files share the session id. The settings file counts as the session's one usage
        // record.
        sink(dir / (id + ".jsonl"), transcript);
        sink(dir / (id + ".settings.json"), settings);
        totals.files += 2;
        ++totals.records;
        ++totals.usage_records;
        totals.bytes += transcript.size() + settings.size();
    }
    return totals;
}

}  // namespace vela_bench::corpus
