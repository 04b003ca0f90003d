// The shared ledger in PostgreSQL. Many machines record into one database at
// the same time, so the rules of ledger.hpp hold here under concurrency:
// - A recording is one transaction. A run's lines are copied into a temporary
//   table as they come (COPY, sent in blocks of 1 MiB), and merged at its
//   closing line, when the failed sources are known, with one INSERT ... ON
//   CONFLICT that takes the rows in the order of their ids: two recordings
//   that share ids wait for each other in the same order and never deadlock,
//   and each row is merged with its latest committed version, so no update is
//   lost. The last line of an id wins (DISTINCT ON, by line number).
// - A line equal to its stored row (the machine included) is left out before
//   the merge: it writes nothing and locks nothing, so recording a history
//   again rewrites no row.
// - The newest change wins: a stored event is replaced only by a line
//   recorded at or after its last change (last_seen_ms), in whatever order
//   the recordings commit. A line that found its row unchanged leaves no
//   trace, so when two recordings overlap, one that saw an older line and
//   commits later still replaces the row: the result then equals recording
//   the two in the order they committed.
// - Sums are made in the database (GROUP BY); only the groups come back.
// The tables live in the connection's schema (the URL's options can set
// search_path), named vela_* so that they can share a database with others.

#include "postgres_ledger.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <set>

#include "per_tool.hpp"
#include "postgres_connection.hpp"

