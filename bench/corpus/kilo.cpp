/*
 * Generates Kilo's kilo.db: an in-memory database with session, message and part tables, filled
 * one session per callback through fill_database. Each callback inserts the session row first,
 * then for every turn a user message and an assistant message, each as a JSON document in message
 * with its text in a matching part row. Assistant documents carry the model, provider and token
 * counts, computed from a Context that grows with every message's text.
 */
#include "generators.hpp"

#include "database.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kKiloKnown[] = {"claude-sonnet-4-5", "claude-sonnet-4-5", "gpt-5",
                                           "gemini-2.5-pro",    "claude-haiku-4-5",  "grok-code-fast-1"};
constexpr std::string_view kKiloUnknown[] = {"kilo-auto", "kilo-house-large"};
constexpr std::string_view kKiloProviders[] = {"anthropic", "kilo", "openrouter", "open-router", "google"};

}  // namespace

// Kilo: ~/.local/share/kilo/kilo.db; the "message" table holds one JSON
// document per message, the "part" table their text.
Totals make_kilo(std::uint64_t budget, Shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    MemoryDatabase db({kKiloSchema, kKiloPartSchema});
    // ?3 appears twice, so one time fills two columns; the session row keeps its start time even
    // as the messages move the clock.
    sqlite3_stmt* session_insert = db.prepare("INSERT INTO session VALUES (?1, ?2, ?3, ?3)");
    // Here too the message time fills two columns.
    sqlite3_stmt* message_insert = db.prepare("INSERT INTO message VALUES (?1, ?2, ?3, ?3, ?4)");
    sqlite3_stmt* part_insert = db.prepare("INSERT INTO part VALUES (?1, ?2, ?3, ?4, ?5)");
    const ModelMix models{kKiloKnown, kKiloUnknown, 125};
    std::string data;
    return fill_database(db, budget, fs::path(".local/share/kilo/kilo.db"), sink, [&](Totals& totals) {
        const std::string session = "ses_" + uuid(rng);
        std::int64_t time = session_start(rng);
        db.insert(session_insert, session, pools.prose.slice(rng, 60), time);
        const std::string_view model = models.pick(rng);
        const std::string_view provider = rng.pick(kKiloProviders);
        Context context;
        const std::uint64_t turns = rng.spread(2, 200);
        for (std::uint64_t turn = 0; turn < turns; ++turn) {
            // Each turn writes the user message, then the assistant one, whose text comes from the
            // code pool.
            for (const bool assistant : {false, true}) {
                const std::string id = "msg_" + uuid(rng);
                time += static_cast<std::int64_t>(rng.between(1000, 90'000));
                const std::string_view text = assistant ? pools.code.slice(rng, tool_output_length(rng))
                                                        : pools.prose.slice(rng, user_text_length(rng));
                context.grow(rng, text.size());
                data = "{\"id\":\"" + id + "\",\"session_id\":\"" + session + "\",\"role\":\"" +
                       (assistant ? "assistant" : "user") + "\",\"time\":{\"created\":" + std::to_string(time) + "}";
                if (assistant) {
                    const std::uint64_t output = rng.spread(20, 4000);
                    // input is the uncached rest: a prompt of 10000 with 70 percent cached gives a
                    // cache read of 7000 and input of 3000.
                    const std::uint64_t cached = context.prompt * rng.between(50, 95) / 100;
                    data += ",\"modelID\":\"" + std::string(model) + "\",\"providerID\":\"" + std::string(provider) +
                            "\",\"tokens\":{\"input\":" + std::to_string(context.prompt - cached) +
                            ",\"output\":" + std::to_string(output) +
                            ",\"reasoning\":0,\"cache\":{\"read\":" + std::to_string(cached) +
                            ",\"write\":" + std::to_string(rng.below(2000)) + "}}";
                    // cost is 0. followed by a number from rng.between(1000, 99999), e.g. 4321
                    // gives 0.4321.
                    if (rng.chance(300)) data += ",\"cost\":0." + std::to_string(rng.between(1000, 99999));
                    ++totals.usage_records;
                }
                data += "}";
                db.insert(message_insert, id, session, time, data);
                // The part row links to the message by id and session and holds the text, which
                // the message document leaves out.
                db.insert(part_insert, "prt_" + uuid(rng), id, session, time,
                          "{\"type\":\"text\",\"text\":\"" + std::string(text) + "\"}");
                // records counts messages only, not parts or session rows.
                ++totals.records;
            }
        }
    });
}

}  // namespace vela_bench::corpus
