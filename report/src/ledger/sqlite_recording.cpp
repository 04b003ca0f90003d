// A recording into the SQLite ledger. How it keeps the rules of ledger.hpp:
//
// - Lines wait in a staging table of the recording's own, in an unnamed
//   temporary database (its pages spill to a file, so memory stays the same
//   however long the run), and reach the events only at commit: a source's
//   status comes in the closing line, after its events, and the lines of a
//   source that failed must never be merged.
// - The write lock is taken when the recording begins (BEGIN IMMEDIATE) and
//   held until it commits or is rolled back, so that the stored rows each line
//   is compared with cannot change meanwhile. A second recording waits for it
//   (for up to a minute, see sqlite_store.cpp).
// - A line equal to its stored row is counted and dropped as it comes: a
//   history recorded again writes nothing, neither staging nor events. What it
//   costs is finding the stored row. The rows are kept in the order they were
//   added, and the reader prints each source in time order run after run, so
//   the row a line wants is nearly always the one after the last one found:
//   the rows are read in order, one step each, and an id is sought in the
//   index only where that order breaks (a source's new events, another
//   machine's). Seeking each of a million ids alone took 4.0 s (the pages of
//   a 150 MB ledger do not stay in the cache); reading in order, recording a
//   million unchanged events takes 1.4 s of CPU in all, the parsing included,
//   against 9.1 s to record them into a new ledger.
// - A staged line carries what was found when it came: no row, or the row
//   number of one that differs. An earlier staged line of the same id would
//   make that stale, so a line whose id may have been staged already (a fixed
//   set of bits: "no" is sure, and a wrong "maybe" costs one lookup at commit)
//   is staged to be looked up again at commit, even when it equals the row.
// - At commit the staged lines are merged in the order they came, each
//   against the ledger as the lines before it left it, so the last line of an
//   id wins; new rows are appended in that order, for the next recording to
//   read in order.
// - A ledger whose file is not made yet has no rows to compare with: every
//   line is staged to be looked up at commit, which makes the file and takes
//   the lock only then (another report may have made it meanwhile).

#include "sqlite_recording.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "per_tool.hpp"

namespace vela_report::sqlite_store {

namespace {

std::string_view column_view(sqlite3_stmt* stmt, int column) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return data == nullptr ? std::string_view() : std::string_view(data, sqlite3_column_bytes(stmt, column));
}

// The stored row whose line columns start at `first` (then its machine) holds
// `event` as seen from `machine`.
bool same_as_event(sqlite3_stmt* s, int first, const Event& event, std::string_view machine) {
    auto count_at = [&](int i) { return static_cast<std::uint64_t>(sqlite3_column_int64(s, first + i)); };
    return sqlite3_column_int64(s, first) == event.at_ms && column_view(s, first + 1) == event.tool &&
           (sqlite3_column_type(s, first + 2) == SQLITE_NULL ? event.model.empty()
                                                             : column_view(s, first + 2) == event.model) &&
           Digest(event.session).equals(s, first + 3) && count_at(4) == event.input && count_at(5) == event.output &&
           count_at(6) == event.cache_read && count_at(7) == event.cache_write && count_at(8) == event.reasoning &&
           (sqlite3_column_type(s, first + 9) == SQLITE_NULL
                ? !event.cost_micros
                : event.cost_micros == sqlite3_column_int64(s, first + 9)) &&
           column_view(s, first + kLineColumnCount) == machine;
}

bool same_value(sqlite3_stmt* a, int column_a, sqlite3_stmt* b, int column_b) {
    const int type = sqlite3_column_type(a, column_a);
    if (type != sqlite3_column_type(b, column_b)) return false;
    switch (type) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_column_int64(a, column_a) == sqlite3_column_int64(b, column_b);
        case SQLITE_FLOAT:
            return sqlite3_column_double(a, column_a) == sqlite3_column_double(b, column_b);
        default: {
            const int size = sqlite3_column_bytes(a, column_a);
            return size == sqlite3_column_bytes(b, column_b) &&
                   std::memcmp(sqlite3_column_blob(a, column_a), sqlite3_column_blob(b, column_b),
                               static_cast<std::size_t>(size)) == 0;
        }
    }
}

