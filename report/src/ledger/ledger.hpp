#pragma once
// The usage ledger: the reader's events kept across runs, so that the history
// the report shows outlives the agents' own logs. One interface, a store behind
// it: an SQLite file of the report's own (sqlite_ledger.hpp), or a shared
// PostgreSQL database (a postgresql:// or postgres:// location).
//
// Rules every store keeps:
// - An event is keyed by its "id". A later line with the same id replaces the
//   stored one (a snapshot session grew, a newer price revision repriced it);
//   the time it was first seen stays. Within one run, the last line of an id
//   is the one that counts.
// - An event that a later run no longer reports stays: nothing is deleted.
// - A recording (one run, or the several runs of one import) is one
//   transaction: all of it or, on any failure, a refused line, a reader that
//   fails or a killed process, nothing. Two processes recording at once both
//   succeed; the result equals recording the runs one after the other.
// - The events of a source whose status in the run's closing line is "error"
//   are not recorded, so a failed read changes none of that source's stored
//   events. Statuses come last, so a store keeps a run's lines aside until its
//   closing line and only then merges them.
// - A line equal to the stored one (times, tool, model, session, counts, cost
//   and machine) writes nothing: recording a history again costs a read of it.
// - Each event keeps the machine it was recorded from, when it was first seen
//   (first_seen_ms) and when it was last added or changed (last_seen_ms: the
//   time of the last recording whose line differed from the stored one; one
//   that saw the same line writes nothing and leaves it), in milliseconds
//   since the Unix epoch.
// - Only what the reader prints is kept: no prompts, no paths.
//
// Days in a time zone. The day of an event is the calendar day of its time
// shifted by the zone's UTC offset at that instant, counted in days since
// 1970-01-01:
//     day = floor((at_ms + offset_ms(at_ms)) / 86400000)
// where offset_ms(t) is the offset_ms of the last ZoneSpan whose from_ms <= t
// (the first span's offset for earlier times; 0 with no spans, which is UTC).
// The caller builds the spans for the ledger's time_range() (zone_spans below),
// so a store needs no time zone data: zone_day below is the rule in C++, and a
// store that sums in SQL evaluates it there, e.g. as a CASE over the spans (a
// nested CASE halving the list keeps it logarithmic), and a floor division that
// holds for negative times too:
//     (x + 864000000000000) / 86400000 - 10000000
// (exact for |x| < 8.64e14 ms, about 27,000 years either side of 1970; the
// reader's times lie within years -9999 to 9999). This gives exactly the day
// localtime_r gives for the instant's second.
// Months, names and display order are the caller's: a store groups and sums.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader_stream.hpp"
#include "totals.hpp"

