/*
 * Generates OpenCode history in two layouts. First come one-file-per-message JSON files until
 * their bytes reach a two-hundredth of the budget. Then an SQLite database takes the rest. Both
 * layouts come from opencode_session, which produces user, assistant and tool messages and passes
 * each to a store callback. The file store writes one file per message. The database store adds a
 * session row on a session's first message and a message row for every message. The file totals
 * are kept apart and added to the database totals at the end.
 */
#include "generators.hpp"

#include "database.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kOpenCodeKnown[] = {"claude-sonnet-4-5", "claude-sonnet-4-5", "claude-sonnet-4.5", "gpt-5",
                                               "gpt-5-codex",       "gemini-2.5-pro",    "claude-opus-4-1",   "k2p6"};
constexpr std::string_view kOpenCodeUnknown[] = {"big-pickle", "qwen3-coder:30b", "opencode-zen-preview"};
// The provider is drawn separately from the model, so any model can be paired with any provider.
constexpr std::string_view kOpenCodeProviders[] = {"anthropic", "anthropic",  "github-copilot", "openai",
                                                   "opencode",  "openrouter", "google"};

// One OpenCode session: messages as the agent stores them, each handed to `store`
// as (id, role, time, JSON document); `own_ids` puts the message's and the
// session's ids in the document, as the older one-file-per-message storage does.
template <class Store>
void opencode_session(Rng& rng, const Pools& pools, const ModelMix& models, bool own_ids, Totals& totals,
                      Store&& store) {
    const std::string session = "ses_" + uuid(rng);
    std::int64_t time = session_start(rng);
    const std::string_view model = models.pick(rng);
    const std::string_view provider = rng.pick(kOpenCodeProviders);
    Context context;
    std::string data;
    // Every turn emits exactly three messages, in the order user, assistant, tool. The clock moves
    // forward by 500 to 90'000 ms before each one.
    const std::uint64_t turns = rng.spread(1, 150);
    for (std::uint64_t turn = 0; turn < turns; ++turn) {
        for (const std::string_view role : {"user", "assistant", "tool"}) {
            const std::string id = "msg_" + uuid(rng);
            time += static_cast<std::int64_t>(rng.between(500, 90'000));
            // One buffer is reused for every message and rebuilt from scratch here.
            data = "{";
            if (own_ids) data += "\"id\":\"" + id + "\",\"sessionID\":\"" + session + "\",";
            data += "\"role\":\"" + std::string(role) + "\",\"time\":{\"created\":" + std::to_string(time);
            // Only assistant messages carry tokens. "input" is the uncached part of the prompt and
            // "cache.read" the cached part, taken at 50–95 percent. For example, a prompt of 20000
            // with a draw of 80 gives read 16000 and input 4000. The "completed" time is created
            // plus 500–60'000 ms and never moves `time`. A nonzero cost is "0.0" followed by the
            // drawn digits, so 4321 gives 0.04321.
            if (role == "assistant") {
                const std::uint64_t output = rng.spread(20, 4000);
                const std::uint64_t reasoning = rng.chance(300) ? rng.spread(50, 3000) : 0;
                const std::uint64_t cached = context.prompt * rng.between(50, 95) / 100;
                const std::uint64_t written = rng.below(2000);
                data += ",\"completed\":" + std::to_string(time + static_cast<std::int64_t>(rng.between(500, 60'000))) +
                        "},\"modelID\":\"" + std::string(model) + "\",\"providerID\":\"" + std::string(provider) +
                        "\",\"mode\":\"build\",\"path\":{\"cwd\":\"/home/dev/app\",\"root\":\"/home/dev/app\"}" +
                        ",\"tokens\":{\"input\":" + std::to_string(context.prompt - cached) +
                        ",\"output\":" + std::to_string(output) + ",\"reasoning\":" + std::to_string(reasoning) +
                        ",\"cache\":{\"read\":" + std::to_string(cached) + ",\"write\":" + std::to_string(written) +
                        "}},\"cost\":" + (rng.chance(400) ? "0" : "0.0" + std::to_string(rng.between(100, 99999))) +
                        "}";
                ++totals.usage_records;
            } else {
                // The newer layout keeps the text in the message; the older one in part files it never reads.
                const std::string_view text = role == "user" ? pools.prose.slice(rng, user_text_length(rng))
                                                             : pools.code.slice(rng, tool_output_length(rng));
                // The prompt grows only with user and tool text, so each assistant message counts
                // the messages before it.
                context.grow(rng, text.size());
                data += "}";
                // Only the database layout (own_ids false) stores the text in the document. The
                // per-message files omit it.
                if (!own_ids) data += ",\"content\":\"" + std::string(text) + "\"";
                data += "}";
            }
            // The callback receives a reference to the buffer that the next message overwrites.
            store(session, id, role, time, data);
            // `records` counts all three roles, while usage_records counts only assistants.
            ++totals.records;
        }
    }
}

}  // namespace

// OpenCode: ~/.local/share/opencode/opencode.db in the newer layout, one
// "session_message" row per message (the reader reads the assistant rows), and
// the older storage the agent kept before it, one JSON file per message under
// storage/message/<session>/<message>.json: a two-hundredth of the bytes.
Totals make_opencode(std::uint64_t budget, Shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    const ModelMix models{kOpenCodeKnown, kOpenCodeUnknown, 125};
    const fs::path root = fs::path(".local") / "share" / "opencode";
    Totals files;
    // Sessions are whole, so the file phase can pass budget/200 by up to one session. With a 200
    // MB budget it stops once about 1 MB is written.
    while (files.bytes < budget / 200) {
        opencode_session(rng, pools, models, true, files,
                         [&](const std::string& session, const std::string& id, std::string_view, std::int64_t,
                             const std::string& data) {
                             sink(root / "storage" / "message" / session / (id + ".json"), data);
                             ++files.files;
                             files.bytes += data.size();
                         });
    }

    MemoryDatabase db({kOpenCodeSchema});
    // ?3 fills both session timestamps and ?4 both message timestamps, so each row's two times are
    // equal.
    sqlite3_stmt* session_insert = db.prepare("INSERT INTO session VALUES (?1, ?2, ?3, ?3)");
    sqlite3_stmt* message_insert = db.prepare("INSERT INTO session_message VALUES (?1, ?2, ?3, ?4, ?4, ?5)");
    // Messages arrive one session at a time, so a change of session id marks a new session's first
    // message. Its time and a 60-character prose title go into the session row.
    std::string last_session;
    Totals totals =
        fill_database(db, budget - std::min(budget, files.bytes), root / "opencode.db", sink, [&](Totals& database) {
            opencode_session(rng, pools, models, false, database,
                             [&](const std::string& session, const std::string& id, std::string_view role,
                                 std::int64_t time, const std::string& data) {
                                 if (session != last_session) {
                                     db.insert(session_insert, session, pools.prose.slice(rng, 60), time);
                                     last_session = session;
                                 }
                                 db.insert(message_insert, id, session, role, time, data);
                             });
        });
    // The file phase's counts were kept in `files`; they are merged here so the caller sees both
    // layouts.
    totals.files += files.files;
    totals.bytes += files.bytes;
    totals.records += files.records;
    totals.usage_records += files.usage_records;
    return totals;
}

}  // namespace vela_bench::corpus