// Ids staged so far, as a fixed set of bits (1 MiB): "no" is sure, "maybe"
// may be wrong, more often the more ids were staged.
class StagedIds {
public:
    void add(std::string_view id) {
        if (words_.empty()) words_.assign(kBits / 64, 0);
        const std::size_t bit = std::hash<std::string_view>{}(id) % kBits;
        words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    bool maybe(std::string_view id) const {
        if (words_.empty()) return false;
        const std::size_t bit = std::hash<std::string_view>{}(id) % kBits;
        return (words_[bit / 64] >> (bit % 64)) & 1;
    }

private:
    static constexpr std::size_t kBits = std::size_t{1} << 23;
    std::vector<std::uint64_t> words_;
};

// What a run's lines of one tool leave to count: the ones dropped as unchanged,
// and the range of their times.
struct ToolLines {
    std::uint64_t unchanged = 0;
    std::int64_t first_ms = INT64_MAX;
    std::int64_t last_ms = INT64_MIN;
};

struct Run {
    PerTool<ToolLines> tools;
    std::set<std::string, std::less<>> failed;  // known at its closing line
};

// The staging database: one table of lines, with the run each belongs to and
// what was found when it came (NULL: look it up at commit; 0: no row; else the
// row number of a row that differs).
constexpr const char* kStaging =
    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-4096;"
    "CREATE TABLE lines (run INTEGER NOT NULL, known INTEGER, id BLOB NOT NULL, at_ms INTEGER NOT NULL,"
    " tool TEXT NOT NULL, model TEXT, session BLOB NOT NULL, input INTEGER NOT NULL, output INTEGER NOT NULL,"
    " cache_read INTEGER NOT NULL, cache_write INTEGER NOT NULL, reasoning INTEGER NOT NULL, cost_micros INTEGER);"
    "BEGIN";
// Columns of a staged line as read back: run 0, known 1, id 2, the line's 3 on.
constexpr int kStagedLine = 3;

// A stored row as read: rowid 0, id 1, the line's 2 on, then the machine.
const std::string kRowColumns = "rowid, id, " + std::string(kLineColumns) + ", machine";
constexpr int kRowLine = 2;

class SqliteRecording final : public Recording {
public:
    SqliteRecording(File& file, std::string_view machine, std::int64_t now_ms)
        : file_(file), machine_(machine), now_ms_(now_ms) {}

    ~SqliteRecording() override {
        sqlite3_reset(in_order_.get());
        sqlite3_reset(by_id_.get());
        if (locked_) (void)file_.exec("ROLLBACK");
    }

