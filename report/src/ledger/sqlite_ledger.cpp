/*
 * Answers ledger queries from an SQLite file held in a sqlite_store::File, and hands recording to
 * sqlite_store::begin_recording. A file that is not made yet (db() is null) reads as an empty
 * ledger. time_range reads the stored range row. totals_each scans the filtered events once and
 * sums them into every requested grouping in memory. totals is totals_each with a single grouping.
 * open_sqlite_ledger opens the file and wraps it.
 */
#include "sqlite_ledger.hpp"

#include <sqlite3.h>

#include <span>
#include <unordered_map>

#include "sqlite_recording.hpp"
#include "sqlite_store.hpp"

namespace vela_report {

namespace {

using sqlite_store::bind_text;
using sqlite_store::column_digest;
using sqlite_store::column_text;
using sqlite_store::Statement;

class SqliteLedger final : public Ledger {
public:
    explicit SqliteLedger(std::unique_ptr<sqlite_store::File> file) : file_(std::move(file)) {}

    const std::string& name() const override { return file_->name(); }

    std::expected<std::unique_ptr<Recording>, std::string> begin_recording(std::string_view machine,
                                                                           std::int64_t now_ms) override {
        return sqlite_store::begin_recording(*file_, machine, now_ms);
    }

    std::expected<std::optional<TimeRange>, std::string> time_range() override {
        if (file_->db() == nullptr) return std::nullopt;  // not made yet: nothing recorded
        Statement stmt;
        if (auto ok = file_->prepare("SELECT first_ms, last_ms FROM time_range", stmt); !ok)
            return std::unexpected(ok.error());
        const int rc = sqlite3_step(stmt.get());
        // No row in time_range means nothing was ever recorded, the same answer as a file not yet
        // made.
        if (rc == SQLITE_DONE) return std::nullopt;
        if (rc != SQLITE_ROW) return file_->failure();
        // Only the first row is read.
        return TimeRange{sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1)};
    }

    std::expected<std::vector<GroupRow>, std::string> totals(const LedgerQuery& query) override {
        // A span of one element over query.group_by. totals_each returns one list per grouping, so
        // front() always exists, even for a file not made yet.
        auto each = totals_each(query, std::span<const unsigned>(&query.group_by, 1));
        if (!each) return std::unexpected(each.error());
        return std::move(each->front());
    }

