// Codebuff: ~/.config/manicode/projects/<project>/chats/<chat time>/chat-messages.json,
// one JSON array of messages per chat; assistant messages carry usage in their
// metadata, some with the agent's message history (and its usage) inside.

#include "generators.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kCodebuffKnown[] = {"claude-sonnet-4-5", "claude-sonnet-4-5",         "gpt-5",
                                               "gemini-2.5-pro",    "anthropic/claude-opus-4-1", "grok-code-fast-1"};
constexpr std::string_view kCodebuffUnknown[] = {"codebuff-base-lite", "openrouter/unknown-model"};

// Builds one chat as a JSON array of user and "ai" message pairs, adding pairs until out reaches
// target. It counts every message in totals.records and each ai message in totals.usage_records.
std::string codebuff_chat(Rng& rng, const Pools& pools, const ModelMix& models, std::int64_t start_ms,
                          std::size_t target, Totals& totals) {
    std::string out = "[";
    std::int64_t now = start_ms;
    Context context;
    bool first = true;
    // Adds the separator before every object but the first. It then moves the clock on by 300 ms
    // to 90 s and writes id, variant and timestamp, leaving the object open for the caller to add
    // fields and close.
    const auto open = [&](std::string_view variant) {
        if (!first) out += ",\n";
        first = false;
        now += static_cast<std::int64_t>(rng.spread(300, 90'000));
        out += "{\"id\":\"";
        out += uuid(rng);
        out += "\",\"variant\":\"";
        out += variant;
        out += "\",\"timestamp\":\"";
        out += timestamp_text(now);
        out += '"';
        ++totals.records;
    };
    // The size is checked only between pairs, so a chat can exceed target by one pair. A target of
    // 1 or less still yields an empty array, "[]".
    while (out.size() < target) {
        const auto prompt = pools.prose.slice(rng, user_text_length(rng));
        // The context grows before the user message is written, so the reply's inputTokens already
        // includes the prompt.
        context.grow(rng, prompt.size());
        open("user");
        out += ",\"content\":\"";
        out += prompt;
        out += "\"}";
        const auto reply = pools.prose.slice(rng, assistant_text_length(rng));
        // The tool output is a quarter of a tool output length and only appears inside runState.
        const auto tool = pools.code.slice(rng, tool_output_length(rng) / 4);
        context.grow(rng, reply.size() + tool.size());
        open("ai");
        out += ",\"content\":\"";
        out += reply;
        out += "\",\"metadata\":{\"model\":\"";
        out += models.pick(rng);
        out += "\",\"usage\":{\"inputTokens\":";
        append_num(out, context.prompt);
        out += ",\"outputTokens\":";
        append_num(out, reply.size() / 4 + rng.below(400));
        out += ",\"cacheReadInputTokens\":";
        // Cache reads are 40 to 95 percent of the context, rounded down: a context.prompt of 10000
        // at 60 gives 6000.
        append_num(out, context.prompt * rng.between(40, 95) / 100);
        out += "},\"codebuff\":{\"usage\":{\"credits\":";
        append_num(out, rng.between(1, 40));
        out += "}}";
        if (rng.chance(300)) {
            out +=
                ",\"runState\":{\"sessionState\":{\"mainAgentState\":{\"messageHistory\":[{\"role\":\"user\","
                "\"content\":\"";
            out += prompt;
            out += "\"},{\"role\":\"tool\",\"content\":\"";
            out += tool;
            out += "\"},{\"role\":\"assistant\",\"content\":\"";
            out += reply;
            out += "\",\"providerOptions\":{\"usage\":{\"promptTokens\":";
            append_num(out, context.prompt);
            out += ",\"completionTokens\":";
            append_num(out, reply.size() / 4);
            // Closes usage, providerOptions, the assistant entry, the messageHistory array,
            // mainAgentState, sessionState and runState.
            out += "}}}]}}}";
        }
        // Closes metadata and the ai message.
        out += "}}";
        ++totals.usage_records;
    }
    out += "]\n";
    return out;
}

}  // namespace

// Writes chat files until totals.bytes reaches budget. Each chat is sized from what is left, but a
// chat's overshoot of one pair can carry the total past budget.
Totals make_codebuff(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    static constexpr std::string_view kProjects[] = {"web-shop", "api-gateway", "ml-pipeline", "cli-tool"};
    static constexpr std::string_view kChannels[] = {"manicode", "manicode", "manicode", "manicode-dev"};
    const ModelMix models{kCodebuffKnown, kCodebuffUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::int64_t start = session_start(rng);
        std::string chat = timestamp_text(start);
        // The chat directory is named after its start time, with its colons replaced by dashes.
        std::replace(chat.begin(), chat.end(), ':', '-');
        // Large chats are capped at 8 MiB.
        const std::uint64_t target = session_target(rng, 8 << 20, budget - totals.bytes, shape);
        const std::string bytes = codebuff_chat(rng, pools, models, start, target, totals);
        // The file lands at .config/<channel>/projects/<project>-<0 to 3>/chats/<start
        // time>/chat-messages.json.
        sink(fs::path(".config") / rng.pick(kChannels) / "projects" /
                 (std::string(rng.pick(kProjects)) + "-" + std::to_string(rng.below(4))) / "chats" / chat /
                 "chat-messages.json",
             bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

}  // namespace vela_bench::corpus
