// Hostile trees: things no agent writes, made at test time in the places where
// the sources look for their files and databases, in a home that holds data
// of every source. Each costs at most its own data: the run ends as it does
// without it (exit status 0, every event and the closing line the same), it
// never waits, and its memory stays bounded.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "all_sources.hpp"
#include "fixture_files.hpp"
#include "harness.hpp"
#include "meterly_adapter_common/files.hpp"
#include "sources.hpp"
#include "sqlite_fixture.hpp"
#include "syscall_trace.hpp"

namespace {

namespace fs = std::filesystem;
using meterly_adapter_common::kMaxRecordSize;

// A place where a source looks: a directory below the home and the name a
// file of the source would have there.
struct Place {
    const char* dir;
    const char* file;
};

// Directories that sources walk for their files.
constexpr Place kWalkedPlaces[] = {
    {".local/share/amp/threads", "T-hostile.json"},
    {".factory/sessions/-work-app", "hostile.settings.json"},
    {".config/manicode/projects/myapp/chats/hostile", "chat-messages.json"},
    {".pi/agent/sessions/web", "2025-01-02T05-00-00_hostile.jsonl"},
    {".openclaw/agents/main/sessions", "hostile.jsonl"},
    {".kimi/sessions/ws1/hostile", "wire.jsonl"},
    {".qwen/projects/web/chats", "hostile.jsonl"},
    {".copilot/session-state/hostile", "events.jsonl"},
    {".copilot/otel", "copilot-otel-hostile.jsonl"},
    {".gemini/tmp/3f9a2c/chats", "session-hostile.json"},
    {".grok/sessions/s-hostile", "updates.jsonl"},
    {".local/share/opencode/storage/message/ses_main", "msg_hostile.json"},
    {".claude/projects/-work-app", "hostile.jsonl"},
    {".claude/projects/-work-app/s1/subagents", "agent-hostile.jsonl"},
    {".codex/sessions/2026/01/02", "rollout-2026-01-02T00-00-00-hostile.jsonl"},
    {".codex/archived_sessions", "rollout-2026-01-02T00-00-00-hostile.jsonl.zst"},
};

// Where a database is looked for. The first four are second data locations of
// their source (see kEnvironment), empty in the home.
constexpr Place kDatabasePlaces[] = {
    {"more/hermes", "state.db"},
    {"more/kilo", "kilo.db"},
    {"more/zcode/cli/db", "db.sqlite"},
    {"more/opencode", "opencode.db"},
    {"Library/Application Support/Block/goose/sessions", "sessions.db"},
    {".openclaw/agents/hostile/agent", "openclaw-agent.sqlite"},
};

// Antigravity searches its directories for ".db" files; any file among them
// that is not a conversation database fails the whole source, so only what
// is not a regular file is put there.
constexpr Place kAntigravityPlace = {".gemini/antigravity/conversations", "hostile.db"};

// The collector does not descend deeper than this below a root.
constexpr int kCollectorDepthLimit = 512;

std::map<std::string, std::string> environment(const fs::path& home, const fs::path& tmp) {
    const auto two = [&](const char* first, const char* second) {
        return (home / first).string() + "," + (home / second).string();
    };
    return {
        {"HOME", home.string()},
        {"TMPDIR", tmp.string()},
        {"HERMES_HOME", two(".hermes", "more/hermes")},
        {"KILO_DATA_DIR", two(".local/share/kilo", "more/kilo")},
        {"ZCODE_HOME", two(".zcode", "more/zcode")},
        {"OPENCODE_DATA_DIR", two(".local/share/opencode", "more/opencode")},
    };
}

fs::path made_dir(const fs::path& dir) {
    fs::create_directories(dir);
    return dir;
}

void make_fifo(const fs::path& path) {
    made_dir(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void make_socket(const fs::path& path) {
    made_dir(path.parent_path());
    // A socket path is short: bind relative to its directory.
    const fs::path cwd = fs::current_path();
    fs::current_path(path.parent_path());
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.filename().string().copy(address.sun_path, sizeof address.sun_path - 1);
    const int bound = ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(sock);  // the socket file stays, with nobody listening
    fs::current_path(cwd);
    ASSERT_EQ(bound, 0) << path;
}

// A character device like /dev/null: making one needs root (as CI runs);
// without it a FIFO stands in.
void make_device(const fs::path& path) {
    made_dir(path.parent_path());
    if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) make_fifo(path);
}

// --- The hostile things, each made in every place it fits --------------------

void symbolic_links(const fs::path& home) {
    for (const Place& place : kWalkedPlaces) {
        const fs::path dir = made_dir(home / place.dir);
        // A file name that is a loop of two links, a link to a file that has
        // vanished, and a link to the directory itself.
        fs::create_symlink(std::string(place.file) + ".other", dir / place.file);
        fs::create_symlink(place.file, dir / (std::string(place.file) + ".other"));
        fs::create_symlink("vanished.jsonl", dir / ("gone-" + std::string(place.file)));
        fs::create_directory_symlink(".", dir / "cycle");
    }
    for (const Place& place : kDatabasePlaces) {
        const fs::path dir = made_dir(home / place.dir);
        fs::create_symlink(std::string(place.file) + ".other", dir / place.file);
        fs::create_symlink(place.file, dir / (std::string(place.file) + ".other"));
    }
    fs::create_directory_symlink(".", made_dir(home / kAntigravityPlace.dir) / "cycle");
    fs::create_symlink("loop.db", home / kAntigravityPlace.dir / "loop.db");
    // A data root that is a loop.
    fs::create_symlink(".grok", home / ".grok-loop");
}

// Names of a few empty files (hard links are made many times faster than files).
void many_empty_files(const fs::path& home) {
    const fs::path dir = made_dir(home / ".qwen/projects/web/chats/many");
    constexpr int kFiles = 100000;
    constexpr int kLinksPerFile = 50000;  // below the file system's limit of links to one file
    for (int i = 0; i < kFiles; ++i) {
        const fs::path name = dir / ("empty-" + std::to_string(i) + ".jsonl");
        if (i % kLinksPerFile == 0) {
            e2e::write_fixture_file(name, "");
            continue;
        }
        ASSERT_EQ(::link((dir / ("empty-" + std::to_string(i - i % kLinksPerFile) + ".jsonl")).c_str(), name.c_str()),
                  0);
    }
}

// Bytes of the single-line file: a hole, no disk space.
constexpr std::uintmax_t kHugeLine = std::uintmax_t{1} << 30;

void one_gib_lines(const fs::path& home) {
    // As the last line of a log the source reads (ending with its line feed, so
    // that the lines before it and their places stay as they were).
    for (const fs::path& log : {home / ".qwen/projects/api/chats/s-20250301.jsonl",
                                home / ".claude/projects/-work-app/s1/subagents/agent-a1.jsonl"}) {
        fs::resize_file(log, fs::file_size(log) + kHugeLine);
    }
    // As whole documents and a database.
    for (const fs::path& file :
         {home / kWalkedPlaces[0].dir / kWalkedPlaces[0].file, home / kWalkedPlaces[9].dir / kWalkedPlaces[9].file,
          home / kDatabasePlaces[0].dir / kDatabasePlaces[0].file}) {
        made_dir(file.parent_path());
        e2e::write_fixture_file(file, "{\"");
        fs::resize_file(file, kHugeLine);
    }
}

void names_not_utf8(const fs::path& home) {
    for (const Place& place : kWalkedPlaces) {
        const fs::path dir = made_dir(home / place.dir);
        const std::string file(place.file);
        e2e::write_fixture_file(dir / ("\xff\xfe" + file), "{}\n");
        e2e::write_fixture_file(dir / "caf\xe9-dir" / file, "{}\n");
        e2e::write_fixture_file(dir / ("x" + file.substr(0, file.find('.')) + "\xc3" + file.substr(file.find('.'))),
                                "{}\n");
    }
}

void special_files(const fs::path& home) {
    for (const Place& place : kWalkedPlaces) {
        const fs::path dir = home / place.dir;
        make_fifo(dir / place.file);
        make_socket(dir / ("s-" + std::string(place.file)));
        make_device(dir / ("d-" + std::string(place.file)));
    }
    const std::function<void(const fs::path&)> makers[] = {make_fifo, make_socket, make_device};
    for (std::size_t i = 0; i < std::size(kDatabasePlaces); ++i) {
        makers[i % 3](home / kDatabasePlaces[i].dir / kDatabasePlaces[i].file);
    }
    make_fifo(home / kAntigravityPlace.dir / kAntigravityPlace.file);
    make_socket(home / kAntigravityPlace.dir / "s.db");
    make_device(home / kAntigravityPlace.dir / "d.db");
}

// Below roots walked by the shared collector (Qwen, and Claude's sub-agent
// directories), one that Antigravity searches, and one that OpenClaw walks on
// its own.
void deep_nesting(const fs::path& home) {
    std::string deep;
    for (int i = 0; i < kCollectorDepthLimit + 88; ++i) deep += "d/";
    for (const Place& place : {kWalkedPlaces[6], kWalkedPlaces[4], kWalkedPlaces[13]}) {
        e2e::write_fixture_file(home / place.dir / deep / place.file, "{}\n");
    }
    fs::create_directories(home / kAntigravityPlace.dir / deep);
}

// --- The runs ------------------------------------------------------------------

// The output without the lines of `source` (event lines and its closing status).
std::string without_source(const std::string& output, const std::string& source) {
    if (source.empty()) return output;
    std::istringstream lines(output);
    std::string kept;
    const std::string tool = "\"tool\":\"" + source + "\"";
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"type\":\"status\"") != std::string::npos) {
            // {"events":N,"skipped":N,"status":"S","tool":"<source>"} dropped from the list.
            const std::size_t at = line.find(tool);
            if (at != std::string::npos) {
                const std::size_t begin = line.rfind('{', at);
                std::size_t end = line.find('}', at) + 1;
                if (line[end] == ',') ++end;
                line.erase(begin, end - begin);
            }
        } else if (line.find(tool) != std::string::npos) {
            continue;
        }
        kept += line + "\n";
    }
    return kept;
}

