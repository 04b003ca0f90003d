// The ledger's rules over small runs of the reader's output: each case records
// its runs in order, checks what each recording counted, then the grouped sums.

#include "ledger_contract.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "record_text.hpp"

namespace vela_report::testing {

namespace {

// The fields that vary from case to case; event_line writes every other count as fixed values:
// cacheRead 1, cacheWrite 2, output 3 and reasoning 0.
struct Line {
    const char* id;
    const char* at;
    const char* tool;
    const char* session;
    const char* model;  // nullptr: null
    int input;
    int cost;  // -1: no price
};

// One event line as the reader writes it.
std::string event_line(const Line& e) {
    // Keys are written in alphabetical order, and a nullptr model is written as JSON null, which
    // row_text later shows as "-".
    std::string line = std::string(R"({"at":")") + e.at + R"(","cacheRead":1,"cacheWrite":2,"id":")" + e.id +
                       R"(","input":)" + std::to_string(e.input) + R"(,"model":)" +
                       (e.model ? "\"" + std::string(e.model) + "\"" : "null") + R"(,"output":3,"pricing":)";
    // A cost of -1 writes "pricing":null, so the event counts as unpriced and adds nothing to
    // cost_micros; otherwise the pricing object sets costMicros and leaves every rate null.
    line += e.cost < 0 ? std::string("null")
                       : R"({"cacheReadPerMillionMicros":null,"cacheWritePerMillionMicros":null,"costMicros":)" +
                             std::to_string(e.cost) +
                             R"(,"currency":"USD","inputPerMillionMicros":null,"outputPerMillionMicros":null,)"
                             R"("source":"reported_estimate","version":"meterly-)" +
                             std::string(40, '0') + R"(-calculated"})";
    return line + R"(,"reasoning":0,"session":")" + e.session + R"(","tool":")" + e.tool + R"(","type":"event"})" +
           "\n";
}

// One run of the reader from one machine, recorded with the text that event_line and the status
// line build.
struct Recording {
    const char* machine;
    std::vector<Line> events;
    std::vector<const char*> failed;  // sources whose status is "error"
    // The counts that record_text must return for this run, compared as a whole unless
    // counts_differ is set.
    RecordCounts expected;
    // The stores count an id given twice in one run differently (see
    // RecordCounts): only the sum of the counts is checked.
    bool counts_differ = false;
};

// A query and its rows, each "key events input cost unpriced first last", sorted.
struct Check {
    // A set of kBy bits; 0 puts every event into a single row that row_text calls "all".
    unsigned group_by;
    std::vector<std::string> rows;
    // The filters below are copied as they stand into the LedgerQuery; when left empty they do not
    // filter.
    std::vector<ZoneSpan> zone = {};
    std::optional<std::int64_t> since_day = {};
    std::optional<std::int64_t> until_day = {};
    std::optional<std::string> machine = {};
    std::set<std::string, std::less<>> tools = {};
    std::optional<std::int64_t> since_ms = {};
};

struct Case {
    const char* name;
    std::vector<Recording> runs;
    std::vector<Check> checks;
};

// 64-digit ids and sessions like the reader's (the machines case has others:
// a store keeps any text it is given).
const std::string kA(64, 'a'), kB(64, 'b'), kC(64, 'c'), kD(64, 'd'), kE(64, 'e'), kF(64, 'f'), kS1(64, '1'),
    kS2(64, '2');

// Builds the key from the group's parts in a fixed order (day, tool, model, session, machine),
// joined by "/", with an empty part shown as "-". A session keeps only its first four characters,
// so kS1 shows as "1111".
std::string row_text(const GroupRow& row, unsigned group_by) {
    std::string key;
    auto part = [&](unsigned bit, const std::string& text) {
        if (!(group_by & bit)) return;
        key += (key.empty() ? "" : "/") + (text.empty() ? std::string("-") : text);
    };
    part(kByDay, std::to_string(row.day));
    part(kByTool, row.tool);
    part(kByModel, row.model);
    part(kBySession, row.session.substr(0, 4));
    part(kByMachine, row.machine);
    const Totals& t = row.totals;
    // After the key come events, input, cost in micros, unpriced events, and the first and last
    // instant in ms.
    return (key.empty() ? "all" : key) + " " + std::to_string(t.events) + " " + std::to_string(t.input) + " " +
           std::to_string(t.cost_micros) + " " + std::to_string(t.unpriced_events) + " " +
           std::to_string(row.first_ms) + " " + std::to_string(row.last_ms);
}

