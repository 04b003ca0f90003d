// The shared ledger on a real PostgreSQL server (postgres_server.hpp): many
// processes recording at once, the newest observation winning whatever the
// order of commits, and the faults a team meets (a server that stops
// mid-recording, a wrong password, a ledger of a newer version).

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "harness.hpp"
#include "killed_import.hpp"
#include "ledger.hpp"
#include "ledger_contract.hpp"
#include "postgres_server.hpp"
#include "record_text.hpp"

namespace vela_report::testing {

namespace {

// The rules every store keeps (ledger_contract.cpp), each case on a database of
// its own on one server for the test process, stopped when the process ends.
LedgerResult open_fresh_postgres_ledger() {
    static vela_test::PostgresServer server;
    static int databases = 0;
    return open_ledger(server.create_database("contract_" + std::to_string(++databases)));
}

std::vector<LedgerFactory> postgres_stores() {
    if (!vela_test::postgres_bin_dir() && !vela_test::postgres_required()) return {};
    return {LedgerFactory(&open_fresh_postgres_ledger)};
}

}  // namespace

// Without a server (outside CI), the cases are not run here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LedgerContract);
INSTANTIATE_TEST_SUITE_P(Postgres, LedgerContract, ::testing::ValuesIn(postgres_stores()),
                         [](const auto&) { return std::string("Server"); });

}  // namespace vela_report::testing

namespace {

using namespace vela_report;
using vela_report::testing::record_text;
using vela_test::PostgresServer;

std::unique_ptr<PostgresServer> start_server() {
    if (!vela_test::postgres_bin_dir() && !vela_test::postgres_required()) return nullptr;
    return std::make_unique<PostgresServer>();
}

#define START_SERVER(server)            \
    const auto server = start_server(); \
    if (!server) GTEST_SKIP() << "PostgreSQL is not installed (apt-get install postgresql); CI never skips"

// A reader's output of the events first..first+count-1 of a made-up history:
// two tools, three models, every fifth event unpriced. `extra` is added to each
// event's input, so that a later run of the same events differs.
std::string reader_output(int first, int count, int extra = 0) {
    std::string out;
    for (int n = first; n < first + count; ++n) {
        char line[512];
        std::snprintf(line, sizeof line,
                      R"({"at":"2025-03-%02dT%02d:00:00Z","cacheRead":%d,"cacheWrite":0,"id":"%064x","input":%d,)"
                      R"("model":"model-%d","output":%d,"pricing":%s,"reasoning":0,"session":"%064x",)"
                      R"("tool":"%s","type":"event"})"
                      "\n",
                      1 + n % 28, n % 24, n % 11, n, 100 + n + extra, n % 3, n % 7,
                      n % 5 == 0 ? "null" : (R"({"costMicros":)" + std::to_string(n * 10) + "}").c_str(), n / 10,
                      n % 2 ? "amp" : "kimi");
        out += line;
    }
    return out + R"({"sources":[{"events":1,"skipped":0,"status":"ok","tool":"amp"},)"
                 R"({"events":1,"skipped":0,"status":"ok","tool":"kimi"}],"truncated":false,"type":"status"})"
                 "\n";
}

std::unique_ptr<Ledger> open_url(const std::string& url) {
    auto ledger = open_ledger(url);
    if (!ledger) throw std::runtime_error(ledger.error());
    return std::move(*ledger);
}

std::vector<GroupRow> totals(Ledger& ledger, unsigned group_by) {
    auto rows = ledger.totals({.group_by = group_by});
    if (!rows) throw std::runtime_error(rows.error());
    std::sort(rows->begin(), rows->end(), [](const GroupRow& a, const GroupRow& b) {
        return std::tie(a.day, a.tool, a.model, a.machine) < std::tie(b.day, b.tool, b.model, b.machine);
    });
    return std::move(*rows);
}

bool same(const std::vector<GroupRow>& a, const std::vector<GroupRow>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const GroupRow& x, const GroupRow& y) {
        return x.day == y.day && x.tool == y.tool && x.model == y.model && x.machine == y.machine &&
               x.totals == y.totals;
    });
}

