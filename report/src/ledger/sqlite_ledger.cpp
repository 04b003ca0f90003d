#include "sqlite_ledger.hpp"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <thread>
#include <unordered_map>

namespace vela_report {

namespace {

// Each step takes the schema from version i to i + 1, run in the transaction
// that sets the new version. A later version appends a step; none is changed.
constexpr std::array<const char*, kLedgerSchemaVersion> kMigrations = {
    // 1: the events, keyed by id (the digests kept as 32 bytes, see bind_digest),
    // and the range of their times.
    "CREATE TABLE events ("
    " id BLOB PRIMARY KEY NOT NULL,"
    " at_ms INTEGER NOT NULL,"
    " tool TEXT NOT NULL,"
    " model TEXT,"
    " session BLOB NOT NULL,"
    " input INTEGER NOT NULL,"
    " output INTEGER NOT NULL,"
    " cache_read INTEGER NOT NULL,"
    " cache_write INTEGER NOT NULL,"
    " reasoning INTEGER NOT NULL,"
    " cost_micros INTEGER,"
    " machine TEXT NOT NULL,"
    " first_seen_ms INTEGER NOT NULL,"
    " last_seen_ms INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE time_range (first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL);",
};

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }
    sqlite3_stmt** out() { return &stmt_; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An empty view may have no data pointer, which SQLite would take for NULL.
int bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
    return sqlite3_bind_text(stmt, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
}

// The reader's digests are 64 lowercase hex digits: kept as their 32 bytes,
// which halves the ledger. Any other text is kept as it is.
int bind_digest(sqlite3_stmt* stmt, int index, std::string_view text) {
    std::array<unsigned char, 32> bytes{};
    bool packed = text.size() == 64;
    for (std::size_t i = 0; packed && i < 32; ++i) {
        const int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
        packed = high >= 0 && low >= 0;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    if (packed) return sqlite3_bind_blob(stmt, index, bytes.data(), 32, SQLITE_TRANSIENT);
    return bind_text(stmt, index, text);
}

std::string column_digest(sqlite3_stmt* stmt, int column) {
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    if (sqlite3_column_type(stmt, column) != SQLITE_BLOB) return std::string(reinterpret_cast<const char*>(data), size);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < size; ++i) {
        text.push_back(kHex[data[i] >> 4]);
        text.push_back(kHex[data[i] & 15]);
    }
    return text;
}

std::string column_text(sqlite3_stmt* stmt, int column) {
    const auto* data = sqlite3_column_text(stmt, column);
    return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data));
}

// How long a recording waits for another one to finish with the ledger.
constexpr std::chrono::milliseconds kBusyTimeout{60'000};

class SqliteLedger final : public Ledger {
public:
    SqliteLedger(sqlite3* db, std::string name) : db_(db), name_(std::move(name)) {}
    ~SqliteLedger() override { sqlite3_close(db_); }

    const std::string& name() const override { return name_; }

    std::expected<void, std::string> open() {
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, static_cast<int>(kBusyTimeout.count()));
        // Reading the version reads the header: a file that is not a database,
        // or is shorter than its header says, fails here before anything is written.
        auto version = user_version();
        if (!version) return std::unexpected(version.error());
        if (*version > kLedgerSchemaVersion) return newer(*version);
        if (*version < kLedgerSchemaVersion) {
            if (*version == 0) {
                // Tables without a version are another program's, unless another
                // report made the ledger between the two reads.
                auto tables = count("SELECT count(*) FROM sqlite_schema");
                if (!tables) return std::unexpected(tables.error());
                if (*tables != 0) {
                    version = user_version();
                    if (!version) return std::unexpected(version.error());
                    if (*version == 0) return std::unexpected(name_ + " is not a usage ledger (it holds other tables)");
                } else if (auto wal = use_wal(); !wal) {
                    return wal;
                }
            }
            if (auto migrated = migrate(); !migrated) return migrated;
        }
        // A recording's pages stay in memory until it commits: with SQLite's
        // 2 MiB default they spilled, and recording 56,000 events took 0.8 s of
        // CPU instead of 0.45 s.
        if (auto cache = exec("PRAGMA cache_size=-32768"); !cache) return cache;
        return exec("PRAGMA synchronous=NORMAL");
    }

    std::expected<RecordCounts, std::string> record(const ReaderOutput& run, std::string_view machine,
                                                    std::int64_t now_ms) override {
        if (auto begun = exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
        auto counts = record_in_transaction(run, machine, now_ms);
        if (counts) {
            if (auto committed = exec("COMMIT"); !committed) counts = std::unexpected(committed.error());
        }
        if (!counts) exec("ROLLBACK");
        return counts;
    }

    std::expected<std::optional<TimeRange>, std::string> time_range() override {
        Statement stmt;
        if (auto ok = prepare("SELECT first_ms, last_ms FROM time_range", stmt); !ok)
            return std::unexpected(ok.error());
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) return std::nullopt;
        if (rc != SQLITE_ROW) return failure();
        return TimeRange{sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1)};
    }

    std::expected<std::vector<GroupRow>, std::string> totals(const LedgerQuery& query) override;