// 2025-03-01T02:30:00Z is 1740796200000 ms, day 20148; 23:00Z the evening before.
const std::vector<Case>& cases() {
    // In the first case, the second run gives only kA again, yet all three events stay: 10 + 20 +
    // 30 = 60 input, 100 + 200 = 300 micros, and the qwen event is the one unpriced. In the
    // reordered case, amp/laptop's 4 events and 79 input are kB 2, kC 4, kD 9 and kE 64, while kA,
    // given again from desktop, counts there with kF: 1 + 128 = 129. In the zone case, an offset
    // of -5 h moves the instant 1740796200000 back to day 20147, while 1740870000000 and
    // 1740891599999 both fall on 20148, with 2 + 4 = 6 input. The last check starts 1 ms after the
    // last event, so it gets no rows.
    static const std::vector<Case> table = {
        {"an event pruned from the agent's files stays",
         {{"laptop",
           {{kA.c_str(), "2025-03-01T02:30:00Z", "amp", kS1.c_str(), "m", 10, 100},
            {kB.c_str(), "2025-03-01T02:31:00Z", "amp", kS1.c_str(), "m", 20, 200},
            {kC.c_str(), "2025-03-02T00:00:00Z", "qwen", kS2.c_str(), "q", 30, -1}},
           {},
           {3, 0, 0}},
          {"laptop", {{kA.c_str(), "2025-03-01T02:30:00Z", "amp", kS1.c_str(), "m", 10, 100}}, {}, {0, 0, 1}}},
         {{0, {"all 3 60 300 1 1740796200000 1740873600000"}},
          {kByTool, {"amp 2 30 300 0 1740796200000 1740796260000", "qwen 1 30 0 1 1740873600000 1740873600000"}}}},
        {"a snapshot session that grew is one event with the new counts",
         {{"laptop", {{kA.c_str(), "2025-03-01T02:30:00Z", "hermes", kS1.c_str(), nullptr, 10, -1}}, {}, {1, 0, 0}},
          {"laptop", {{kA.c_str(), "2025-03-01T05:00:00Z", "hermes", kS1.c_str(), nullptr, 25, -1}}, {}, {0, 1, 0}}},
         {{kByModel | kBySession, {"-/1111 1 25 0 1 1740805200000 1740805200000"}}}},
        {"a newer price revision reprices; the same output again changes nothing",
         {{"laptop", {{kA.c_str(), "2025-03-01T02:30:00Z", "amp", kS1.c_str(), "m", 10, 100}}, {}, {1, 0, 0}},
          {"laptop", {{kA.c_str(), "2025-03-01T02:30:00Z", "amp", kS1.c_str(), "m", 10, 150}}, {}, {0, 1, 0}},
          {"laptop", {{kA.c_str(), "2025-03-01T02:30:00Z", "amp", kS1.c_str(), "m", 10, 150}}, {}, {0, 0, 1}}},
         {{0, {"all 1 10 150 0 1740796200000 1740796200000"}}}},
        {"a source that failed changes none of its events",
         {{"laptop", {{kA.c_str(), "2025-03-01T02:30:00Z", "kimi", kS1.c_str(), "k", 10, 100}}, {}, {1, 0, 0}},
          {"laptop",
           {{kA.c_str(), "2025-03-01T02:30:00Z", "kimi", kS1.c_str(), "k", 99, 999},
            {kB.c_str(), "2025-03-01T02:30:00Z", "amp", kS2.c_str(), "m", 5, 5}},
           {"kimi"},
           {1, 0, 0}}},
         {{kByTool, {"amp 1 5 5 0 1740796200000 1740796200000", "kimi 1 10 100 0 1740796200000 1740796200000"}}}},
        {"two machines side by side, per machine and combined; ids that are not digests",
         {{"laptop",
           {{"x-1", "2025-03-01T02:30:00Z", "pi", "s-1", "m", 10, 100},
            {"x-2", "2025-03-01T23:00:00Z", "pi", "s-1", "m", 20, 200}},
           {},
           {2, 0, 0}},
          {"desktop", {{"y-1", "2025-03-02T01:00:00Z", "amp", "s-2", "m", 40, 400}}, {}, {1, 0, 0}}},
         {{kByMachine,
           {"desktop 1 40 400 0 1740877200000 1740877200000", "laptop 2 30 300 0 1740796200000 1740870000000"}},
          {0, {"all 1 40 400 0 1740877200000 1740877200000"}, {}, {}, {}, "desktop"},
          {0, {"all 3 70 700 0 1740796200000 1740877200000"}},
          {kBySession, {"s-1 2 30 300 0 1740796200000 1740870000000", "s-2 1 40 400 0 1740877200000 1740877200000"}},
          {0, {}, {}, {}, {}, "nowhere"},
          {kByTool, {"pi 2 30 300 0 1740796200000 1740870000000"}, {}, {}, {}, {}, {"pi", "qwen"}}}},
        {"a run recorded again in another order, with events gone, one new between them and one grown",
         {{"laptop",
           {{kA.c_str(), "2025-03-01T01:00:00Z", "amp", kS1.c_str(), "m", 1, 1},
            {kB.c_str(), "2025-03-01T02:00:00Z", "amp", kS1.c_str(), "m", 2, 2},
            {kC.c_str(), "2025-03-01T03:00:00Z", "amp", kS1.c_str(), "m", 4, 4},
            {kD.c_str(), "2025-03-01T04:00:00Z", "amp", kS1.c_str(), "m", 8, 8},
            {"q-1", "2025-03-01T01:30:00Z", "qwen", kS2.c_str(), "q", 16, -1},
            {"q-2", "2025-03-01T02:30:00Z", "qwen", kS2.c_str(), "q", 32, -1}},
           {},
           {6, 0, 0}},
          {"laptop",
           {{"q-1", "2025-03-01T01:30:00Z", "qwen", kS2.c_str(), "q", 16, -1},
            {"q-2", "2025-03-01T02:30:00Z", "qwen", kS2.c_str(), "q", 32, -1},
            {kA.c_str(), "2025-03-01T01:00:00Z", "amp", kS1.c_str(), "m", 1, 1},
            {kE.c_str(), "2025-03-01T01:10:00Z", "amp", kS1.c_str(), "m", 64, 64},
            {kC.c_str(), "2025-03-01T03:00:00Z", "amp", kS1.c_str(), "m", 4, 4},
            {kD.c_str(), "2025-03-01T04:00:00Z", "amp", kS1.c_str(), "m", 9, 9}},
           {},
           {1, 1, 4}},
          // The same again, from another machine: every line differs by its machine.
          {"desktop",
           {{kA.c_str(), "2025-03-01T01:00:00Z", "amp", kS1.c_str(), "m", 1, 1},
            {kF.c_str(), "2025-03-01T05:00:00Z", "amp", kS1.c_str(), "m", 128, 128}},
           {},
           {1, 1, 0}}},
         {{kByTool | kByMachine,
           {"amp/desktop 2 129 129 0 1740790800000 1740805200000", "amp/laptop 4 79 79 0 1740791400000 1740801600000",
            "qwen/laptop 2 48 0 2 1740792600000 1740796200000"}}}},
        {"the last line of an id in a run wins",
         {{"laptop", {{kA.c_str(), "2025-03-01T01:00:00Z", "amp", kS1.c_str(), "m", 1, 1}}, {}, {1, 0, 0}},
          {"laptop",
           {{kA.c_str(), "2025-03-01T01:00:00Z", "amp", kS1.c_str(), "m", 2, 2},
            {kA.c_str(), "2025-03-01T01:00:00Z", "amp", kS1.c_str(), "m", 1, 1},
            {kB.c_str(), "2025-03-01T02:00:00Z", "amp", kS1.c_str(), "m", 4, 4},
            {kB.c_str(), "2025-03-01T02:00:00Z", "amp", kS1.c_str(), "m", 8, 8}},
           {},
           {},
           true}},
         {{0, {"all 2 9 9 0 1740790800000 1740794400000"}}}},
        {"a failed source's lines never count, even under an id that another source gives too",
         {{"laptop", {{kA.c_str(), "2025-03-01T01:00:00Z", "amp", kS1.c_str(), "m", 1, 1}}, {}, {1, 0, 0}},
          {"laptop",
           {{kA.c_str(), "2025-03-01T01:00:00Z", "amp", kS1.c_str(), "m", 2, 2},
            {kA.c_str(), "2025-03-01T01:00:00Z", "kimi", kS1.c_str(), "k", 4, 4}},
           {"kimi"},
           {0, 1, 0}},
          {"laptop",
           {{kA.c_str(), "2025-03-01T01:00:00Z", "kimi", kS1.c_str(), "k", 8, 8},
            {kB.c_str(), "2025-03-01T02:00:00Z", "amp", kS1.c_str(), "m", 16, 16}},
           {"kimi"},
           {1, 0, 0}}},
         {{kByTool, {"amp 2 18 18 0 1740790800000 1740794400000"}}}},
        {"days in a zone: the offset in force at each instant, since and until inclusive",
         {{"laptop",
           {{kA.c_str(), "2025-03-01T02:30:00Z", "amp", kS1.c_str(), "m", 1, 1},
            {kB.c_str(), "2025-03-01T23:00:00Z", "amp", kS1.c_str(), "m", 2, 2},
            {kC.c_str(), "2025-03-02T04:59:59.999Z", "amp", kS1.c_str(), "m", 4, 4}},
           {},
           {3, 0, 0}}},
         {{kByDay,
           {"20147 1 1 1 0 1740796200000 1740796200000", "20148 2 6 6 0 1740870000000 1740891599999"},
           {{0, -5 * 3'600'000}}},
          // From 23:00Z on, UTC+2: the evening event falls on the 2nd, with the last.
          {kByDay,
           {"20147 1 1 1 0 1740796200000 1740796200000", "20149 2 6 6 0 1740870000000 1740891599999"},
           {{0, -5 * 3'600'000}, {1740870000000, 2 * 3'600'000}}},
          {kByDay, {"20148 2 3 3 0 1740796200000 1740870000000", "20149 1 4 4 0 1740891599999 1740891599999"}},
          {kByDay, {"20148 2 6 6 0 1740870000000 1740891599999"}, {{0, -5 * 3'600'000}}, 20148, 20148},
          {kByDay | kByTool, {"20149/amp 1 4 4 0 1740891599999 1740891599999"}, {}, 20149, {}},
          {kByDay | kByTool, {}, {}, 20150, {}},
          {0, {"all 1 1 1 0 1740796200000 1740796200000"}, {{0, -5 * 3'600'000}}, {}, 20147},
          // From an instant on, inclusive, whatever the zone.
          {kByDay, {"20148 2 6 6 0 1740870000000 1740891599999"}, {{0, -5 * 3'600'000}}, {}, {}, {}, {}, 1740870000000},
          {0, {}, {}, {}, {}, {}, {}, 1740891600000}}},
    };
    return table;
}

}  // namespace