    std::expected<void, std::string> begin() {
        if (sqlite3_open_v2("", &staging_.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            sqlite3_exec(staging_.db, kStaging, nullptr, nullptr, nullptr) != SQLITE_OK) {
            return staging_failure();
        }
        const std::string insert = "INSERT INTO lines VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
        if (sqlite3_prepare_v2(staging_.db, insert.c_str(), -1, stage_.out(), nullptr) != SQLITE_OK) {
            return staging_failure();
        }
        if (file_.db() == nullptr) return {};  // a file to be made: nothing to compare with
        if (auto begun = lock(); !begun) return begun;
        compare_on_arrival_ = true;
        if (auto ok =
                file_.prepare("SELECT " + kRowColumns + " FROM events WHERE rowid >= ?1 ORDER BY rowid", in_order_);
            !ok) {
            return ok;
        }
        return read_in_order_from(1);
    }

    std::expected<void, std::string> add(const Event& event) override {
        ToolLines& tool = current_.tools[event.tool];
        tool.first_ms = std::min(tool.first_ms, event.at_ms);
        tool.last_ms = std::max(tool.last_ms, event.at_ms);
        const Digest id(event.id);
        std::optional<sqlite3_int64> known;  // nullopt: look it up at commit
        if (compare_on_arrival_) {
            auto found = find(id, event);
            if (!found) return std::unexpected(found.error());
            if (!staged_ids_.maybe(event.id)) {
                if (found->same) {
                    ++tool.unchanged;
                    return {};
                }
                known = found->rowid;
            }
        }
        staged_ids_.add(event.id);
        return stage(event, id, known);
    }

    std::expected<void, std::string> end_run(const ClosingLine& closing) override {
        current_.failed = failed_tools(closing);
        runs_.push_back(std::move(current_));
        current_ = Run{};
        return {};
    }

    std::expected<std::vector<RecordCounts>, std::string> commit() override {
        sqlite3_reset(in_order_.get());
        sqlite3_reset(by_id_.get());
        if (!locked_) {
            if (auto made = file_.make(); !made) return std::unexpected(made.error());
            if (auto begun = lock(); !begun) return std::unexpected(begun.error());
        }
        auto counts = merge();
        if (!counts) return counts;
        if (auto range = widen_time_range(); !range) return std::unexpected(range.error());
        if (auto committed = file_.exec("COMMIT"); !committed) return std::unexpected(committed.error());
        locked_ = false;
        return counts;
    }

private:
    struct Found {
        sqlite3_int64 rowid = 0;  // 0: no row holds the id
        bool same = false;
    };

    struct Database {
        ~Database() { sqlite3_close(db); }
        sqlite3* db = nullptr;
    };

    std::unexpected<std::string> staging_failure() const {
        return std::unexpected(file_.name() + ": cannot keep the run's lines aside (" +
                               (staging_.db ? sqlite3_errmsg(staging_.db) : "out of memory") + ")");
    }

    std::expected<void, std::string> lock() {
        if (auto begun = file_.exec("BEGIN IMMEDIATE"); !begun) return begun;
        locked_ = true;
        return {};
    }

    std::expected<void, std::string> read_in_order_from(sqlite3_int64 rowid) {
        sqlite3_reset(in_order_.get());
        sqlite3_bind_int64(in_order_.get(), 1, rowid);
        return step_in_order();
    }

    std::expected<void, std::string> step_in_order() {
        const int rc = sqlite3_step(in_order_.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return file_.failure();
        at_row_ = rc == SQLITE_ROW;
        return {};
    }

    // The stored row of `id`: the next one in order when it is that one, else
    // sought in the index (and the order read on from there).
    std::expected<Found, std::string> find(const Digest& id, const Event& event) {
        sqlite3_stmt* next = in_order_.get();
        if (at_row_ && id.equals(next, 1)) {
            const Found found{sqlite3_column_int64(next, 0), same_as_event(next, kRowLine, event, machine_)};
            if (auto stepped = step_in_order(); !stepped) return std::unexpected(stepped.error());
            return found;
        }
        sqlite3_stmt* sought = by_id();
        if (sought == nullptr) return file_.failure();
        id.bind(sought, 1);
        const int rc = sqlite3_step(sought);
        if (rc == SQLITE_DONE) return Found{};
        if (rc != SQLITE_ROW) return file_.failure();
        const Found found{sqlite3_column_int64(sought, 0), same_as_event(sought, kRowLine, event, machine_)};
        sqlite3_reset(sought);
        if (auto read = read_in_order_from(found.rowid + 1); !read) return std::unexpected(read.error());
        return found;
    }

    // The lookup by id, reset for a new one; nullptr when it cannot be prepared.
    sqlite3_stmt* by_id() {
        if (by_id_.get() == nullptr && !file_.prepare("SELECT " + kRowColumns + " FROM events WHERE id = ?1", by_id_))
            return nullptr;
        sqlite3_reset(by_id_.get());
        return by_id_.get();
    }

    std::expected<void, std::string> stage(const Event& event, const Digest& id, std::optional<sqlite3_int64> known) {
        sqlite3_stmt* s = stage_.get();
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(runs_.size()));
        if (known) sqlite3_bind_int64(s, 2, *known);
        id.bind(s, 3);
        sqlite3_bind_int64(s, 4, event.at_ms);
        bind_text(s, 5, event.tool);
        if (!event.model.empty()) bind_text(s, 6, event.model);
        Digest(event.session).bind(s, 7);
        const std::uint64_t counts[] = {event.input, event.output, event.cache_read, event.cache_write,
                                        event.reasoning};
        for (int i = 0; i < 5; ++i) sqlite3_bind_int64(s, 8 + i, static_cast<sqlite3_int64>(counts[i]));
        if (event.cost_micros) sqlite3_bind_int64(s, 13, *event.cost_micros);
        if (sqlite3_step(s) != SQLITE_DONE) return staging_failure();
        return {};
    }

    // The staged lines into the events, in the order they came.
    std::expected<std::vector<RecordCounts>, std::string> merge() {
        std::vector<RecordCounts> counts(runs_.size());
        for (std::size_t r = 0; r < runs_.size(); ++r) {
            for (const auto& [tool, lines] : runs_[r].tools) {
                if (!runs_[r].failed.contains(tool)) counts[r].unchanged += lines.unchanged;
            }
        }
        Statement lines, insert, update;
        const std::string read = "SELECT run, known, id, " + std::string(kLineColumns) + " FROM lines ORDER BY rowid";
        if (sqlite3_prepare_v2(staging_.db, read.c_str(), -1, lines.out(), nullptr) != SQLITE_OK) {
            return staging_failure();
        }
        if (auto ok = file_.prepare("INSERT INTO events (id, " + std::string(kLineColumns) +
                                        ", machine, first_seen_ms, last_seen_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7,"
                                        " ?8, ?9, ?10, ?11, ?12, ?13, ?13) ON CONFLICT (id) DO NOTHING",
                                    insert);
            !ok) {
            return std::unexpected(ok.error());
        }
        if (auto ok = file_.prepare(
                "UPDATE events SET at_ms = ?2, tool = ?3, model = ?4, session = ?5, input = ?6, output = ?7,"
                " cache_read = ?8, cache_write = ?9, reasoning = ?10, cost_micros = ?11, machine = ?12,"
                " last_seen_ms = ?13 WHERE rowid = ?14",
                update);
            !ok) {
            return std::unexpected(ok.error());
        }
        // Parameters 1 to 11 are the staged id and line; 12 and 13 the machine and time.
        auto bind_line = [&](sqlite3_stmt* write) {
            sqlite3_reset(write);
            for (int p = 1; p <= 1 + kLineColumnCount; ++p) {
                sqlite3_bind_value(write, p, sqlite3_column_value(lines.get(), p + 1));
            }
            bind_text(write, 12, machine_);
            sqlite3_bind_int64(write, 13, now_ms_);
        };

        int rc;
        while ((rc = sqlite3_step(lines.get())) == SQLITE_ROW) {
            sqlite3_stmt* line = lines.get();
            const auto run = static_cast<std::size_t>(sqlite3_column_int64(line, 0));
            if (runs_[run].failed.contains(column_view(line, kStagedLine + 1))) continue;
            RecordCounts& count = counts[run];
            const bool looked_up = sqlite3_column_type(line, 1) == SQLITE_NULL;
            sqlite3_int64 rowid = sqlite3_column_int64(line, 1);
            if (looked_up || rowid == 0) {
                // New, as far as it was known: most are, and the insert finds out.
                bind_line(insert.get());
                if (sqlite3_step(insert.get()) != SQLITE_DONE) return file_.failure();
                if (sqlite3_changes(file_.db()) == 1) {
                    ++count.added;
                    continue;
                }
                sqlite3_stmt* held = by_id();
                if (held == nullptr) return file_.failure();
                sqlite3_bind_value(held, 1, sqlite3_column_value(line, 2));
                if (sqlite3_step(held) != SQLITE_ROW) return file_.failure();
                bool same = column_view(held, kRowLine + kLineColumnCount) == machine_;
                for (int c = 0; same && c < kLineColumnCount; ++c) {
                    same = same_value(held, kRowLine + c, line, kStagedLine + c);
                }
                rowid = sqlite3_column_int64(held, 0);
                sqlite3_reset(held);
                if (same) {
                    ++count.unchanged;
                    continue;
                }
            }
            bind_line(update.get());
            sqlite3_bind_int64(update.get(), 14, rowid);
            if (sqlite3_step(update.get()) != SQLITE_DONE) return file_.failure();
            ++count.replaced;
        }
        if (rc != SQLITE_DONE) return staging_failure();
        return counts;
    }

    // The time range widened to the times of the lines merged (and of those
    // found unchanged, which it holds already).
    std::expected<void, std::string> widen_time_range() {
        std::int64_t first = INT64_MAX, last = INT64_MIN;
        for (const Run& run : runs_) {
            for (const auto& [tool, lines] : run.tools) {
                if (run.failed.contains(tool)) continue;
                first = std::min(first, lines.first_ms);
                last = std::max(last, lines.last_ms);
            }
        }
        if (first > last) return {};
        Statement held, put;
        if (auto ok = file_.prepare("SELECT min(first_ms), max(last_ms) FROM time_range", held); !ok) return ok;
        if (sqlite3_step(held.get()) != SQLITE_ROW) return file_.failure();
        if (sqlite3_column_type(held.get(), 0) != SQLITE_NULL) {
            const std::int64_t held_first = sqlite3_column_int64(held.get(), 0);
            const std::int64_t held_last = sqlite3_column_int64(held.get(), 1);
            if (first >= held_first && last <= held_last) return {};  // nothing to write
            first = std::min(first, held_first);
            last = std::max(last, held_last);
        }
        if (auto ok = file_.exec("DELETE FROM time_range"); !ok) return ok;
        if (auto ok = file_.prepare("INSERT INTO time_range (first_ms, last_ms) VALUES (?1, ?2)", put); !ok) return ok;
        sqlite3_bind_int64(put.get(), 1, first);
        sqlite3_bind_int64(put.get(), 2, last);
        if (sqlite3_step(put.get()) != SQLITE_DONE) return file_.failure();
        return {};
    }

    File& file_;
    std::string machine_;
    std::int64_t now_ms_;
    bool locked_ = false;
    bool compare_on_arrival_ = false;

    Database staging_;
    Statement stage_;
    Statement in_order_;   // the stored rows in the order they were added
    bool at_row_ = false;  // in_order_ stands on the row a next line would want
    Statement by_id_;
    StagedIds staged_ids_;

    std::vector<Run> runs_;  // the ended runs
    Run current_;
};

}  // namespace

std::expected<std::unique_ptr<Recording>, std::string> begin_recording(File& file, std::string_view machine,
                                                                       std::int64_t now_ms) {
    auto recording = std::make_unique<SqliteRecording>(file, machine, now_ms);
    if (auto begun = recording->begin(); !begun) return std::unexpected(begun.error());
    return recording;
}

}  // namespace vela_report::sqlite_store