TEST(SharedLedger, EightProcessesRecordingAtOnceGiveTheTotalsOfRecordingOneByOne) {
    START_SERVER(server);
    // Eight runs over overlapping windows of one history: most events are in
    // four runs, each later window seeing them later and with more input (a
    // session that grew). The newest observation wins, whichever commits last.
    std::vector<std::string> runs;
    for (int k = 0; k < 8; ++k) runs.push_back(reader_output(k * 500, 2000, k));
    const auto machine = [](int k) { return "machine-" + std::to_string(k); };

    const std::string at_once = server->create_database("at_once");
    // The children open the new database at once (its schema is made once,
    // whichever comes first), say so, and all record at once: each waits for a
    // gate to close.
    int open_gate[2], record_gate[2], ready[2];
    ASSERT_EQ(::pipe(open_gate), 0);
    ASSERT_EQ(::pipe(record_gate), 0);
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<pid_t> children;
    for (int k = 0; k < 8; ++k) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(open_gate[1]);
            ::close(record_gate[1]);
            char byte = 0;
            if (::read(open_gate[0], &byte, 1) != 0) ::_exit(2);
            auto ledger = open_ledger(at_once);
            if (!ledger) std::fprintf(stderr, "%s\n", ledger.error().c_str());
            const bool go = ::write(ready[1], &byte, 1) == 1 && ::read(record_gate[0], &byte, 1) == 0;
            const bool ok = go && ledger && record_text(**ledger, runs[k], machine(k), 1000 + k);
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(open_gate[0]);
    ::close(record_gate[0]);
    ::close(open_gate[1]);
    for (char byte = 0; const pid_t child : children) EXPECT_EQ(::read(ready[0], &byte, 1), 1) << child;
    ::close(record_gate[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    auto one_by_one = open_url(server->create_database("one_by_one"));
    for (int k = 0; k < 8; ++k) ASSERT_TRUE(record_text(*one_by_one, runs[k], machine(k), 1000 + k));
    auto concurrent = open_url(at_once);
    for (const unsigned group_by : {0u, unsigned{kByDay | kByTool | kByModel}, unsigned{kByMachine}}) {
        EXPECT_TRUE(same(totals(*concurrent, group_by), totals(*one_by_one, group_by))) << group_by;
    }
    const auto all = totals(*concurrent, 0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].totals.events, 5500u);
}

TEST(SharedLedger, TheNewestObservationWinsWhateverTheOrderOfRecording) {
    START_SERVER(server);
    auto ledger = open_url(server->create_database("ledger"));
    ASSERT_EQ(record_text(*ledger, reader_output(0, 10, 50), "desktop", 2000), (RecordCounts{.added = 10}));
    // A machine that read its files earlier records afterwards: the five events
    // both saw keep the desktop's newer lines.
    ASSERT_EQ(record_text(*ledger, reader_output(5, 10), "laptop", 1000), (RecordCounts{.added = 5, .unchanged = 5}));
    const auto machines = totals(*ledger, kByMachine);
    ASSERT_EQ(machines.size(), 2u);
    EXPECT_EQ(machines[0].machine, "desktop");
    EXPECT_EQ(machines[0].totals.events, 10u);
    EXPECT_EQ(machines[0].totals.input, 10u * 100 + 45 + 10 * 50);
    EXPECT_EQ(machines[1].totals.events, 5u);
}

// `vela_usage_report import FILE` into the ledger at `url`, from an empty home.
e2e::RunOutput import(const std::string& url, const std::string& text) {
    const e2e::TempDir home;
    const auto file = home.path() / "run.jsonl";
    e2e::write_text(file, text);
    return e2e::run_reader({.args = {"import", "--machine", "laptop", file.string()},
                            .env = {{"HOME", home.path().string()}, {"VELA_LEDGER", url}},
                            .program = VELA_REPORT_BINARY});
}

TEST(SharedLedger, EveryViewShowsWhatTheLocalLedgerShows) {
    START_SERVER(server);
    const std::string url = server->create_database("ledger");
    const e2e::TempDir dir;
    const std::string file = (dir.path() / "ledger.db").string();
    // The report's fixture stream from one machine, and from another a run
    // that then grew.
    const auto fixture = e2e::fixture_path("stream.jsonl").string();
    const auto first = (dir.path() / "first.jsonl").string(), grown = (dir.path() / "grown.jsonl").string();
    e2e::write_text(first, reader_output(0, 40));
    e2e::write_text(grown, reader_output(0, 40, 3));
    auto run = [&](const std::string& ledger, std::vector<std::string> args) {
        args.insert(args.end(), {"--ledger", ledger});
        // An empty home: a view runs the reader, which has nothing to record.
        return e2e::run_reader({.args = std::move(args),
                                .env = {{"HOME", dir.path().string()}, {"TZ", "EST5EDT,M3.2.0,M11.1.0"}},
                                .program = VELA_REPORT_BINARY});
    };
    for (const std::string& ledger : {url, file}) {
        for (const auto& [machine, input] : {std::pair{"laptop", fixture}, {"desktop", first}, {"desktop", grown}}) {
            const auto imported = run(ledger, {"import", "--machine", machine, input});
            ASSERT_EQ(imported.exit_code, 0) << imported.err;
        }
    }
    const std::vector<std::vector<std::string>> views = {{"daily"},
                                                         {"monthly", "--utc"},
                                                         {"models", "--json"},
                                                         {"tools"},
                                                         {"sessions"},
                                                         {"machines"},
                                                         {"daily", "--machine", "laptop", "--since", "2025-03-01"},
                                                         {"tools", "--source", "amp,kimi", "--json", "--utc"}};
    for (const auto& view : views) {
        const auto shared = run(url, view), local = run(file, view);
        EXPECT_EQ(shared.exit_code, 0) << shared.err;
        EXPECT_EQ(shared.out, local.out) << view[0];
    }
    const std::string machines = run(url, {"machines"}).out;
    EXPECT_NE(machines.find("\ndesktop "), std::string::npos) << machines;
    EXPECT_NE(machines.find("\nlaptop "), std::string::npos) << machines;
}

// The command failed with one line on standard error that names the ledger by
// its masked URL and holds `reason`.
void expect_refused(const e2e::RunOutput& result, const std::string& reason) {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("vela_usage_report: ledger postgresql://vela:***@/")) << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

TEST(SharedLedger, AServerStoppedMidRecordingKeepsNothingOfThatRun) {
    START_SERVER(server);
    const std::string url = server->create_database("ledger");
    ASSERT_EQ(import(url, reader_output(0, 100)).exit_code, 0);
    const auto before = totals(*open_url(url), kByTool | kByMachine);

    // A second connection holds the events table, so that the next recording
    // waits inside its transaction; the server stops while it waits.
    PGconn* holder = PQconnectdb(url.c_str());
    PQclear(PQexec(holder, "BEGIN; LOCK TABLE vela_events IN EXCLUSIVE MODE"));
    auto recording = std::async(std::launch::async, [&] { return import(url, reader_output(50, 2000, 7)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server->sql("ledger",
                       "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
                       " AND query LIKE '%INSERT INTO vela_events%'") != "1") {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the recording never reached the events";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server->stop();
    PQfinish(holder);
    expect_refused(recording.get(), "the connection was lost");

    server->start();
    EXPECT_TRUE(same(totals(*open_url(url), kByTool | kByMachine), before));
    EXPECT_EQ(server->sql("ledger", "SELECT count(*) FROM vela_recordings"), "1");
}

TEST(SharedLedger, ARecordingKilledHalfWayThroughItsStreamKeepsNothingOfIt) {
    START_SERVER(server);
    const std::string url = server->create_database("ledger");
    ASSERT_EQ(import(url, reader_output(0, 100)).exit_code, 0);
    const auto before = totals(*open_url(url), kByTool | kByMachine);

    const std::string stream = reader_output(50, 20000, 7);
    const e2e::TempDir home;
    const int status = vela_report::testing::import_killed_after(
        stream.substr(0, stream.size() / 2), {{"HOME", home.path().string()}, {"VELA_LEDGER", url}});
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording ended before it could be killed: " << status;
    EXPECT_TRUE(same(totals(*open_url(url), kByTool | kByMachine), before));
    EXPECT_EQ(server->sql("ledger", "SELECT count(*) FROM vela_recordings"), "1");
}

TEST(SharedLedger, RecordingAgainWhatTheLedgerHoldsWritesNoRow) {
    START_SERVER(server);
    auto ledger = open_url(server->create_database("ledger"));
    const std::string run = reader_output(0, 2000);
    ASSERT_EQ(record_text(*ledger, run, "laptop", 1000), (RecordCounts{.added = 2000}));
    // Each row's version (xmin), place (ctid) and last change.
    const char* rows =
        "SELECT md5(string_agg(id || ctid::text || xmin::text || last_seen_ms, ',' ORDER BY id))"
        " FROM vela_events";
    const std::string held = server->sql("ledger", rows);
    ASSERT_EQ(record_text(*ledger, run, "laptop", 2000), (RecordCounts{.unchanged = 2000}));
    EXPECT_EQ(server->sql("ledger", rows), held);
    EXPECT_EQ(server->sql("ledger", "SELECT DISTINCT last_seen_ms FROM vela_events"), "1000");
    // A line that changed is written, and only that one.
    std::string grown = run;
    const std::string first_input = "\"input\":100,";
    grown.replace(grown.find(first_input), first_input.size(), "\"input\":900,");
    const auto counts = record_text(*ledger, grown, "laptop", 3000);
    ASSERT_TRUE(counts) << counts.error();
    EXPECT_EQ(*counts, (RecordCounts{.replaced = 1, .unchanged = 1999}));
    EXPECT_EQ(server->sql("ledger",
                          "SELECT count(*) || ' ' || max(last_seen_ms) FROM vela_events"
                          " WHERE last_seen_ms = 3000"),
              "1 3000");
}

TEST(SharedLedger, AnImportOfSeveralFilesIsOneTransaction) {
    START_SERVER(server);
    const std::string url = server->create_database("ledger");
    const e2e::TempDir dir;
    const auto good = dir.path() / "good.jsonl", bad = dir.path() / "bad.jsonl";
    e2e::write_text(good, reader_output(0, 40));
    e2e::write_text(bad, reader_output(100, 40).substr(0, 1000));
    auto run = [&](std::vector<std::string> files) {
        files.insert(files.begin(), "import");
        return e2e::run_reader({.args = std::move(files),
                                .env = {{"HOME", dir.path().string()}, {"VELA_LEDGER", url}},
                                .program = VELA_REPORT_BINARY});
    };
    const auto refused = run({good.string(), bad.string()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find(bad.string() + ": not the output of vela_agent_reader: "), std::string::npos)
        << refused.err;
    EXPECT_EQ(server->sql("ledger", "SELECT count(*) FROM vela_events"), "0");
    const auto twice = run({good.string(), good.string()});
    EXPECT_EQ(twice.out, good.string() + ": 40 events new, 0 replaced, 0 unchanged\n" + good.string() +
                             ": 0 events new, 0 replaced, 40 unchanged\n")
        << twice.err;
}

TEST(SharedLedger, AWrongPasswordIsRefusedAndNeverPrinted) {
    START_SERVER(server);
    server->create_database("ledger");
    const auto result = import(server->url("ledger", "not-the-pw"), reader_output(0, 10));
    expect_refused(result, "password authentication failed");
    EXPECT_EQ(result.err.find("not-the-pw"), std::string::npos);
}

TEST(SharedLedger, AServerThatIsDownIsOneLine) {
    START_SERVER(server);
    const std::string url = server->create_database("ledger");
    server->stop();
    expect_refused(import(url, reader_output(0, 10)), "cannot connect");
}

TEST(SharedLedger, ALedgerOfANewerVersionIsRefusedAndLeftAsItIs) {
    START_SERVER(server);
    const std::string url = server->create_database("ledger");
    ASSERT_EQ(import(url, reader_output(0, 10)).exit_code, 0);
    server->sql("ledger", "UPDATE vela_ledger_version SET version = 2");
    expect_refused(import(url, reader_output(0, 20, 1)), "was written by a newer vela_usage_report (ledger version 2");
    EXPECT_EQ(server->sql("ledger", "SELECT version FROM vela_ledger_version"), "2");
    EXPECT_EQ(server->sql("ledger", "SELECT count(*) || ' ' || sum(input) FROM vela_events"), "10 1045");
}

}  // namespace