struct HostileCase {
    const char* name;
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
    void (*make)(const fs::path& home);
    // The run is traced: nothing changed or opened in a way that could wait.
    bool traced = false;
    // Checked: the reader's peak memory stays below this many bytes.
    std::uintmax_t memory_bound = 0;
};

class HostileTree : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        e2e::build_all_sources_home(home_);
        fs::create_directory(tmp_);
        baseline_ = e2e::run_reader({{"--source", "all"}, environment(home_, tmp_)});
        ASSERT_EQ(baseline_.exit_code, 0);
        const auto statuses = e2e::closing_statuses(baseline_.out);
        ASSERT_EQ(statuses.size(), vela::kSourceNames.size());
        for (const auto& status : statuses) ASSERT_GT(status.events, 0) << status.tool;
    }

    // Runs the reader over the home as it is now and checks that it gave what
    // it gave before the hostile things were made (but for `changing_source`).
    void expect_costs_nothing_else(const HostileCase& c, const std::string& changing_source = {}) {
        e2e::RunOptions options{{"--source", "all"}, environment(home_, tmp_)};
        options.kill_after_seconds = 300;
        e2e::RunOutput result;
        const auto strace = c.traced ? e2e::strace_program() : std::nullopt;
        if (strace) {
            const auto traced = e2e::run_traced(*strace, options, home_, dir_.path() / "trace");
            for (const std::string& line : traced.changes) ADD_FAILURE() << "changes the home: " << line;
            for (const std::string& line : traced.waiting_opens) ADD_FAILURE() << "an open that could wait: " << line;
            result = traced.run;
        } else {
            result = e2e::run_reader(options);
        }
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(without_source(result.out, changing_source), without_source(baseline_.out, changing_source));
        if (c.memory_bound != 0) {
            EXPECT_LT(static_cast<std::uintmax_t>(result.max_rss_kib) * 1024, c.memory_bound)
                << "peak memory " << result.max_rss_kib / 1024 << " MiB";
        }
        EXPECT_TRUE(fs::is_empty(tmp_)) << "the run left files in its temporary directory";
    }

    e2e::TempDir dir_;
    const fs::path home_ = dir_.path() / "home";
    const fs::path tmp_ = dir_.path() / "tmp";
    e2e::RunOutput baseline_;
};

