// Grok: ~/.grok/sessions/<session>/updates.jsonl (one session update a line;
// completed turns carry usage, split by model for some) and summary.json.

#include "generators.hpp"

namespace vela_bench::corpus {

namespace {

// Models for Grok sessions; only the summary's current_model_id uses them, while split usage names
// fixed models.
constexpr std::string_view kGrokKnown[] = {"grok-code-fast-1", "grok-code-fast-1", "grok-4", "grok-4-fast-reasoning"};
constexpr std::string_view kGrokUnknown[] = {"grok-internal-build", "[grok] grok-experimental"};

// Builds one session's updates.jsonl text: per turn a user chunk, 1 to 6 agent chunks with
// optional tool results, then a turn_completed update with that turn's usage.
std::string grok_updates(Rng& rng, const Pools& pools, const std::string& session, std::int64_t start_ms,
                         std::size_t target, Totals& totals) {
    std::string out;
    std::int64_t now = start_ms;
    Context context;
    // Each update advances the clock, writes the JSON-RPC envelope with the time in seconds and in
    // milliseconds, lets body append fields after sessionUpdate, then closes three objects; each
    // counts as one record.
    const auto update = [&](std::string_view kind, const auto& body) {
        now += static_cast<std::int64_t>(rng.spread(200, 60'000));
        out += "{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"timestamp\":";
        append_num(out, static_cast<std::uint64_t>(now / 1000));
        out += ",\"params\":{\"sessionId\":\"";
        out += session;
        out += "\",\"_meta\":{\"eventId\":\"";
        out += uuid(rng);
        out += "\",\"agentTimestampMs\":";
        append_num(out, static_cast<std::uint64_t>(now));
        out += "},\"update\":{\"sessionUpdate\":\"";
        out += kind;
        out += '"';
        body();
        out += "}}}\n";
        ++totals.records;
    };
    while (out.size() < target) {
        const auto prompt = pools.prose.slice(rng, user_text_length(rng));
        // The context grows with prompts and tool results but not with agent text.
        context.grow(rng, prompt.size());
        update("user_message_chunk", [&] {
            out += ",\"content\":{\"type\":\"text\",\"text\":\"";
            out += prompt;
            out += "\"}";
        });
        std::uint64_t output = 0;
        // The chunk loop stops early once target is reached, yet the turn_completed update is
        // still written.
        for (std::uint64_t chunk = rng.between(1, 6); chunk > 0 && out.size() < target; --chunk) {
            const auto text = pools.prose.slice(rng, assistant_text_length(rng));
            // output counts a quarter token per character of agent text, e.g. 2000 characters give
            // 500.
            output += text.size() / 4;
            update("agent_message_chunk", [&] {
                out += ",\"content\":{\"type\":\"text\",\"text\":\"";
                out += text;
                out += "\"}";
            });
            if (rng.chance(500)) {
                const auto result = pools.code.slice(rng, tool_output_length(rng));
                context.grow(rng, result.size());
                update("tool_call_update", [&] {
                    out +=
                        ",\"status\":\"completed\",\"content\":[{\"type\":\"content\",\"content\":{\"type\":\"text\","
                        "\"text\":\"";
                    out += result;
                    out += "\"}}]";
                });
            }
        }
        // cached is between 40 and 95 percent of the whole prompt that inputTokens reports.
        const std::uint64_t cached = context.prompt * rng.between(40, 95) / 100;
        const std::uint64_t reasoning = rng.chance(300) ? rng.spread(50, 3000) : 0;
        const bool split = rng.chance(150);
        update("turn_completed", [&] {
            out += ",\"usage\":{\"inputTokens\":";
            append_num(out, context.prompt);
            out += ",\"outputTokens\":";
            append_num(out, output);
            out += ",\"cachedReadTokens\":";
            append_num(out, cached);
            out += ",\"reasoningTokens\":";
            append_num(out, reasoning);
            out += ",\"costUsdTicks\":";
            // Ticks are (prompt + 5 × output) × 20000 or zero, e.g. (10000 + 2500) × 20000 =
            // 250,000,000.
            append_num(out, rng.chance(500) ? (context.prompt + output * 5) * 20000 : 0);
            // A split adds a grok-3-mini entry at a tenth of the counts beside grok-code-fast-1
            // with the full counts.
            if (split) {
                out += ",\"modelUsage\":{\"grok-3-mini\":{\"inputTokens\":";
                append_num(out, context.prompt / 10);
                out += ",\"outputTokens\":";
                append_num(out, output / 10);
                out += "},\"grok-code-fast-1\":{\"inputTokens\":";
                append_num(out, context.prompt);
                out += ",\"outputTokens\":";
                append_num(out, output);
                out += ",\"cachedReadTokens\":";
                append_num(out, cached);
                out += "}}";
            }
            out += '}';
        });
        // A split turn counts as two usage records, one per model.
        totals.usage_records += split ? 2 : 1;
    }
    return out;
}

}  // namespace

// Writes two files per session until bytes reach budget; the subtraction cannot wrap because the
// loop runs only below budget.
Totals make_grok(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    const ModelMix models{kGrokKnown, kGrokUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string session = uuid(rng);
        const std::int64_t start = session_start(rng);
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes, shape);
        const std::string bytes = grok_updates(rng, pools, session, start, target, totals);
        const fs::path dir = fs::path(".grok") / "sessions" / session;
        sink(dir / "updates.jsonl", bytes);
        const std::string summary =
            "{\"info\":{\"id\":\"" + session + "\",\"title\":\"session\"},\"current_model_id\":\"" +
            std::string(models.pick(rng)) + "\",\"created_at\":\"" + timestamp_text(start) + "\"}";
        sink(dir / "summary.json", summary);
        totals.files += 2;
        // bytes counts both files of the session.
        totals.bytes += bytes.size() + summary.size();
    }
    return totals;
}

}  // namespace vela_bench::corpus