namespace vela_report {

// What one run did to the ledger's events. Lines of failed sources are not
// counted; the others are counted once each, so the three add up to them. The
// SQLite store counts each line by what it found as the lines before it in the
// run left the ledger; PostgreSQL counts each id's last line by what it found
// and an id's earlier lines as unchanged (the same counts when no id repeats,
// as in the reader's output).
struct RecordCounts {
    std::uint64_t added = 0;      // ids the ledger did not hold
    std::uint64_t replaced = 0;   // held, and the new line differs (time, tool, model, session, counts, cost, machine)
    std::uint64_t unchanged = 0;  // held and the same: nothing was written
    bool operator==(const RecordCounts&) const = default;
};

// From `from_ms` on (until the next span), local time is UTC + offset_ms.
struct ZoneSpan {
    std::int64_t from_ms = 0;
    std::int64_t offset_ms = 0;
    bool operator==(const ZoneSpan&) const = default;
};

// What a query groups by: any combination of these bits; none gives one row of
// grand totals (no row when nothing matches).
enum GroupKey : unsigned {
    kByDay = 1u << 0,
    kByTool = 1u << 1,
    kByModel = 1u << 2,
    kBySession = 1u << 3,
    kByMachine = 1u << 4,
};

struct LedgerQuery {
    unsigned group_by = 0;
    std::vector<ZoneSpan> zone;                // sorted by from_ms; empty: UTC
    std::optional<std::int64_t> since_day;     // inclusive, days since 1970-01-01 in the zone
    std::optional<std::int64_t> until_day;     // inclusive
    std::optional<std::int64_t> since_ms;      // inclusive, on the event's time
    std::set<std::string, std::less<>> tools;  // when not empty, only these tools
    std::optional<std::string> machine;        // when set, only this machine's events
};

// One group. Only the fields of the grouped keys are filled; the others stay
// empty (a null model is the empty text too).
struct GroupRow {
    std::int64_t day = 0;  // days since 1970-01-01 in the query's zone
    std::string tool;
    std::string model;
    std::string session;
    std::string machine;
    Totals totals;
    std::int64_t first_ms = 0;  // the group's earliest and latest event time
    std::int64_t last_ms = 0;
};

struct TimeRange {
    std::int64_t first_ms = 0;
    std::int64_t last_ms = 0;
};

// One open recording: the runs of the reader's output as their lines come
// (add, from a ReaderStream), each ended by its closing line, then committed.
// Destroyed without a commit, or after any error, it records nothing. It must
// not outlive its ledger, and a ledger has one recording open at a time.
class Recording : public EventSink {
public:
    // The closing line of the run whose events came since the last one.
    virtual std::expected<void, std::string> end_run(const ClosingLine& closing) = 0;
    // Makes every ended run durable at once; what each did, in order.
    virtual std::expected<std::vector<RecordCounts>, std::string> commit() = 0;
};

class Ledger {
public:
    virtual ~Ledger() = default;

    // The file or database, as named in messages.
    virtual const std::string& name() const = 0;

    // Opens a recording of runs seen from `machine` at `now_ms`.
    virtual std::expected<std::unique_ptr<Recording>, std::string> begin_recording(std::string_view machine,
                                                                                   std::int64_t now_ms) = 0;

    // A range that holds every stored event time, whatever a query would filter
    // (it may be wider than the events' own); nullopt when no event is held.
    virtual std::expected<std::optional<TimeRange>, std::string> time_range() = 0;

    // Sums of the events that pass the query's filters, one row per group, in
    // no particular order. Sums saturate at 2^64 - 1 (a store whose integers
    // are narrower may fail instead, with an error, beyond 2^63 - 1).
    virtual std::expected<std::vector<GroupRow>, std::string> totals(const LedgerQuery& query) = 0;

    // The rows totals() gives for each of `groupings` (each in place of
    // query.group_by, which is not used), in the same order: a store may sum
    // them all in one pass over the events. This one asks totals() for each.
    virtual std::expected<std::vector<std::vector<GroupRow>>, std::string> totals_each(
        const LedgerQuery& query, std::span<const unsigned> groupings);
};

// Every error is one line without a newline that names the ledger.
using LedgerResult = std::expected<std::unique_ptr<Ledger>, std::string>;

// Opens the ledger at `location`: a postgresql:// or postgres:// URL names a
// PostgreSQL database, anything else is the path of an SQLite file (its
// directory must exist; a new file is made, readable by its owner alone, when
// its first recording commits).
LedgerResult open_ledger(const std::string& location);

// A ledger that lives only as long as the object, for runs reported but not
// kept: an unnamed temporary file, so that a long run needs no more memory.
LedgerResult open_scratch_ledger();

bool is_postgres_location(std::string_view location);

// The tools whose status in the run is "error": their events are not recorded.
std::set<std::string, std::less<>> failed_tools(const ClosingLine& run);

// The day of an event by the rule above.
std::int64_t zone_day(std::int64_t at_ms, const std::vector<ZoneSpan>& zone);

// The spans of the local time zone (TZ, else the system's) over `range`, or
// none for UTC. Found with localtime_r, exact to the second.
std::vector<ZoneSpan> zone_spans(bool utc, const std::optional<TimeRange>& range);

}  // namespace vela_report