TEST_P(HostileTree, CostsOnlyItself) {
    const HostileCase& c = GetParam();
    c.make(home_);
    if (HasFatalFailure()) return;
    expect_costs_nothing_else(c);
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileTree,
                         ::testing::Values(HostileCase{"symbolic_link_loops_and_dangling_links", symbolic_links},
                                           HostileCase{"a_directory_of_100000_empty_files", many_empty_files},
                                           // A line or document over the record limit is not held:
                                           // memory stays within a small multiple of the limit
                                           // (about 1.3 times it; more under AddressSanitizer, which
                                           // keeps freed buffers a while), not of the 1 GiB line.
                                           HostileCase{"one_gib_single_lines", one_gib_lines, false,
                                                       3 * kMaxRecordSize},
                                           HostileCase{"names_that_are_not_utf8", names_not_utf8},
                                           // Opening any of them for reading without O_NONBLOCK could wait.
                                           HostileCase{"fifos_sockets_and_devices", special_files, true},
                                           HostileCase{"directories_deeper_than_the_collector_goes", deep_nesting}),
                         [](const auto& info) { return std::string(info.param.name); });

// Agents writing while the reader reads: a WAL database (the reader sees a
// consistent committed state: the same events) and a rollback-journal one
// (locked now and then: at most that database is lost).
TEST_F(HostileTree, DatabasesWrittenDuringTheRead) {
    constexpr const char* kBusyTable = "CREATE TABLE agent_busy (x);";
    constexpr const char* kBusyWrite =
        "INSERT INTO agent_busy VALUES (randomblob(3000)); DELETE FROM agent_busy "
        "WHERE rowid < (SELECT MAX(rowid) - 50 FROM agent_busy);";
    const meterly_test::DatabaseHolder wal_writer(
        home_ / e2e::kHermesDb, std::string("PRAGMA journal_mode = WAL;") + kBusyTable, std::nullopt, kBusyWrite);
    const meterly_test::DatabaseHolder rollback_writer(home_ / e2e::kGooseMacDb, kBusyTable, std::nullopt, kBusyWrite);
    ASSERT_TRUE(wal_writer.ready());
    ASSERT_TRUE(rollback_writer.ready());
    expect_costs_nothing_else({"busy_databases", nullptr}, "goose");
}

}  // namespace
