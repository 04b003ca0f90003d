/*
 * Assembles one home directory holding every source's fixture data, and parses the closing status
 * line of a run's output. build_all_sources_home copies the fixture homes, builds the databases
 * from SQL text, then writes an Antigravity conversation from bytes made by ProtoWriter.
 * closing_statuses reads the last output line back into SourceStatus records.
 */
#include "all_sources.hpp"

#include <stdexcept>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "proto_writer.hpp"
#include "sqlite_fixture.hpp"

namespace e2e {

namespace {

using antigravity_test::ProtoWriter;

// Fixture homes copied into the home as they are.
constexpr const char* kHomes[] = {
    "amp/home",    "codebuff/home", "copilot/home",        "droid/home",        "gemini/home",
    "goose/home",  "grok/home",     "grok/database",       "kimi/home",         "openclaw/home",
    "pi/home",     "qwen/home",     "hermes/default_home", "kilo/default_home", "zcode/default_home",
    "claude/home", "codex/home",
};

// One Antigravity conversation with one model call (2026-01-01T01:00:00Z).
std::string antigravity_sql() {
    const ProtoWriter call = ProtoWriter().message(
        1, ProtoWriter()
               .bytes(19, "Claude 3.5 Sonnet")
               .message(9, ProtoWriter().message(4, antigravity_test::timestamp(1767225600 + 3600)))
               .message(4, ProtoWriter().varint(2, 100).varint(3, 10).bytes(11, "resp-all-sources")));
    // The script first reads the shared schema, then inserts the encoded blob as an SQL literal at
    // index 1.
    return ".read antigravity/schema.sql\nINSERT INTO gen_metadata (idx, data) VALUES (1, " + call.sql_literal() +
           ");\n";
}

}  // namespace

void build_all_sources_home(const fs::path& home) {
    // Refusing an existing directory keeps fixtures from being merged into older content.
    if (fs::exists(home)) throw std::runtime_error("the home exists already: " + home.string());
    for (const char* fixture : kHomes) copy_fixture(fixture, home);
    // OpenCode keeps its data under the XDG data directory, ~/.local/share by default.
    copy_fixture("opencode/xdg", home / ".local/share");
    build_databases(home);

    const fs::path conversation = home / kAntigravityDb;
    // The SQL script sits beside the database only while it is built, and is then removed so the
    // home holds just the database.
    const fs::path script = conversation.string() + ".sql";
    write_text(script, antigravity_sql());
    build_database(script, conversation);
    fs::remove(script);
    // Walks from the database up to, but not including, home, giving the file and each directory
    // above it the fixture time.
    for (fs::path p = conversation; p != home; p = p.parent_path()) set_fixture_mtime(p);
}

std::vector<SourceStatus> closing_statuses(const std::string& output) {
    // Without a final newline there is no complete closing line, so the result is empty.
    if (output.empty() || output.back() != '\n') return {};
    const std::size_t start = output.rfind('\n', output.size() - 2) + 1;  // npos + 1 is 0
    const std::string_view line(output.data() + start, output.size() - 1 - start);
    constexpr std::string_view kPrefix = R"({"sources":[)";
    // A last line that is not a status line yields no statuses at all.
    if (!line.starts_with(kPrefix) || !line.ends_with(R"(,"type":"status"})")) return {};
    std::vector<SourceStatus> statuses;
    // Each status object is {"events":N,"skipped":N,"status":"S","tool":"T"}.
    for (std::size_t at = line.find("{\"events\":"); at != std::string_view::npos;
         at = line.find("{\"events\":", at + 1)) {
        // The object runs up to but not including its closing brace.
        const std::string_view object = line.substr(at, line.find('}', at) - at);
        const auto field = [&](std::string_view key) {
            const std::size_t begin = object.find(key) + key.size();
            // A value ends at the next comma or quote, so numbers stop at the comma and strings at
            // their closing quote. For example, key "\"status\":\"" in
            // {"events":1,"skipped":0,"status":"ok","tool":"amp" gives ok.
            return std::string(object.substr(begin, object.find_first_of(",\"", begin) - begin));
        };
        SourceStatus status;
        status.events = std::stol(field("\"events\":"));
        status.skipped = std::stol(field("\"skipped\":"));
        status.status = field("\"status\":\"");
        status.tool = field("\"tool\":\"");
        statuses.push_back(std::move(status));
    }
    return statuses;
}

}  // namespace e2e
