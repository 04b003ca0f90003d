/*
 * Builds a synthetic ZCode SQLite database in memory and hands it to fill_database, together with
 * its path under the home and the sink. Each run of the lambda writes one session row and then a
 * spread of 2 to 200 calls. Each call writes an assistant message row and a model_usage row
 * stamped with the same time. The session's model and provider stay fixed across its calls. The
 * returned totals count every call as a record, and only completed calls as usage records.
 */
#include "generators.hpp"

#include "database.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kZCodeKnown[] = {"glm-4.6", "glm-4.6", "GLM-4.5-Air", "glm-4.5"};
constexpr std::string_view kZCodeUnknown[] = {"glm-5-preview", "claude-sonnet-4-5"};
constexpr std::string_view kZCodeProviders[] = {"zai-coding-plan", "zai", "builtin:zai-coding-plan", "anthropic"};

}  // namespace

// ZCode: ~/.zcode/cli/db/db.sqlite; one "model_usage" row per model call, the
// conversation in "message".
Totals make_zcode(std::uint64_t budget, Shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    MemoryDatabase db({kZCodeSchema, kZCodeMessageSchema});
    sqlite3_stmt* session_insert = db.prepare("INSERT INTO session VALUES (?1, ?2, ?3, 2, ?4)");
    sqlite3_stmt* usage_insert =
        db.prepare("INSERT INTO model_usage VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    sqlite3_stmt* message_insert = db.prepare("INSERT INTO message VALUES (?1, ?2, ?3, ?4, ?5)");
    const ModelMix models{kZCodeKnown, kZCodeUnknown, 125};
    return fill_database(db, budget, fs::path(".zcode/cli/db/db.sqlite"), sink, [&](Totals& totals) {
        const std::string session = uuid(rng);
        std::int64_t time = session_start(rng);
        // The session row is written before any call, and its fourth column is always the literal
        // 2.
        db.insert(session_insert, session, "/work/" + std::string(pools.prose.slice(rng, 12)),
                  pools.prose.slice(rng, 60), time);
        const std::string_view model = models.pick(rng);
        const std::string_view provider = rng.pick(kZCodeProviders);
        Context context;
        const std::uint64_t calls = rng.spread(2, 200);
        for (std::uint64_t call = 0; call < calls; ++call) {
            const std::string_view text = pools.code.slice(rng, tool_output_length(rng));
            // The context is grown by this call's text before context.prompt is read below, so
            // each usage row's prompt includes the message just inserted.
            context.grow(rng, text.size());
            time += static_cast<std::int64_t>(rng.between(1000, 90'000));
            db.insert(message_insert, uuid(rng), session, "assistant", text, time);
            const std::uint64_t output = rng.spread(20, 4000);
            // Multiplying before the integer division keeps the precision, e.g. a prompt of 10000
            // with a draw of 80 gives 8000 cached.
            const std::uint64_t cached = context.prompt * rng.between(50, 95) / 100;
            // When rng.chance(30) is true the call is stored with status "failed" and is left out
            // of usage_records.
            const bool completed = !rng.chance(30);
            db.insert(usage_insert, uuid(rng), session, provider, model, completed ? "completed" : "failed", time,
                      time + static_cast<std::int64_t>(rng.between(500, 60'000)), context.prompt, output,
                      rng.below(2000), cached, context.prompt + output);
            ++totals.records;
            if (completed) ++totals.usage_records;
        }
    });
}

}  // namespace vela_bench::corpus
