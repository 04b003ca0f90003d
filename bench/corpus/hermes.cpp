/*
 * Generates Hermes's state.db: an in-memory database from kHermesSchema that fill_database
 * receives with the Hermes path, the sink and a per-session callback. Each callback writes a
 * session's user and reply messages, summing tokens, tool calls and reasoning as it goes, then one
 * sessions row with those sums, an estimated cost and sometimes a billed cost. The two NULLIF
 * terms in the sessions insert let the callback pass an empty provider or a -1.0 cost where the
 * column should be NULL.
 */
#include "generators.hpp"

#include "database.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kHermesKnown[] = {
    "claude-sonnet-4-5",     "claude-sonnet-4-5", "anthropic/claude-opus-4.1", "gpt-5",
    "google/gemini-2.5-pro", "o4-mini",           "claude-haiku-4-5",          "openai/gpt-5-mini"};
constexpr std::string_view kHermesUnknown[] = {"Hermes-4-405B", "nousresearch/hermes-4-70b", "local-vllm"};
constexpr std::string_view kHermesProviders[] = {"openrouter", "anthropic", "Vertex-AI", "nous", "openai-codex"};

// A Hermes session id: the start time, then six hex digits (20250601_120000_a1b2c3).
std::string hermes_session_id(Rng& rng, std::int64_t start_ms) {
    std::string id;
    // Only digits of the first 19 characters are kept, with _ where T was: 2025-06-01T12:00:00
    // becomes 20250601_120000.
    for (const char c : timestamp_text(start_ms).substr(0, 19)) {
        if (c == 'T') id += '_';
        if (c >= '0' && c <= '9') id += c;
    }
    id += '_';
    append_hex(id, rng, 6);
    return id;
}

}  // namespace

// Hermes: ~/.hermes/state.db; one "sessions" row per session with its running
// totals (the start in seconds, as a real number), the conversation in "messages".
Totals make_hermes(std::uint64_t budget, Shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    MemoryDatabase db({kHermesSchema});
    sqlite3_stmt* session_insert = db.prepare(
        "INSERT INTO sessions (id, source, model, title, started_at, ended_at, message_count, tool_call_count,"
        " input_tokens, output_tokens, cache_read_tokens, cache_write_tokens, reasoning_tokens, billing_provider,"
        " estimated_cost_usd, actual_cost_usd) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13,"
        " NULLIF(?14, ''), ?15, NULLIF(?16, -1.0))");
    sqlite3_stmt* message_insert =
        db.prepare("INSERT INTO messages (session_id, role, content, timestamp) VALUES (?1, ?2, ?3, ?4)");
    const ModelMix models{kHermesKnown, kHermesUnknown, 125};
    return fill_database(db, budget, fs::path(".hermes/state.db"), sink, [&](Totals& totals) {
        const std::int64_t start = session_start(rng);
        const std::string id = hermes_session_id(rng, start);
        std::int64_t time = start;
        Context context;
        std::uint64_t input = 0, output = 0, cache_read = 0, cache_write = 0, reasoning = 0, tools = 0;
        const std::uint64_t turns = rng.spread(2, 120);
        for (std::uint64_t turn = 0; turn < turns; ++turn) {
            const std::string_view prompt = pools.prose.slice(rng, user_text_length(rng));
            context.grow(rng, prompt.size());
            time += static_cast<std::int64_t>(rng.between(1000, 90'000));
            // Message times are seconds as real numbers, the milliseconds divided by 1000.
            db.insert(message_insert, id, "user", prompt, static_cast<double>(time) / 1000.0);
            const std::string_view reply = rng.chance(400) ? pools.code.slice(rng, tool_output_length(rng))
                                                           : pools.prose.slice(rng, assistant_text_length(rng));
            context.grow(rng, reply.size());
            time += static_cast<std::int64_t>(rng.between(1000, 90'000));
            // A reply over 32768 bytes is stored with role tool and counted as a tool call;
            // smaller code replies stay assistant.
            db.insert(message_insert, id, reply.size() > 32768 ? "tool" : "assistant", reply,
                      static_cast<double>(time) / 1000.0);
            const std::uint64_t cached = context.prompt * rng.between(40, 95) / 100;
            // Only the uncached part counts as input: a prompt of 10000 with 60 percent cached
            // adds 4000 to input and 6000 to cache_read.
            input += context.prompt - cached;
            cache_read += cached;
            cache_write += rng.below(2000);
            output += reply.size() / 4 + rng.below(400);
            reasoning += rng.chance(300) ? rng.spread(50, 3000) : 0;
            tools += reply.size() > 32768 ? 1 : 0;
        }
        const std::string_view model = models.pick(rng);
        // No provider (NULL) for sessions of older versions.
        const std::string_view provider = rng.chance(300) ? std::string_view() : rng.pick(kHermesProviders);
        // Per million tokens: input 4000, output 500 and cache_read 6000 give (12000 + 7500 +
        // 2000) / 1e6 = 0.0215.
        const double estimate = static_cast<double>(input * 3 + output * 15 + cache_read / 3) / 1e6;
        // Most sessions record only the estimate (the amount billed NULL); a few both.
        const double billed = rng.chance(200) ? estimate * 0.97 : -1.0;
        db.insert(session_insert, id, "cli", model, pools.prose.slice(rng, 60), static_cast<double>(start) / 1000.0,
                  static_cast<double>(time) / 1000.0, turns * 2, tools, input, output, cache_read, cache_write,
                  reasoning, provider, estimate, billed);
        // Records count both messages of every turn plus the sessions row; message_count holds the
        // same turns * 2.
        totals.records += turns * 2 + 1;
        ++totals.usage_records;
    });
}

}  // namespace vela_bench::corpus
