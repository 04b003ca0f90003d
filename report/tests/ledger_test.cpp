// The usage ledger end to end: the built report over fixture homes and the
// reader's outputs, recording into a ledger in a temporary directory (never the
// real home: every run sets HOME, and VELA_LEDGER or --ledger).

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "killed_import.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Ledger : public ::testing::Test {
protected:
    // Each test gets its own temporary directory; the constructor makes the fake home and the data
    // directory that the default ledger path `data/ledger.db` lives in, so nothing but the ledger
    // file itself is left to the report to create.
    Ledger() {
        fs::create_directories(home_);
        fs::create_directories(dir_.path() / "data");
    }

    // The report with the reader of this build (found beside it, in ../src/).
    e2e::RunOutput report(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                          const fs::path& input = "/dev/null") {
        // std::map::merge leaves in `env` any key it already holds, so a caller's value wins over
        // these defaults: a case passing VELA_LEDGER "" keeps the empty value. PATH names a
        // directory that does not exist, so no program can be found through PATH, and TZ UTC0
        // fixes the zone.
        env.merge(std::map<std::string, std::string>{
            {"HOME", home_.string()}, {"PATH", "/nonexistent"}, {"TZ", "UTC0"}, {"VELA_LEDGER", ledger_.string()}});
        return e2e::run_reader(
            {.args = std::move(args), .env = std::move(env), .program = VELA_REPORT_BINARY, .stdin_path = input});
    }

    // The JSON report without the reader's source statuses of the run.
    std::string history(std::vector<std::string> args = {}) {
        // Prepends the two flags, so `history({"tools"})` runs `--json --utc tools`.
        args.insert(args.begin(), {"--json", "--utc"});
        const auto result = report(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::string out = result.out;
        // Cuts from `,"sources":[` through the first `]` after it, so two runs compare equal even
        // when the reader's source statuses differ between them.
        const std::size_t from = out.find(",\"sources\":[");
        if (from != std::string::npos) out.erase(from, out.find("]", from) + 1 - from);
        return out;
    }

    void copy_fixture_home(const char* agent) {
        fs::copy(fs::path(VELA_READER_FIXTURES_DIR) / agent / "home", home_,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // Declared before home_ and ledger_, whose initializers read dir_.path(); members are built in
    // declaration order, so moving this below them would read an unbuilt TempDir.
    e2e::TempDir dir_;
    fs::path home_ = dir_.path() / "home";
    // Read afresh by every report() call, so assigning a new path here points all later runs at
    // another ledger.
    fs::path ledger_ = dir_.path() / "data" / "ledger.db";
};

// A number `"key":` of the report's totals, or of the row whose key is `row`.
std::uint64_t member(const std::string& json, const std::string& row, const std::string& key) {
    // With an empty `row` the search starts at the totals object; otherwise it starts at the `{`
    // that opens the object holding `"key":"<row>"`, and the first later `"<key>":` is taken.
    const std::size_t from =
        row.empty() ? json.find("\"totals\":{") : json.rfind('{', json.find("\"key\":\"" + row + "\""));
    const std::size_t at = json.find("\"" + key + "\":", from);
    if (from == std::string::npos || at == std::string::npos) return UINT64_MAX;
    // Skips the key, its two quotes and the colon: for key `events` that is 6 + 3 = 9 characters,
    // and std::stoull reads the digits that follow.
    return std::stoull(json.substr(at + key.size() + 3));
}

std::string file_bytes(const fs::path& path) { return e2e::read_text(path); }

TEST_F(Ledger, HistoryOutlivesTheAgentsFilesAndASnapshotIsOneEventWithItsNewCounts) {
    // Two agents' fixture homes are merged into the one home, so the first report sees both
    // agents' sessions.
    copy_fixture_home("amp");
    copy_fixture_home("droid");
    const std::string first = history();
    // Events in the totals of the first run, which also records them into the ledger.
    const std::uint64_t events = member(first, "", "events");
    ASSERT_GT(events, 20u) << first;

    // The agents prune: without the ledger the history shrinks, with it nothing is lost.
    fs::remove_all(home_ / ".local" / "share" / "amp" / "threads");
    // --no-ledger reads only what the agents' files still hold, so pruning amp's threads must
    // lower the count below `events`.
    const auto live = report({"--json", "--utc", "--no-ledger"});
    EXPECT_LT(member(live.out, "", "events"), events) << live.out;
    // With the ledger, the pruned threads still come back, byte for byte as in the first report.
    EXPECT_EQ(history(), first);
    EXPECT_EQ(history({"tools"}), history({"tools"}));

    // A droid session goes on: its one event comes back with larger counts.
    const fs::path settings = home_ / ".factory" / "sessions" / "-work-app" / "abc.settings.json";
    std::string text = file_bytes(settings);
    // Replaces the 18 characters `"inputTokens": 100` with the same field at 400, so the grown
    // session adds 400 − 100 = 300 input tokens while the event count stays the same.
    text.replace(text.find("\"inputTokens\": 100"), 18, "\"inputTokens\": 400");
    e2e::write_text(settings, text);
    const std::string grown = history();
    EXPECT_EQ(member(grown, "", "events"), events);
    EXPECT_EQ(member(grown, "", "input"), member(first, "", "input") + 300);
    // A ledger written under the default data path in the home would show that VELA_LEDGER was
    // ignored.
    EXPECT_FALSE(fs::exists(home_ / ".local" / "share" / "vela")) << "the ledger went where VELA_LEDGER says";
}

TEST_F(Ledger, ImportCountsAndTwoMachinesSideBySide) {
    const fs::path stream = e2e::fixture_path("stream.jsonl");
    // The same run from another machine: other ids, the same events.
    std::string other = file_bytes(stream);
    // Inserts a `d` after every `"id":"`, so each id becomes another id; the next search starts at
    // the inserted letter and cannot match the same id twice.
    for (std::size_t at = 0; (at = other.find("\"id\":\"", at)) != std::string::npos; at += 6)
        other.insert(at + 6, "d");
    const fs::path desktop = dir_.path() / "desktop.jsonl";
    e2e::write_text(desktop, other);

    // Run in order: the second laptop import of the same file must find all 10 events unchanged,
    // and the desktop one reads its copy from standard input.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } imports[] = {
        {{"import", "--machine", "laptop", stream.string()},
         stream.string() + ": 10 events new, 0 replaced, 0 unchanged\n"},
        {{"import", "--machine", "laptop", stream.string()},
         stream.string() + ": 0 events new, 0 replaced, 10 unchanged\n"},
        {{"import", "--machine", "desktop", "-"}, "standard input: 10 events new, 0 replaced, 0 unchanged\n"},
    };
    for (const auto& c : imports) {
        // Only the `-` case gets the desktop copy as standard input; the others read /dev/null.
        const auto result = report(c.args, {}, c.args.back() == "-" ? desktop : fs::path("/dev/null"));
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }

    // Piped, the stream is reported as it stands (and not recorded).
    const auto piped = report({"--json", "--utc"}, {}, stream);
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    auto totals_of = [](const std::string& json) {
        const std::size_t from = json.find("\"totals\":");
        return json.substr(from, json.find('}', from) + 1 - from);
    };
    const std::string one = totals_of(piped.out);
    // Filtering by machine must give exactly the piped run's totals for each of the two machines.
    EXPECT_EQ(totals_of(history({"--machine", "laptop"})), one);
    EXPECT_EQ(totals_of(history({"--machine", "desktop"})), one);

    const std::string machines = history({"machines"});
    EXPECT_NE(machines.find("\"key\":\"desktop\""), std::string::npos) << machines;
    EXPECT_NE(machines.find("laptop"), std::string::npos) << machines;
    for (const char* key : {"input", "output", "cacheRead", "events", "costMicros"}) {
        // The machines report's totals hold both machines, so every counter is twice one run's,
        // while the laptop row alone equals one run.
        EXPECT_EQ(member(machines, "", key), 2 * member(one, "", key)) << key;
        EXPECT_EQ(member(machines, "laptop", key), member(one, "", key)) << key;
    }
    const auto table = report({"machines", "--utc"});
    EXPECT_EQ(table.exit_code, 0);
    // "Usage by machine (UTC)" is 22 characters, plus two newlines and "Machine " makes 32, so the
    // title and the first column header are checked together.
    EXPECT_EQ(table.out.substr(0, 32), "Usage by machine (UTC)\n\nMachine ");
    EXPECT_NE(table.out.find("\nlaptop "), std::string::npos) << table.out;
    // The page has the machines' table when there are several (a piped run has one).
    const auto page = report({"html", "--utc", "--out", "-"});
    EXPECT_EQ(page.exit_code, 0) << page.err;
    // Rows are looked for only after the machines table's opening tag, so a machine name elsewhere
    // in the page does not count.
    const std::size_t at = page.out.find("<table class=\"sortable\" id=\"machines\">");
    ASSERT_NE(at, std::string::npos);
    for (const char* row : {"<td class=\"text\">desktop</td>", "<td class=\"text\">laptop</td>"}) {
        EXPECT_NE(page.out.find(row, at), std::string::npos) << row;
    }
}

TEST_F(Ledger, RunsThatAreNotTheReadersWholeOutputAreRefusedWhole) {
    const fs::path stream = e2e::fixture_path("stream.jsonl");
    std::string text = file_bytes(stream);
    const fs::path unfinished = dir_.path() / "unfinished.jsonl";
    // Keeps everything before the last `{"sources"`, dropping the reader's closing line so the
    // file looks like a run that did not finish.
    e2e::write_text(unfinished, text.substr(0, text.rfind("{\"sources\"")));
    const auto result = report({"import", stream.string(), unfinished.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vela_usage_report: " + unfinished.string() +
                              ": not the output of vela_agent_reader: the input ends without the reader's closing "
                              "line (the reader did not finish); nothing recorded\n");
    // The good first file must not be recorded either: the ledger is not even created.
    EXPECT_FALSE(fs::exists(ledger_));
}

// ASSERT_* returns from this void helper only, so a failure here is reported but the calling test
// goes on.
void make_database(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST_F(Ledger, ALedgerThatCannotBeUsedIsOneLineAndStaysAsItIs) {
    const fs::path stream = e2e::fixture_path("stream.jsonl");
    const fs::path data = dir_.path() / "data";
    // A schema marked with user_version 3, one above the 2 this report knows.
    make_database(data / "newer.db", "CREATE TABLE events (id); PRAGMA user_version = 3;");
    e2e::write_text(data / "text.db", std::string(5000, 'x'));
    ASSERT_EQ(report({"import", "--ledger", (data / "whole.db").string(), stream.string()}).exit_code, 0);
    std::string whole = file_bytes(data / "whole.db");
    // Over 8192 bytes, so cutting it to its first 4096 leaves a file that still opens as SQLite
    // but whose pages are missing.
    ASSERT_GT(whole.size(), 8192u);
    e2e::write_text(data / "truncated.db", whole.substr(0, 4096));
    e2e::write_text(data / "a-file", "");

    const struct {
        std::map<std::string, std::string> env;
        std::string error;
    } cases[] = {
        {{{"VELA_LEDGER", (data / "text.db").string()}},
         (data / "text.db").string() + " is not a usage ledger (file is not a database)"},
        {{{"VELA_LEDGER", (data / "truncated.db").string()}},
         (data / "truncated.db").string() + " is damaged (database disk image is malformed); it is left as it is"},
        {{{"VELA_LEDGER", (data / "newer.db").string()}},
         (data / "newer.db").string() +
             " was written by a newer vela_usage_report (ledger version 3, this one knows up to 2); it is left as "
             "it is"},
        {{{"VELA_LEDGER", "/nonexistent/ledger.db"}},
         "cannot open the ledger /nonexistent/ledger.db: unable to open database file (use --no-ledger to report "
         "without the ledger)"},
        {{{"VELA_LEDGER", ""}, {"XDG_DATA_HOME", (data / "a-file").string()}},
         "cannot make the ledger's directory " + (data / "a-file" / "vela").string() +
             ": Not a directory (use --no-ledger to report without the ledger)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // at() rather than []: every case sets VELA_LEDGER, even if only to "" so that the
        // XDG_DATA_HOME fallback is used.
        const std::string path = c.env.at("VELA_LEDGER");
        // Saved so the file can be shown unchanged after both failing runs; the empty-path case
        // has no file to compare.
        const std::string before = path.empty() ? "" : file_bytes(path);
        // Each bad ledger must fail the same way whether the ledger is only read for a report or
        // written by an import.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"--utc"}, {"import", stream.string()}}) {
            const auto result = report(args, c.env);
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "vela_usage_report: " + c.error + "\n");
        }
        if (!path.empty()) {
            EXPECT_EQ(file_bytes(path), before);
            EXPECT_FALSE(fs::exists(path + "-wal"));
        }
        // Bypassing the ledger, the same environment reports normally; with an empty fixture home
        // there are no events.
        const auto without = report({"--utc", "--no-ledger"}, c.env);
        EXPECT_EQ(without.exit_code, 0) << without.err;
        EXPECT_EQ(without.out, "Usage by day (UTC)\n\nNo usage events.\n");
    }
}

TEST_F(Ledger, AnImportOfSeveralFilesWithOneThatIsNotTheReadersOutputRecordsNothing) {
    const fs::path stream = e2e::fixture_path("stream.jsonl");
    ASSERT_EQ(report({"import", "--machine", "laptop", stream.string()}).exit_code, 0);
    const std::string before = history({"sessions"});
    // Two good runs, new to the ledger, around one whose line 2 is cut.
    std::string text = file_bytes(stream);
    std::string renamed = text;
    for (std::size_t at = 0; (at = renamed.find("\"id\":\"", at)) != std::string::npos; at += 6)
        renamed.insert(at + 6, "n");
    const fs::path good = dir_.path() / "good.jsonl", bad = dir_.path() / "bad.jsonl";
    e2e::write_text(good, renamed);
    const std::size_t second = text.find('\n') + 1;
    e2e::write_text(bad, text.substr(0, second + 40) + "\n" + text.substr(second));
    const auto result = report({"import", "--machine", "desktop", good.string(), bad.string(), stream.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vela_usage_report: " + bad.string() +
                              ": not the output of vela_agent_reader: line 2: not a JSON object; nothing recorded\n");
    // The good file before the bad one is not recorded either.
    EXPECT_EQ(history({"sessions"}), before);
    // Without the bad one, both are recorded, each counted on its own line.
    const auto both = report({"import", "--machine", "desktop", good.string(), stream.string()});
    EXPECT_EQ(both.exit_code, 0) << both.err;
    // The stream's events are already in the ledger under laptop; imported as desktop, the
    // expected output counts all 10 as replaced.
    EXPECT_EQ(both.out, good.string() + ": 10 events new, 0 replaced, 0 unchanged\n" + stream.string() +
                            ": 0 events new, 10 replaced, 0 unchanged\n");
}

TEST_F(Ledger, RecordingAgainWhatTheLedgerHoldsWritesNothing) {
    const fs::path stream = e2e::fixture_path("stream.jsonl");
    ASSERT_EQ(report({"import", stream.string()}).exit_code, 0);
    const std::string bytes = file_bytes(ledger_);
    const auto modified = fs::last_write_time(ledger_);
    for (int run = 0; run < 2; ++run) {
        const auto again = report({"import", stream.string()});
        EXPECT_EQ(again.out, stream.string() + ": 0 events new, 0 replaced, 10 unchanged\n") << again.err;
    }
    EXPECT_EQ(file_bytes(ledger_), bytes);
    // An unchanged modification time shows the ledger was not written at all, not just written
    // with the same bytes.
    EXPECT_EQ(fs::last_write_time(ledger_), modified);
    EXPECT_FALSE(fs::exists(ledger_.string() + "-wal"));
}

// SQLite's verdict on the file: "ok" when it is sound.
std::string integrity_of(const fs::path& path) {
    sqlite3* db = nullptr;
    std::string verdict = "cannot open";
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
        verdict = sqlite3_step(check) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(check, 0))
                                                    : "no verdict";
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return verdict;
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    // Permission and special bits only; 0 when stat fails, so expecting a mode also expects the
    // file to exist.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Under no umask at all, so that nothing but the report's own choice limits the modes.
class PrivateLedger : public Ledger {
protected:
    // umask(0) returns the previous mask, which the destructor puts back for later tests.
    PrivateLedger() : umask_(::umask(0)) {}
    ~PrivateLedger() override { ::umask(umask_); }
    mode_t umask_;
};

TEST_F(PrivateLedger, ANewLedgerAndTheDirectoriesMadeForItAreTheOwnersAlone) {
    const fs::path existing = dir_.path() / "shared";
    fs::create_directory(existing);
    ::chmod(existing.c_str(), 0755);
    const fs::path data = existing / "xdg" / "data";
    // An empty VELA_LEDGER sends the ledger under XDG_DATA_HOME, whose `xdg/data/vela` directories
    // do not exist yet and must be made by the report.
    const auto made = report({"--utc"}, {{"VELA_LEDGER", ""}, {"XDG_DATA_HOME", data.string()}});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // A directory that was already there keeps its wider mode; only the ones the report creates
    // are 0700.
    EXPECT_EQ(mode_of(existing), 0755u);
    for (const fs::path& directory : {existing / "xdg", data, data / "vela"}) {
        EXPECT_EQ(mode_of(directory), 0700u) << directory;
    }
    EXPECT_EQ(mode_of(data / "vela" / "usage-ledger.db"), 0600u);

    // A ledger that exists keeps its mode.
    ASSERT_EQ(report({"import", e2e::fixture_path("stream.jsonl").string()}).exit_code, 0);
    ::chmod(ledger_.c_str(), 0640);
    // This import writes into a ledger whose mode was set to 0640 after it was created.
    ASSERT_EQ(report({"import", e2e::fixture_path("stream.jsonl").string()}).exit_code, 0);
    EXPECT_EQ(mode_of(ledger_), 0640u);
}

// Synthetic reader output of about `mib` MiB (report/bench/make_stream.py).
fs::path make_stream(const fs::path& dir, double mib, int seed) {
    const fs::path path = dir / ("stream-" + std::to_string(seed) + ".jsonl");
    // VELA_REPORT_SOURCE_DIR is pasted onto the string literal at compile time; the stream goes to
    // `path` through the shell's redirection.
    const std::string command = "python3 " VELA_REPORT_SOURCE_DIR "/bench/make_stream.py --size-mib " +
                                std::to_string(mib) + " --seed " + std::to_string(seed) + " > " + path.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
}

// The output is recorded as it comes: the report's memory does not grow with it
// (a sanitizer's own memory would hide that, so it is not measured there).
// (g++ says so with __SANITIZE_ADDRESS__, clang with __has_feature.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELA_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
TEST_F(Ledger, MemoryStaysFlatHoweverLongTheOutput) {
#if defined(__SANITIZE_ADDRESS__) || defined(VELA_UNDER_ADDRESS_SANITIZER)
    GTEST_SKIP() << "peak memory is not the report's own under AddressSanitizer";
#endif
    const fs::path stream = make_stream(dir_.path(), 48, 5);
    // 64 MiB against a 48 MiB stream: holding the whole stream in memory would exceed the limit.
    constexpr long kLimitKib = 64 * 1024;
    const auto imported = report({"import", stream.string()});
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_LT(imported.max_rss_kib, kLimitKib);
    // The piped report without the ledger is held to the same limit.
    const auto piped = report({"--no-ledger", "--utc"}, {}, stream);
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_LT(piped.max_rss_kib, kLimitKib);
}

TEST_F(Ledger, TwoRecordingsAtOnceEqualOneAfterTheOther) {
    const fs::path a = make_stream(dir_.path(), 2, 1), b = make_stream(dir_.path(), 2, 2);
    e2e::RunOutput first, second;
    // Two imports into the same ledger run at the same time, one in a thread and one here.
    std::thread other([&] { first = report({"import", "--machine", "one", a.string()}); });
    second = report({"import", "--machine", "two", b.string()});
    other.join();
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(second.exit_code, 0) << second.err;
    // Every event of the first machine must be new, none lost to the concurrent import.
    EXPECT_NE(first.out.find(" events new, 0 replaced, 0 unchanged"), std::string::npos) << first.out;
    const std::string together = history({"machines"});

    // A fresh ledger, filled by the same two imports one after the other, must give the same
    // machines report.
    ledger_ = dir_.path() / "data" / "sequential.db";
    ASSERT_EQ(report({"import", "--machine", "one", a.string()}).exit_code, 0);
    ASSERT_EQ(report({"import", "--machine", "two", b.string()}).exit_code, 0);
    EXPECT_EQ(history({"machines"}), together);
}

TEST_F(PrivateLedger, ARecordingKilledHalfWayThroughItsStreamLeavesTheLedgerAsBefore) {
    ASSERT_EQ(report({"import", e2e::fixture_path("stream.jsonl").string()}).exit_code, 0);
    ASSERT_EQ(mode_of(ledger_), 0600u);
    const std::string before = history({"sessions"});
    // An 8 MiB stream of which only the first half is handed to the killed import.
    const std::string stream = file_bytes(make_stream(dir_.path(), 8, 4));
    const int status = vela_report::testing::import_killed_after(
        stream.substr(0, stream.size() / 2), {{"HOME", home_.string()}, {"VELA_LEDGER", ledger_.string()}});
    // Killed by a signal, not exited, so the ledger was still open when the process ended.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording ended before it could be killed: " << status;

    // SQLite's files beside the ledger, left by the killed report, are as private as the ledger.
    for (const char* suffix : {"-wal", "-shm"}) {
        // Both files must exist after the kill, since a missing file has mode 0.
        EXPECT_EQ(mode_of(ledger_.string() + suffix), 0600u) << suffix;
    }
    EXPECT_EQ(history({"sessions"}), before);
    // The half-written recording was rolled back: the sessions report is as before and SQLite
    // finds the file sound.
    EXPECT_EQ(integrity_of(ledger_), "ok");
}

TEST_F(Ledger, ARecordingKilledInTheMiddleLeavesTheLedgerAsBefore) {
    ASSERT_EQ(report({"import", e2e::fixture_path("stream.jsonl").string()}).exit_code, 0);
    const std::string before = history({"sessions"});
    // 60 MiB, so the recording holds the write lock long enough for the probe below to catch it.
    const fs::path big = make_stream(dir_.path(), 60, 3);

    // The child is killed while it holds the write lock: its recording is open
    // (the lock is taken when the recording begins and held until it commits).
    const std::string ledger_env = "VELA_LEDGER=" + ledger_.string(), home_env = "HOME=" + home_.string();
    std::string program = VELA_REPORT_BINARY, command = "import", file = big.string();
    char* argv[] = {program.data(), command.data(), file.data(), nullptr};
    // Only these two variables reach the child.
    char* envp[] = {const_cast<char*>(ledger_env.c_str()), const_cast<char*>(home_env.c_str()), nullptr};
    sqlite3* probe = nullptr;
    // This connection has no busy timeout, so BEGIN IMMEDIATE fails at once when another
    // connection holds the write lock.
    ASSERT_EQ(sqlite3_open(ledger_.c_str(), &probe), SQLITE_OK);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp), 0);
    bool exited = false;
    int status = 0;
    // Each pass takes and releases the write lock; the first failure means the child's recording
    // has begun and not yet committed, and the loop ends there.
    while (sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
        // A child that exits while the lock is still free finished too soon to be killed
        // mid-recording.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sqlite3_close(probe);
    // Reached after the probe's BEGIN IMMEDIATE failed, so the child is killed while its recording
    // is open.
    ASSERT_FALSE(exited) << "the recording ended before it could be killed";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // A signalled end proves the child did not commit and exit between the probe and the kill.
    ASSERT_TRUE(WIFSIGNALED(status));

    // The killed transaction leaves no trace in the sessions report, and SQLite finds the file
    // sound.
    EXPECT_EQ(history({"sessions"}), before);
    EXPECT_EQ(integrity_of(ledger_), "ok");
}

}  // namespace