namespace vela_report {

namespace {

using ledger::Connection;
using ledger::CopyRows;
using ledger::Params;

// The schema's version, kept in vela_ledger_version. Each step takes the
// schema from version i to i + 1 in the transaction that sets the new version;
// a later version appends a step and changes none.
constexpr int kSchemaVersion = 1;
constexpr std::array<const char*, kSchemaVersion> kMigrations = {
    // 1: the recordings (who recorded, when) and the events, keyed by id, with
    // the recording that first added each and the one that last changed it.
    "CREATE TABLE vela_recordings ("
    " recording bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " machine text COLLATE \"C\" NOT NULL,"
    " recorded_ms bigint NOT NULL);"
    "CREATE TABLE vela_events ("
    " id text COLLATE \"C\" PRIMARY KEY,"
    " at_ms bigint NOT NULL,"
    " tool text COLLATE \"C\" NOT NULL,"
    " model text COLLATE \"C\","
    " session text COLLATE \"C\" NOT NULL,"
    " input bigint NOT NULL,"
    " output bigint NOT NULL,"
    " cache_read bigint NOT NULL,"
    " cache_write bigint NOT NULL,"
    " reasoning bigint NOT NULL,"
    " cost_micros bigint,"
    " machine text COLLATE \"C\" NOT NULL,"
    " first_seen_ms bigint NOT NULL,"
    " last_seen_ms bigint NOT NULL,"
    " added_by bigint NOT NULL,"
    " changed_by bigint NOT NULL) WITH (fillfactor = 70);"
    // The time range, for the time zone's spans, without a scan.
    "CREATE INDEX vela_events_at ON vela_events (at_ms);",
};

// Taken while the schema is created or migrated, so that two first uses at
// once do not both create it: "vela" in ASCII.
constexpr std::int64_t kSchemaLock = 0x76656c61;

// A run's lines as they come, numbered, with the columns an event line sets.
constexpr const char* kIncoming =
    "CREATE TEMPORARY TABLE vela_incoming ("
    " line bigint NOT NULL, id text COLLATE \"C\" NOT NULL, at_ms bigint NOT NULL, tool text COLLATE \"C\" NOT NULL,"
    " model text COLLATE \"C\", session text COLLATE \"C\" NOT NULL, input bigint NOT NULL, output bigint NOT NULL, "
    "cache_read bigint NOT NULL,"
    " cache_write bigint NOT NULL, reasoning bigint NOT NULL, cost_micros bigint) ON COMMIT DROP";

// $1 the recording, $2 the machine, $3 the time it was seen, $4 the failed
// sources. The lines of the sources that did not fail that differ from their
// stored rows, of those the last line of each id, merged. A history recorded
// again has no such line: it costs one join of the lines with the events,
// and writes nothing. One row comes back: how many ids were added and
// replaced (the content or machine differ); the others were unchanged, or
// had been changed by a newer recording already.
constexpr const char* kMerge =
    "WITH changed AS MATERIALIZED ("
    "  SELECT i.* FROM vela_incoming AS i LEFT JOIN vela_events AS s ON s.id = i.id"
    "  WHERE NOT (i.tool = ANY ($4::text[])) AND (s.id IS NULL OR (s.at_ms, s.tool, s.model, s.session, s.input,"
    "   s.output, s.cache_read, s.cache_write, s.reasoning, s.cost_micros, s.machine) IS DISTINCT FROM (i.at_ms,"
    "   i.tool, i.model, i.session, i.input, i.output, i.cache_read, i.cache_write, i.reasoning, i.cost_micros,"
    "   $2::text))),"
    " last AS ("
    "  SELECT c.* FROM changed AS c WHERE NOT EXISTS (SELECT FROM vela_incoming AS j"
    "   WHERE j.id = c.id AND j.line > c.line AND NOT (j.tool = ANY ($4::text[])))),"
    " merged AS ("
    "  INSERT INTO vela_events AS e (id, at_ms, tool, model, session, input, output, cache_read, cache_write,"
    "   reasoning, cost_micros, machine, first_seen_ms, last_seen_ms, added_by, changed_by)"
    "  SELECT id, at_ms, tool, model, session, input, output, cache_read, cache_write, reasoning, cost_micros,"
    "   $2::text, $3::bigint, $3::bigint, $1::bigint, $1::bigint FROM last ORDER BY id"
    "  ON CONFLICT (id) DO UPDATE SET"
    "   at_ms = excluded.at_ms, tool = excluded.tool, model = excluded.model, session = excluded.session,"
    "   input = excluded.input, output = excluded.output, cache_read = excluded.cache_read,"
    "   cache_write = excluded.cache_write, reasoning = excluded.reasoning, cost_micros = excluded.cost_micros,"
    "   machine = excluded.machine, last_seen_ms = excluded.last_seen_ms, changed_by = excluded.changed_by"
    "  WHERE e.last_seen_ms <= excluded.last_seen_ms AND (e.at_ms, e.tool, e.model, e.session, e.input, e.output,"
    "   e.cache_read, e.cache_write, e.reasoning, e.cost_micros, e.machine) IS DISTINCT FROM (excluded.at_ms,"
    "   excluded.tool, excluded.model, excluded.session, excluded.input, excluded.output, excluded.cache_read,"
    "   excluded.cache_write, excluded.reasoning, excluded.cost_micros, excluded.machine)"
    "  RETURNING added_by = $1::bigint AS added)"
    " SELECT count(*) FILTER (WHERE added), count(*) FILTER (WHERE NOT added) FROM merged";

// Lines go to the server in blocks of this size.
constexpr std::size_t kCopyBlock = 1 << 20;

// A sum as PostgreSQL returns it (numeric, never negative here), stopped at 2^64 - 1.
std::uint64_t saturated(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') break;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// An array of texts as a parameter: {"a","b"} with quotes and backslashes escaped.
std::string text_array(const std::set<std::string, std::less<>>& values) {
    std::string out = "{";
    for (const std::string& value : values) {
        if (out.size() > 1) out += ',';
        out += '"';
        for (const char c : value) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

std::string integer_array(const std::vector<std::int64_t>& values) {
    std::string out = "{";
    for (const std::int64_t value : values) {
        if (out.size() > 1) out += ',';
        out += std::to_string(value);
    }
    return out + "}";
}

// The day of an event: ledger.hpp's rule, with the offset of the last span that
// starts at or before the event (width_bucket's binary search over the spans'
// starts, the first widened to the smallest time), and a floor division that
// holds before 1970 too. $1 offsets, $2 span starts.
constexpr const char* kDay =
    "(at_ms + ($1::bigint[])[width_bucket(at_ms, $2::bigint[])] + 864000000000000) / 86400000 - 10000000";

// The grouped columns, in the order of GroupKey's bits and of GroupRow's fields.
struct GroupColumn {
    unsigned bit;
    const char* name;
};
constexpr GroupColumn kGroupColumns[] = {
    {kByDay, "day"}, {kByTool, "tool"}, {kByModel, "model"}, {kBySession, "session"}, {kByMachine, "machine"},
};

// The query for a set of groups; its text comes from the constants above alone.
// $3 since, $4 until (days), $5 tools, $6 machine, $7 since (an instant).
std::string totals_sql(unsigned group_by) {
    std::string sql = "SELECT ";
    std::string group;
    for (std::size_t i = 0; i < std::size(kGroupColumns); ++i) {
        const bool grouped = (group_by & kGroupColumns[i].bit) != 0;
        sql += grouped ? kGroupColumns[i].name : "NULL";
        sql += ", ";
        if (grouped) group += (group.empty() ? " GROUP BY " : ", ") + std::string(kGroupColumns[i].name);
    }
    sql +=
        "count(*) AS events, count(*) FILTER (WHERE cost_micros IS NULL), sum(input), sum(output),"
        " sum(cache_read), sum(cache_write), sum(reasoning), coalesce(sum(cost_micros), 0), min(at_ms),"
        " max(at_ms)"
        " FROM (SELECT at_ms, tool, coalesce(model, '') AS model, session, machine, input, output, cache_read,"
        "  cache_write, reasoning, cost_micros, ";
    sql += kDay;
    sql +=
        " AS day FROM vela_events"
        "  WHERE ($5::text[] IS NULL OR tool = ANY($5::text[])) AND ($6::text IS NULL OR machine = $6)"
        "   AND ($7::bigint IS NULL OR at_ms >= $7)) AS e"
        " WHERE ($3::bigint IS NULL OR day >= $3) AND ($4::bigint IS NULL OR day <= $4)";
    // Grand totals over nothing are no row, as for a grouped query.
    if (group.empty()) return "SELECT * FROM (" + sql + ") AS t WHERE events > 0";
    return sql + group;
}

class PostgresLedger final : public Ledger {
public:
    explicit PostgresLedger(Connection connection) : db_(std::move(connection)) {}

    const std::string& name() const override { return db_.masked_url(); }

    std::expected<void, std::string> open();

    std::expected<std::unique_ptr<Recording>, std::string> begin_recording(std::string_view machine,
                                                                           std::int64_t now_ms) override;

    std::expected<std::optional<TimeRange>, std::string> time_range() override {
        auto range = db_.exec("SELECT min(at_ms), max(at_ms) FROM vela_events");
        if (!range) return std::unexpected(range.error());
        const auto first = ledger::get_optional_int(range->get(), 0, 0);
        if (!first) return std::nullopt;
        return TimeRange{*first, ledger::get_int(range->get(), 0, 1)};
    }

    std::expected<std::vector<GroupRow>, std::string> totals(const LedgerQuery& query) override;

private:
    // Runs `body` in a transaction, committed when it succeeds and rolled back
    // when it fails (a lost connection rolls back on the server's side).
    template <class Body>
    auto in_transaction(Body body) -> decltype(body()) {
        if (auto begun = db_.exec("BEGIN"); !begun) return std::unexpected(begun.error());
        auto done = body();
        if (done) {
            if (auto committed = db_.exec("COMMIT"); !committed) done = std::unexpected(committed.error());
        }
        if (!done) (void)db_.exec("ROLLBACK");
        return done;
    }

    std::expected<std::optional<std::int64_t>, std::string> schema_version();
    std::expected<void, std::string> create_or_migrate();

    std::unexpected<std::string> newer(std::int64_t version) const {
        return std::unexpected("ledger " + name() + " was written by a newer vela_usage_report (ledger version " +
                               std::to_string(version) + ", this one knows up to " + std::to_string(kSchemaVersion) +
                               "); it is left as it is");
    }

    Connection db_;
};

// nullopt: no ledger in this schema yet. The table is looked for with a query
// of the catalog, which sees what committed before the statement (a name
// lookup such as to_regclass may still answer from the session's catalog
// cache, from before another process made the table).
std::expected<std::optional<std::int64_t>, std::string> PostgresLedger::schema_version() {
    auto table = db_.exec(
        "SELECT EXISTS (SELECT FROM pg_catalog.pg_tables"
        " WHERE schemaname = current_schema() AND tablename = 'vela_ledger_version')");
    if (!table) return std::unexpected(table.error());
    if (ledger::get_text(table->get(), 0, 0) != "t") return std::nullopt;
    auto version = db_.exec("SELECT max(version) FROM vela_ledger_version");
    if (!version) return std::unexpected(version.error());
    const auto value = ledger::get_optional_int(version->get(), 0, 0);
    if (!value) return std::unexpected("ledger " + name() + " is not a usage ledger (its version is missing)");
    return value;
}

std::expected<void, std::string> PostgresLedger::open() {
    auto version = schema_version();
    if (!version) return std::unexpected(version.error());
    if (*version && **version > kSchemaVersion) return newer(**version);
    if (*version && **version == kSchemaVersion) return {};
    return in_transaction([&] { return create_or_migrate(); });
}

// In a transaction, under the schema lock: another first use may have created
// or migrated the schema meanwhile, so the version is read again.
std::expected<void, std::string> PostgresLedger::create_or_migrate() {
    if (auto locked = db_.exec("SELECT pg_advisory_xact_lock($1)", Params().integer(kSchemaLock)); !locked) {
        return std::unexpected(locked.error());
    }
    auto version = schema_version();
    if (!version) return std::unexpected(version.error());
    if (!*version) {
        auto created = db_.exec(
            "CREATE TABLE vela_ledger_version (version integer NOT NULL);"
            "INSERT INTO vela_ledger_version VALUES (0)");
        if (!created) return std::unexpected(created.error());
    }
    const std::int64_t from = version->value_or(0);
    if (from > kSchemaVersion) return newer(from);
    for (auto step = from; step < kSchemaVersion; ++step) {
        if (auto ok = db_.exec(kMigrations[static_cast<std::size_t>(step)]); !ok) return std::unexpected(ok.error());
    }
    auto set = db_.exec("UPDATE vela_ledger_version SET version = $1", Params().integer(kSchemaVersion));
    if (!set) return std::unexpected(set.error());
    return {};
}

class PostgresRecording final : public Recording {
public:
    PostgresRecording(Connection& db, std::string_view machine, std::int64_t now_ms)
        : db_(db), machine_(machine), now_ms_(now_ms) {}

    ~PostgresRecording() override {
        if (copying_) db_.copy_abort();
        if (open_) (void)db_.exec("ROLLBACK");
    }

    std::expected<void, std::string> begin() {
        if (auto begun = db_.exec("BEGIN"); !begun) return std::unexpected(begun.error());
        open_ = true;
        if (auto created = db_.exec(kIncoming); !created) return std::unexpected(created.error());
        return {};
    }

    std::expected<void, std::string> add(const Event& event) override {
        if (!copying_) {
            if (auto begun = db_.copy_begin("COPY vela_incoming FROM STDIN"); !begun) return begun;
            copying_ = true;
        }
        ++lines_[event.tool];
        rows_.integer(next_line_++).text(event.id).integer(event.at_ms).text(event.tool);
        event.model.empty() ? rows_.null() : rows_.text(event.model);
        rows_.text(event.session);
        for (const std::uint64_t count :
             {event.input, event.output, event.cache_read, event.cache_write, event.reasoning}) {
            rows_.integer(static_cast<std::int64_t>(count));
        }
        event.cost_micros ? rows_.integer(*event.cost_micros) : rows_.null();
        rows_.end_row();
        if (rows_.data().size() < kCopyBlock) return {};
        return send_rows();
    }

    std::expected<void, std::string> end_run(const ClosingLine& closing) override {
        if (copying_) {
            if (auto sent = send_rows(); !sent) return sent;
            copying_ = false;
            if (auto ended = db_.copy_end(); !ended) return ended;
        }
        const auto failed = failed_tools(closing);
        std::uint64_t lines = 0;
        for (const auto& [tool, count] : lines_) lines += failed.contains(tool) ? 0 : count;
        RecordCounts counts;
        if (lines != 0) {
            auto merged = merge(failed, lines);
            if (!merged) return std::unexpected(merged.error());
            counts = *merged;
        }
        if (!lines_.empty()) {
            if (auto emptied = db_.exec("TRUNCATE vela_incoming"); !emptied) return std::unexpected(emptied.error());
        }
        counts_.push_back(counts);
        lines_ = PerTool<std::uint64_t>{};
        return {};
    }

    std::expected<std::vector<RecordCounts>, std::string> commit() override {
        if (auto committed = db_.exec("COMMIT"); !committed) return std::unexpected(committed.error());
        open_ = false;
        return std::move(counts_);
    }

private:
    std::expected<void, std::string> send_rows() {
        auto sent = db_.copy_put(rows_.data());
        rows_.clear();
        return sent;
    }

    std::expected<RecordCounts, std::string> merge(const std::set<std::string, std::less<>>& failed,
                                                   std::uint64_t lines) {
        auto recording =
            db_.exec("INSERT INTO vela_recordings (machine, recorded_ms) VALUES ($1, $2) RETURNING recording",
                     Params().text(machine_).integer(now_ms_));
        if (!recording) return std::unexpected(recording.error());
        const std::int64_t id = ledger::get_int(recording->get(), 0, 0);
        auto merged = db_.exec(kMerge, Params().integer(id).text(machine_).integer(now_ms_).text(text_array(failed)));
        if (!merged) return std::unexpected(merged.error());
        const PGresult* r = merged->get();
        RecordCounts counts{.added = static_cast<std::uint64_t>(ledger::get_int(r, 0, 0)),
                            .replaced = static_cast<std::uint64_t>(ledger::get_int(r, 0, 1))};
        counts.unchanged = lines - counts.added - counts.replaced;
        return counts;
    }

    Connection& db_;
    std::string machine_;
    std::int64_t now_ms_;
    bool open_ = false;
    bool copying_ = false;
    CopyRows rows_;
    std::int64_t next_line_ = 0;
    PerTool<std::uint64_t> lines_;  // of the run
    std::vector<RecordCounts> counts_;
};

std::expected<std::unique_ptr<Recording>, std::string> PostgresLedger::begin_recording(std::string_view machine,
                                                                                       std::int64_t now_ms) {
    auto recording = std::make_unique<PostgresRecording>(db_, machine, now_ms);
    if (auto begun = recording->begin(); !begun) return std::unexpected(begun.error());
    return recording;
}

std::expected<std::vector<GroupRow>, std::string> PostgresLedger::totals(const LedgerQuery& query) {
    // The spans' starts, the first widened to the smallest time, and offsets;
    // no span is UTC.
    std::vector<std::int64_t> offsets{0}, starts{LLONG_MIN};
    for (std::size_t i = 0; i < query.zone.size(); ++i) {
        if (i == 0) {
            offsets[0] = query.zone[0].offset_ms;
        } else {
            offsets.push_back(query.zone[i].offset_ms);
            starts.push_back(query.zone[i].from_ms);
        }
    }
    Params params;
    params.text(integer_array(offsets)).text(integer_array(starts));
    query.since_day ? params.integer(*query.since_day) : params.null();
    query.until_day ? params.integer(*query.until_day) : params.null();
    query.tools.empty() ? params.null() : params.text(text_array(query.tools));
    query.machine ? params.text(*query.machine) : params.null();
    query.since_ms ? params.integer(*query.since_ms) : params.null();
    auto result = db_.exec(totals_sql(query.group_by).c_str(), params);
    if (!result) return std::unexpected(result.error());

    const PGresult* r = result->get();
    std::vector<GroupRow> rows(static_cast<std::size_t>(PQntuples(r)));
    for (int i = 0; i < PQntuples(r); ++i) {
        GroupRow& row = rows[static_cast<std::size_t>(i)];
        row.day = ledger::get_int(r, i, 0);
        row.tool = ledger::get_text(r, i, 1);
        row.model = ledger::get_text(r, i, 2);
        row.session = ledger::get_text(r, i, 3);
        row.machine = ledger::get_text(r, i, 4);
        std::uint64_t* sums[] = {&row.totals.events,    &row.totals.unpriced_events, &row.totals.input,
                                 &row.totals.output,    &row.totals.cache_read,      &row.totals.cache_write,
                                 &row.totals.reasoning, &row.totals.cost_micros};
        for (int s = 0; s < 8; ++s) *sums[s] = saturated(ledger::get_text(r, i, 5 + s));
        row.first_ms = ledger::get_int(r, i, 13);
        row.last_ms = ledger::get_int(r, i, 14);
    }
    return rows;
}

}  // namespace

LedgerResult open_postgres_ledger(const std::string& url) {
    auto connection = Connection::open(url);
    if (!connection) return std::unexpected(connection.error());
    auto ledger = std::make_unique<PostgresLedger>(std::move(*connection));
    if (auto opened = ledger->open(); !opened) return std::unexpected(opened.error());
    return ledger;
}

}  // namespace vela_report