// Each case starts from a new ledger made by the parameter's factory, so cases never see one
// another's events.
TEST_P(LedgerContract, RecordsAndSumsByTheRules) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto ledger = GetParam()();
        ASSERT_TRUE(ledger) << ledger.error();
        // Recording times start at 1,000 and go up by one for each run, so that later runs in a
        // case are recorded at later times.
        std::int64_t now = 1'000;
        for (const Recording& run : c.runs) {
            std::string text;
            for (const Line& line : run.events) text += event_line(line);
            std::string sources;
            for (const char* tool : run.failed) {
                sources += std::string(sources.empty() ? "" : ",") +
                           R"({"events":0,"skipped":0,"status":"error","tool":")" + tool + "\"}";
            }
            // Each run ends with a status line that lists only its failed sources, each with
            // status "error"; the reader marks the stream as not truncated.
            text += R"({"sources":[)" + sources + R"(],"truncated":false,"type":"status"})" + "\n";
            const auto counts = record_text(**ledger, text, run.machine, now++);
            ASSERT_TRUE(counts) << counts.error();
            // In the last-line-wins case the second run gives four lines under two ids, so only
            // the sum check below applies to it: 4 lines and kept = 4.
            if (!run.counts_differ) {
                EXPECT_EQ(*counts, run.expected);
            }
            // Every line that counts is counted once.
            std::size_t kept = 0;
            // A line counts unless its tool is one of the run's failed sources; in the
            // failed-source cases the kimi lines are left out of kept.
            for (const Line& line : run.events) {
                kept += std::find_if(run.failed.begin(), run.failed.end(), [&](const char* tool) {
                            return std::string_view(tool) == line.tool;
                        }) == run.failed.end();
            }
            EXPECT_EQ(counts->added + counts->replaced + counts->unchanged, kept);
        }
        const auto range = (*ledger)->time_range();
        // Every case records at least one event, so the range must exist and be non-empty; each
        // row's first and last instants are then checked to lie inside it.
        ASSERT_TRUE(range && *range);
        for (const Check& check : c.checks) {
            LedgerQuery query{.group_by = check.group_by,
                              .zone = check.zone,
                              .since_day = check.since_day,
                              .until_day = check.until_day,
                              .since_ms = check.since_ms,
                              .tools = check.tools,
                              .machine = check.machine};
            const auto rows = (*ledger)->totals(query);
            ASSERT_TRUE(rows) << rows.error();
            std::vector<std::string> texts;
            for (const GroupRow& row : *rows) {
                texts.push_back(row_text(row, check.group_by));
                EXPECT_LE((*range)->first_ms, row.first_ms);
                EXPECT_GE((*range)->last_ms, row.last_ms);
            }
            // The expected rows are written sorted, so the order in which totals returns its rows
            // does not matter.
            std::sort(texts.begin(), texts.end());
            EXPECT_EQ(texts, check.rows) << "group_by " << check.group_by;

            // The same rows when summed in one pass beside another grouping,
            // and that one's rows as totals() gives them.
            const unsigned groupings[] = {kBySession | kByMachine, check.group_by};
            const auto each = (*ledger)->totals_each(query, groupings);
            ASSERT_TRUE(each) << each.error();
            ASSERT_EQ(each->size(), 2u);
            // The query is reused with only group_by changed, so both queries share the same
            // filters.
            query.group_by = groupings[0];
            const auto alone = (*ledger)->totals(query);
            ASSERT_TRUE(alone) << alone.error();
            for (std::size_t i = 0; i < 2; ++i) {
                const std::vector<GroupRow>& expected = i == 0 ? *alone : *rows;
                std::vector<std::string> got, want;
                for (const GroupRow& row : (*each)[i]) got.push_back(row_text(row, groupings[i]));
                for (const GroupRow& row : expected) want.push_back(row_text(row, groupings[i]));
                std::sort(got.begin(), got.end());
                std::sort(want.begin(), want.end());
                EXPECT_EQ(got, want) << "group_by " << groupings[i] << " beside " << groupings[1 - i];
            }
        }
    }
}

// An empty ledger: time_range succeeds with no range, and totals gives no rows even with group_by
// 0, so there is no "all" row with zero counts.
TEST_P(LedgerContract, NothingRecordedHoldsNoTimeRangeAndNoRows) {
    auto ledger = GetParam()();
    ASSERT_TRUE(ledger) << ledger.error();
    const auto range = (*ledger)->time_range();
    ASSERT_TRUE(range);
    EXPECT_FALSE(*range);
    for (const unsigned group_by : {0u, unsigned{kByDay | kByTool}}) {
        const auto rows = (*ledger)->totals({.group_by = group_by});
        ASSERT_TRUE(rows) << rows.error();
        EXPECT_TRUE(rows->empty());
    }
}

}  // namespace vela_report::testing