    std::expected<std::vector<std::vector<GroupRow>>, std::string> totals_each(
        const LedgerQuery& query, std::span<const unsigned> groupings) override;

private:
    std::unique_ptr<sqlite_store::File> file_;
};

std::expected<std::vector<std::vector<GroupRow>>, std::string> SqliteLedger::totals_each(
    const LedgerQuery& query, std::span<const unsigned> groupings) {
    // The store sums while it steps through the rows that pass the filters:
    // SQLite's GROUP BY sorts every row first, which took 1.2 s of CPU for a
    // million events by day and tool, against 0.3 s for the scan alone. Every
    // grouping is summed in the same pass, since the scan is most of the time.
    // Columns no grouping needs are not read (NULL in their place).
    unsigned read = 0;
    // read is the union of the bits of all groupings. For day|tool and tool|model it holds day,
    // tool and model, so session and machine are selected as NULL. Day has no column of its own:
    // it comes from at_ms.
    for (const unsigned group_by : groupings) read |= group_by;
    auto column = [&](GroupKey bit, const char* name) { return std::string(read & bit ? name : "NULL"); };
    // One empty list per grouping, so callers can index the result by grouping.
    if (file_->db() == nullptr) return std::vector<std::vector<GroupRow>>(groupings.size());
    std::string sql = "SELECT at_ms, " + column(kByTool, "tool") + ", " + column(kByModel, "model") + ", " +
                      column(kBySession, "session") + ", " + column(kByMachine, "machine") +
                      ", input, output, cache_read, cache_write, reasoning, cost_micros FROM events";
    std::string where;
    if (query.since_ms) where += " AND at_ms >= ?";
    if (query.machine) where += " AND machine = ?";
    if (!query.tools.empty()) {
        where += " AND tool IN (?";
        for (std::size_t i = 1; i < query.tools.size(); ++i) where += ", ?";
        where += ")";
    }
    // substr(4) drops the first " AND". " AND at_ms >= ? AND machine = ?" becomes " WHERE at_ms >=
    // ? AND machine = ?".
    if (!where.empty()) sql += " WHERE" + where.substr(4);
    Statement stmt;
    if (auto ok = file_->prepare(sql, stmt); !ok) return std::unexpected(ok.error());
    // Parameters are bound in the same order the conditions were appended above, so the positions
    // match.
    int index = 0;
    if (query.since_ms) sqlite3_bind_int64(stmt.get(), ++index, *query.since_ms);
    if (query.machine) bind_text(stmt.get(), ++index, *query.machine);
    for (const std::string& tool : query.tools) bind_text(stmt.get(), ++index, tool);

    struct KeyHash {
        using is_transparent = void;
        // is_transparent together with std::equal_to<> lets find take a string_view, so no
        // std::string is built per event for the lookup.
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
    struct Grouping {
        unsigned group_by;
        std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> group_of;
        std::vector<GroupRow> rows;
        std::vector<Sums> sums;
    };
    std::vector<Grouping> each;
    for (const unsigned group_by : groupings) each.push_back({.group_by = group_by});
    std::string key;  // the grouped columns' bytes, each ended by a zero byte
    // The zero byte ends each part so that adjacent values cannot run together: tool "ab" with
    // model "c" gives "ab\0c\0", while "a" with "bc" gives "a\0bc\0".
    auto key_part = [&](sqlite3_stmt* s, int column) {
        key.append(static_cast<const char*>(sqlite3_column_blob(s, column)),
                   static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
        key.push_back('\0');
    };
    // The day is computed only when it is grouped on or filtered on. The day filters run here
    // rather than in SQL because the day depends on query.zone through zone_day.
    const bool need_day = (read & kByDay) || query.since_day || query.until_day;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        const std::int64_t at_ms = sqlite3_column_int64(s, 0);
        const std::int64_t day = need_day ? zone_day(at_ms, query.zone) : 0;
        if ((query.since_day && day < *query.since_day) || (query.until_day && day > *query.until_day)) continue;
        Event event{.input = static_cast<std::uint64_t>(sqlite3_column_int64(s, 5)),
                    .output = static_cast<std::uint64_t>(sqlite3_column_int64(s, 6)),
                    .cache_read = static_cast<std::uint64_t>(sqlite3_column_int64(s, 7)),
                    .cache_write = static_cast<std::uint64_t>(sqlite3_column_int64(s, 8)),
                    .reasoning = static_cast<std::uint64_t>(sqlite3_column_int64(s, 9))};
        // A NULL cost leaves event.cost_micros unset, so it stays distinct from a cost of zero.
        if (sqlite3_column_type(s, 10) != SQLITE_NULL) event.cost_micros = sqlite3_column_int64(s, 10);
        for (Grouping& grouping : each) {
            const unsigned group_by = grouping.group_by;
            key.clear();
            // The day's eight raw bytes have a fixed length and need no end marker.
            if (group_by & kByDay) key.append(reinterpret_cast<const char*>(&day), sizeof day);
            static constexpr GroupKey kColumns[] = {kByTool, kByModel, kBySession, kByMachine};
            for (int i = 0; i < 4; ++i) {
                // Result columns 1 to 4 hold tool, model, session and machine, in the order of
                // kColumns.
                if (group_by & kColumns[i]) key_part(s, 1 + i);
            }
            auto found = grouping.group_of.find(std::string_view(key));
            // The first event of a key fills the row's names from this row, and its sums start
            // with first and last both equal to at_ms.
            if (found == grouping.group_of.end()) {
                GroupRow row;
                if (group_by & kByDay) row.day = day;
                if (group_by & kByTool) row.tool = column_text(s, 1);
                if (group_by & kByModel) row.model = column_text(s, 2);
                if (group_by & kBySession) row.session = column_digest(s, 3);
                if (group_by & kByMachine) row.machine = column_text(s, 4);
                grouping.rows.push_back(std::move(row));
                grouping.sums.push_back({.first_ms = at_ms, .last_ms = at_ms});
                // emplace copies key because key is reused for the next event. The value indexes
                // rows and sums, which grow together.
                found = grouping.group_of.emplace(key, grouping.rows.size() - 1).first;
            }
            Sums& group = grouping.sums[found->second];
            group.first_ms = std::min(group.first_ms, at_ms);
            group.last_ms = std::max(group.last_ms, at_ms);
            group.totals.add(event);
        }
    }
    // The loop stops on SQLITE_DONE or on an error. Any code other than DONE is a failed scan.
    if (rc != SQLITE_DONE) return file_->failure();
    std::vector<std::vector<GroupRow>> rows;
    for (Grouping& grouping : each) {
        for (std::size_t i = 0; i < grouping.rows.size(); ++i) {
            // The names and sums kept apart during the scan are joined only here.
            grouping.rows[i].totals = grouping.sums[i].totals;
            grouping.rows[i].first_ms = grouping.sums[i].first_ms;
            grouping.rows[i].last_ms = grouping.sums[i].last_ms;
        }
        rows.push_back(std::move(grouping.rows));
    }
    return rows;
}

}  // namespace

// An open error is passed through as it is. A path of "" gives an unnamed temporary file, as the
// header allows.
LedgerResult open_sqlite_ledger(const std::string& path) {
    auto file = sqlite_store::File::open(path);
    if (!file) return std::unexpected(file.error());
    return std::make_unique<SqliteLedger>(std::move(*file));
}

}  // namespace vela_report