private:
    std::expected<RecordCounts, std::string> record_in_transaction(const ReaderOutput& run, std::string_view machine,
                                                                   std::int64_t now_ms);

    std::string failure_text() const { return name_ + ": " + sqlite3_errmsg(db_); }
    std::unexpected<std::string> failure() const { return std::unexpected(failure_text()); }

    std::unexpected<std::string> newer(std::int64_t version) const {
        return std::unexpected(name_ + " was written by a newer vela_usage_report (ledger version " +
                               std::to_string(version) + ", this one knows up to " +
                               std::to_string(kLedgerSchemaVersion) + "); it is left as it is");
    }

    // The journal mode stays with the file: set once, outside a transaction,
    // before the first tables. Two reports making the same new ledger both set
    // it, and SQLite refuses one of them at once rather than let both wait for
    // each other: that one tries again until the other is done.
    std::expected<void, std::string> use_wal() {
        const auto give_up = std::chrono::steady_clock::now() + kBusyTimeout;
        while (true) {
            const int result = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            if (result == SQLITE_OK) return {};
            if ((result & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= give_up) return failure();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::expected<void, std::string> exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return failure();
        return {};
    }

    std::expected<void, std::string> prepare(const std::string& sql, Statement& stmt) {
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), stmt.out(), nullptr) != SQLITE_OK) {
            return failure();
        }
        return {};
    }

    std::expected<std::int64_t, std::string> count(const char* sql) {
        Statement stmt;
        if (auto ok = prepare(sql, stmt); !ok) return std::unexpected(ok.error());
        if (sqlite3_step(stmt.get()) != SQLITE_ROW) return failure();
        return sqlite3_column_int64(stmt.get(), 0);
    }

    std::expected<std::int64_t, std::string> user_version() {
        auto version = count("PRAGMA user_version");
        if (version) return version;
        const std::string why = sqlite3_errmsg(db_);
        if ((sqlite3_extended_errcode(db_) & 0xff) == SQLITE_CORRUPT) {
            return std::unexpected(name_ + " is damaged (" + why + "); it is left as it is");
        }
        return std::unexpected(name_ + " is not a usage ledger (" + why + ")");
    }

    // Another process may migrate at the same time: the version is read again
    // once this one holds the write lock.
    std::expected<void, std::string> migrate() {
        if (auto begun = exec("BEGIN IMMEDIATE"); !begun) return begun;
        auto done = [&]() -> std::expected<void, std::string> {
            auto version = user_version();
            if (!version) return std::unexpected(version.error());
            if (*version > kLedgerSchemaVersion) return newer(*version);
            for (auto step = *version; step < kLedgerSchemaVersion; ++step) {
                if (auto ok = exec(kMigrations[static_cast<std::size_t>(step)]); !ok) return ok;
            }
            const std::string set = "PRAGMA user_version=" + std::to_string(kLedgerSchemaVersion);
            if (auto ok = exec(set.c_str()); !ok) return ok;
            return exec("COMMIT");
        }();
        if (!done) exec("ROLLBACK");
        return done;
    }

    sqlite3* db_;
    std::string name_;
};

