// OpenClaw: ~/.openclaw/agents/<agent>/sessions/<uuid>.jsonl, event trees
// (event_tree.hpp), some archived as reset or deleted, and one database per agent
// holding half the sessions again.

#include "generators.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "event_tree.hpp"
#include "fixture_schemas.hpp"

namespace vela_bench::corpus {

namespace {

// An OpenClaw agent database: the "transcript_events" table holding, row by
// row, the same events as some of the agent's session logs; events above 4 KiB
// are kept zstd-compressed in "event_zstd", as newer agents do. Built in a
// temporary file, handed out as bytes.
class AgentDatabaseWriter {
public:
    explicit AgentDatabaseWriter(std::string_view agent)
        : path_(fs::temp_directory_path() /
                ("vela-corpus-" + std::to_string(::getpid()) + "-" + std::string(agent) + ".sqlite")) {
        fs::remove(path_);
        if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) fail("open");
        // The fault fixtures' table, and the column newer agents added to it.
        exec(std::string(kOpenClawSchema).c_str());
        exec("ALTER TABLE transcript_events ADD COLUMN event_zstd BLOB; BEGIN;");
        if (sqlite3_prepare_v2(db_, "INSERT INTO transcript_events VALUES (?1, ?2, ?3, ?4, ?5)", -1, &insert_,
                               nullptr) != SQLITE_OK) {
            fail("prepare");
        }
    }
    ~AgentDatabaseWriter() {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
        fs::remove(path_);
    }
    AgentDatabaseWriter(const AgentDatabaseWriter&) = delete;
    AgentDatabaseWriter& operator=(const AgentDatabaseWriter&) = delete;

    // One row per line of the session's log.
    void add(std::string_view session, std::string_view log, std::int64_t created_ms) {
        std::int64_t seq = 0;
        while (!log.empty()) {
            const std::size_t end = log.find('\n');
            const std::string_view line = log.substr(0, end);
            log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
            sqlite3_reset(insert_);
            sqlite3_bind_text(insert_, 1, session.data(), static_cast<int>(session.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert_, 2, ++seq);
            sqlite3_bind_int64(insert_, 4, created_ms + seq);
            if (line.size() > 4096) {
                const std::string frame = zstd_frame(line);
                sqlite3_bind_null(insert_, 3);
                sqlite3_bind_blob(insert_, 5, frame.data(), static_cast<int>(frame.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_text(insert_, 3, line.data(), static_cast<int>(line.size()), SQLITE_TRANSIENT);
                sqlite3_bind_null(insert_, 5);
            }
            if (sqlite3_step(insert_) != SQLITE_DONE) fail("insert");
        }
    }

    // The finished database file.
    std::string finish() {
        exec("COMMIT;");
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        sqlite3_close(db_);
        db_ = nullptr;
        std::ifstream file(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    [[noreturn]] void fail(std::string_view what) {
        std::fprintf(stderr, "corpus: agent database %s: %.*s\n", path_.c_str(), static_cast<int>(what.size()),
                     what.data());
        std::exit(1);
    }

    fs::path path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

}  // namespace

Totals make_openclaw(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    static constexpr std::string_view kAgents[] = {"main", "main", "main", "research", "ops"};
    const ModelMix models{kTreeKnown, kTreeUnknown, 125};
    std::map<std::string, std::unique_ptr<AgentDatabaseWriter>> databases;
    Totals totals;
    while (totals.bytes < budget) {
        const std::string_view agent = rng.pick(kAgents);
        const std::int64_t start = session_start(rng);
        EventTreeSession session(rng, pools, start, models.pick(rng));
        std::string bytes;
        session.header(bytes, "/home/dev/workspace");
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes, shape);
        session.write(bytes, target, totals, nullptr);
        // Sessions the user reset or deleted stay on disk as archives.
        std::string name = session.id() + ".jsonl";
        const auto fate = rng.below(10);
        if (fate == 0) name += ".reset." + pi_file_time(start);
        if (fate == 1) name += ".deleted." + pi_file_time(start);
        sink(fs::path(".openclaw") / "agents" / agent / "sessions" / name, bytes);
        ++totals.files;
        totals.bytes += bytes.size();
        // Half the sessions are also in the agent's database (the reader keeps one copy).
        if (rng.chance(500)) {
            auto& database = databases[std::string(agent)];
            if (!database) database = std::make_unique<AgentDatabaseWriter>(agent);
            database->add(session.id(), bytes, start);
        }
    }
    for (auto& [agent, database] : databases) {
        const std::string bytes = database->finish();
        sink(fs::path(".openclaw") / "agents" / agent / "agent" / "openclaw-agent.sqlite", bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

}  // namespace vela_bench::corpus
