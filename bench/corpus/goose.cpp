/*
 * Generates Goose's sessions.db: an in-memory database built from kGooseSchema and handed, with
 * the Goose path, the sink and a per-session callback, to fill_database. Each callback writes a
 * session's alternating user and assistant messages first, summing token counts on assistant
 * turns, then one sessions row carrying those sums. The prepared statements, the model mix and a
 * serial counter live outside the callback and are shared by every session.
 */
#include "generators.hpp"

#include "database.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kGooseKnown[] = {"claude-sonnet-4-5", "gpt-4o",  "gpt-5",
                                            "gemini-2.5-pro",    "o4-mini", "qwen3-coder"};
constexpr std::string_view kGooseUnknown[] = {"llama3.3-local", "goose-house"};

}  // namespace

// Goose: ~/.local/share/goose/sessions/sessions.db; one "sessions" row per
// session with its running totals, the conversation in "messages".
Totals make_goose(std::uint64_t budget, Shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    MemoryDatabase db({kGooseSchema});
    sqlite3_stmt* session_insert = db.prepare(
        "INSERT INTO sessions (id, working_dir, created_at, updated_at, total_tokens, input_tokens, output_tokens,"
        " accumulated_total_tokens, accumulated_input_tokens, accumulated_output_tokens, provider_name,"
        " model_config_json) VALUES (?1, '/work', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    sqlite3_stmt* message_insert =
        db.prepare("INSERT INTO messages (session_id, role, content_json, created_timestamp) VALUES (?1, ?2, ?3, ?4)");
    const ModelMix models{kGooseKnown, kGooseUnknown, 125};
    // serial keeps ids unique when sessions start on the same day, since an id is the start date
    // plus this counter, e.g. 2025-06-01_7.
    std::uint64_t serial = 0;
    return fill_database(db, budget, fs::path(".local/share/goose/sessions/sessions.db"), sink, [&](Totals& totals) {
        const std::int64_t start = session_start(rng);
        const std::string id = timestamp_text(start).substr(0, 10) + "_" + std::to_string(++serial);
        std::int64_t time = start;
        Context context;
        std::uint64_t input = 0;
        std::uint64_t output = 0;
        const std::uint64_t turns = rng.spread(2, 200);
        for (std::uint64_t turn = 0; turn < turns; ++turn) {
            // Even turns are user prose; odd turns are assistant text drawn from the code pool.
            const std::string_view text = turn % 2 == 0 ? pools.prose.slice(rng, user_text_length(rng))
                                                        : pools.code.slice(rng, tool_output_length(rng));
            context.grow(rng, text.size());
            time += static_cast<std::int64_t>(rng.between(1000, 90'000));
            // Only assistant turns add to the totals: input gains the whole running prompt each
            // time, output a random count.
            if (turn % 2 == 1) {
                input += context.prompt;
                output += rng.spread(20, 4000);
            }
            // created_timestamp is whole seconds, the milliseconds divided and truncated.
            db.insert(message_insert, id, turn % 2 == 0 ? "user" : "assistant",
                      "[{\"type\":\"text\",\"text\":\"" + std::string(text) + "\"}]", time / 1000);
        }
        const std::string model = "{\"model_name\":\"" + std::string(models.pick(rng)) + "\",\"context_limit\":200000}";
        // Older sessions carry only the plain counts; times in the forms Goose wrote.
        const bool accumulated = rng.chance(700);
        const std::string created = timestamp_text(start).substr(0, 19);
        std::string updated = timestamp_text(time).substr(0, 19);
        // Index 10 is the T between date and time, so created reads 2025-06-01T12:00:00 and
        // updated 2025-06-01 12:00:00.
        updated[10] = ' ';
        // When accumulated is false the accumulated columns hold zero; the provider is anthropic
        // or an empty string.
        db.insert(session_insert, id, created, updated, input + output, input, output, accumulated ? input + output : 0,
                  accumulated ? input : 0, accumulated ? output : 0,
                  rng.chance(500) ? std::string_view("anthropic") : std::string_view(""), model);
        // Each session counts as one record and one usage record; its messages are not counted.
        ++totals.records;
        ++totals.usage_records;
    });
}

}  // namespace vela_bench::corpus