std::expected<RecordCounts, std::string> SqliteLedger::record_in_transaction(const ReaderOutput& run,
                                                                             std::string_view machine,
                                                                             std::int64_t now_ms) {
    Statement find, insert, replace, seen, range;
    for (auto [sql, stmt] : {
             std::pair{"SELECT at_ms, tool, model, session, input, output, cache_read, cache_write, reasoning,"
                       " cost_micros, machine FROM events WHERE id = ?1",
                       &find},
             std::pair{"INSERT INTO events (id, at_ms, tool, model, session, input, output, cache_read,"
                       " cache_write, reasoning, cost_micros, machine, first_seen_ms, last_seen_ms)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13)",
                       &insert},
             std::pair{"UPDATE events SET at_ms = ?2, tool = ?3, model = ?4, session = ?5, input = ?6,"
                       " output = ?7, cache_read = ?8, cache_write = ?9, reasoning = ?10, cost_micros = ?11,"
                       " machine = ?12, last_seen_ms = ?13 WHERE id = ?1",
                       &replace},
             std::pair{"UPDATE events SET last_seen_ms = ?13 WHERE id = ?1", &seen},
         }) {
        if (auto ok = prepare(sql, *stmt); !ok) return std::unexpected(ok.error());
    }

    const std::set<std::string_view> failed = failed_tools(run);
    RecordCounts counts;
    std::optional<TimeRange> times;
    for (const Event& event : run.events) {
        if (failed.contains(event.tool)) continue;
        sqlite3_reset(find.get());
        bind_digest(find.get(), 1, event.id);
        int rc = sqlite3_step(find.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failure();
        sqlite3_stmt* write = insert.get();
        if (rc == SQLITE_ROW) {
            sqlite3_stmt* s = find.get();
            const bool same =
                sqlite3_column_int64(s, 0) == event.at_ms && column_text(s, 1) == event.tool &&
                (sqlite3_column_type(s, 2) == SQLITE_NULL ? event.model.empty() : column_text(s, 2) == event.model) &&
                column_digest(s, 3) == event.session &&
                static_cast<std::uint64_t>(sqlite3_column_int64(s, 4)) == event.input &&
                static_cast<std::uint64_t>(sqlite3_column_int64(s, 5)) == event.output &&
                static_cast<std::uint64_t>(sqlite3_column_int64(s, 6)) == event.cache_read &&
                static_cast<std::uint64_t>(sqlite3_column_int64(s, 7)) == event.cache_write &&
                static_cast<std::uint64_t>(sqlite3_column_int64(s, 8)) == event.reasoning &&
                (sqlite3_column_type(s, 9) == SQLITE_NULL ? !event.cost_micros
                                                          : event.cost_micros == sqlite3_column_int64(s, 9)) &&
                column_text(s, 10) == machine;
            write = same ? seen.get() : replace.get();
            ++(same ? counts.unchanged : counts.replaced);
        } else {
            ++counts.added;
        }
        sqlite3_reset(write);
        sqlite3_clear_bindings(write);
        bind_digest(write, 1, event.id);
        if (write != seen.get()) {
            sqlite3_bind_int64(write, 2, event.at_ms);
            bind_text(write, 3, event.tool);
            if (!event.model.empty()) bind_text(write, 4, event.model);
            bind_digest(write, 5, event.session);
            const std::uint64_t values[] = {event.input, event.output, event.cache_read, event.cache_write,
                                            event.reasoning};
            for (int i = 0; i < 5; ++i) sqlite3_bind_int64(write, 6 + i, static_cast<sqlite3_int64>(values[i]));
            if (event.cost_micros) sqlite3_bind_int64(write, 11, *event.cost_micros);
            bind_text(write, 12, machine);
        }
        sqlite3_bind_int64(write, 13, now_ms);
        if (sqlite3_step(write) != SQLITE_DONE) return failure();
        if (!times) times = TimeRange{event.at_ms, event.at_ms};
        times->first_ms = std::min(times->first_ms, event.at_ms);
        times->last_ms = std::max(times->last_ms, event.at_ms);
    }
    if (times) {
        auto held = time_range();
        if (!held) return std::unexpected(held.error());
        if (*held) {
            times->first_ms = std::min(times->first_ms, (*held)->first_ms);
            times->last_ms = std::max(times->last_ms, (*held)->last_ms);
        }
        if (auto ok = prepare("DELETE FROM time_range", range); !ok) return std::unexpected(ok.error());
        if (sqlite3_step(range.get()) != SQLITE_DONE) return failure();
        Statement put;
        if (auto ok = prepare("INSERT INTO time_range (first_ms, last_ms) VALUES (?1, ?2)", put); !ok) {
            return std::unexpected(ok.error());
        }
        sqlite3_bind_int64(put.get(), 1, times->first_ms);
        sqlite3_bind_int64(put.get(), 2, times->last_ms);
        if (sqlite3_step(put.get()) != SQLITE_DONE) return failure();
    }
    return counts;
}

std::expected<std::vector<GroupRow>, std::string> SqliteLedger::totals(const LedgerQuery& query) {
    // The store sums while it steps through the rows that pass the filters:
    // SQLite's GROUP BY sorts every row first, which took 1.2 s of CPU for a
    // million events by day and tool, against 0.3 s for the scan alone.
    // Columns not grouped by are not read (NULL in their place).
    auto column = [&](GroupKey bit, const char* name) { return std::string(query.group_by & bit ? name : "NULL"); };
    std::string sql = "SELECT at_ms, " + column(kByTool, "tool") + ", " + column(kByModel, "model") + ", " +
                      column(kBySession, "session") + ", " + column(kByMachine, "machine") +
                      ", input, output, cache_read, cache_write, reasoning, cost_micros FROM events";
    std::string where;
    if (query.machine) where += " AND machine = ?";
    if (!query.tools.empty()) {
        where += " AND tool IN (?";
        for (std::size_t i = 1; i < query.tools.size(); ++i) where += ", ?";
        where += ")";
    }
    if (!where.empty()) sql += " WHERE" + where.substr(4);
    Statement stmt;
    if (auto ok = prepare(sql, stmt); !ok) return std::unexpected(ok.error());
    int index = 0;
    if (query.machine) bind_text(stmt.get(), ++index, *query.machine);
    for (const std::string& tool : query.tools) bind_text(stmt.get(), ++index, tool);

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    // Groups by key, their sums apart from their names: what each event touches
    // stays small enough for the cache (a million events by day and tool, on a
    // busy machine: 0.55-0.8 s of CPU with whole rows in the map, 0.48-0.7 s so).
    struct Sums {
        Totals totals;
        std::int64_t first_ms;
        std::int64_t last_ms;
    };
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> group_of;
    std::vector<GroupRow> rows;
    std::vector<Sums> sums;
    std::string key;  // the grouped columns' bytes, each ended by a zero byte
    auto key_part = [&](sqlite3_stmt* s, int column) {
        key.append(static_cast<const char*>(sqlite3_column_blob(s, column)),
                   static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
        key.push_back('\0');
    };
    const bool need_day = (query.group_by & kByDay) || query.since_day || query.until_day;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        const std::int64_t at_ms = sqlite3_column_int64(s, 0);
        const std::int64_t day = need_day ? zone_day(at_ms, query.zone) : 0;
        if ((query.since_day && day < *query.since_day) || (query.until_day && day > *query.until_day)) continue;
        key.clear();
        if (query.group_by & kByDay) key.append(reinterpret_cast<const char*>(&day), sizeof day);
        static constexpr GroupKey kColumns[] = {kByTool, kByModel, kBySession, kByMachine};
        for (int i = 0; i < 4; ++i) {
            if (query.group_by & kColumns[i]) key_part(s, 1 + i);
        }
        auto found = group_of.find(std::string_view(key));
        if (found == group_of.end()) {
            GroupRow row;
            if (query.group_by & kByDay) row.day = day;
            if (query.group_by & kByTool) row.tool = column_text(s, 1);
            if (query.group_by & kByModel) row.model = column_text(s, 2);
            if (query.group_by & kBySession) row.session = column_digest(s, 3);
            if (query.group_by & kByMachine) row.machine = column_text(s, 4);
            rows.push_back(std::move(row));
            sums.push_back({.first_ms = at_ms, .last_ms = at_ms});
            found = group_of.emplace(key, rows.size() - 1).first;
        }
        Sums& group = sums[found->second];
        group.first_ms = std::min(group.first_ms, at_ms);
        group.last_ms = std::max(group.last_ms, at_ms);
        Event event{.input = static_cast<std::uint64_t>(sqlite3_column_int64(s, 5)),
                    .output = static_cast<std::uint64_t>(sqlite3_column_int64(s, 6)),
                    .cache_read = static_cast<std::uint64_t>(sqlite3_column_int64(s, 7)),
                    .cache_write = static_cast<std::uint64_t>(sqlite3_column_int64(s, 8)),
                    .reasoning = static_cast<std::uint64_t>(sqlite3_column_int64(s, 9))};
        if (sqlite3_column_type(s, 10) != SQLITE_NULL) event.cost_micros = sqlite3_column_int64(s, 10);
        group.totals.add(event);
    }
    if (rc != SQLITE_DONE) return failure();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].totals = sums[i].totals;
        rows[i].first_ms = sums[i].first_ms;
        rows[i].last_ms = sums[i].last_ms;
    }
    return rows;
}

}  // namespace

LedgerResult open_sqlite_ledger(const std::string& path) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto ledger = std::make_unique<SqliteLedger>(db, path);
    if (rc != SQLITE_OK) {
        return std::unexpected("cannot open the ledger " + path + ": " + sqlite3_errstr(rc) +
                               " (use --no-ledger to report without the ledger)");
    }
    if (auto opened = ledger->open(); !opened) return std::unexpected(opened.error());
    return ledger;
}

}  // namespace vela_report
