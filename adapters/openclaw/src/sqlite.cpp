/*
 * Reads token-usage entries from per-agent SQLite files at
 * <root>/agents/<name>/agent/openclaw-agent.sqlite. collect_agent_databases finds these files
 * without following symlinks and sorts them by path. collect_sqlite_entries passes each one to a
 * single DatabaseReader. That reader walks transcript_events ordered by session and seq, and calls
 * start_session on the shared TranscriptReader whenever the session id changes. It parses each
 * row's event as JSON, taken from the text column or else from the zstd blob column, and hands it
 * on. Problems are silent: a database, statement or row that cannot be read only yields fewer
 * entries.
 */
#include "meterly_adapter_openclaw/sqlite.hpp"

#include <algorithm>

#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_adapter_common/zstd_frames.hpp"
#include "meterly_adapter_openclaw/parser.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_openclaw::sqlite {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace db = meterly_adapter_common::sqlite;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

// Ordering by session_id and then seq delivers each session's rows together and in sequence, which
// the session-change check in read relies on; SQLite sorts NULL session ids before all others.
constexpr std::string_view kEventsQuery =
    "SELECT session_id, seq, event_json, created_at FROM transcript_events ORDER BY session_id ASC, seq ASC";
// Newer databases keep some events compressed in a fifth column.
constexpr std::string_view kEventsWithCompressedQuery =
    "SELECT session_id, seq, event_json, created_at, event_zstd FROM transcript_events "
    "ORDER BY session_id ASC, seq ASC";
// The indices follow the column order of both select lists; kEventZstd exists only in the
// compressed query, so it is read only when compressed is true.
enum Column : int { kSessionId, kSeq, kEventJson, kCreatedAt, kEventZstd };

// An event decompresses to at most this many bytes; a larger one is skipped.
constexpr std::size_t kMaxEventBytes = std::size_t{64} << 20;

// symlink_status reports a link as a link, so a symlink to a directory counts as no directory
// here; on error the returned status is not a directory either.
bool is_directory_no_follow(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// The decompressed event as a text column would read: up to its first NUL
// byte, with bytes that are not UTF-8 replaced.
void as_text_column(std::string& text) {
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    // The lossy copy is made only for invalid text, so valid events keep their bytes unchanged.
    if (!meterly_core::utils::is_valid_utf8(text)) text = common::utf8_lossy(text);
}

// One reader serves every database of a collection; its transcript state, its decompressor and the
// session_ and event_ buffers carry over from row to row.
class DatabaseReader {
public:
    explicit DatabaseReader(const PricingMap& pricing) : transcripts_(pricing), zstd_(kMaxEventBytes) {}

    // Appends to out and reports nothing: a database that cannot be opened, lacks
    // transcript_events or whose statement cannot be prepared adds no entries, and a failed step
    // keeps the entries already appended.
    void read(const fs::path& path, std::vector<LoadedEntry>& out) {
        auto connection = db::Connection::open_read_only(path);
        if (!connection) return;
        const auto exists = db::table_exists(*connection, "transcript_events");
        // table_exists gives an optional: a failed check and a missing table both stop here.
        if (!exists || !*exists) return;
        // Databases without event_zstd get the four-column query, so the older layout still reads.
        const bool compressed = db::has_column(*connection, "transcript_events", "event_zstd");
        auto statement = connection->prepare(compressed ? kEventsWithCompressedQuery : kEventsQuery);
        if (!statement) return;

        // This is local to one database, so its first row always starts a session, even when its
        // id equals the last id of the previous database.
        std::optional<std::string> current_session;
        (void)statement->for_each_row([&] {
            // A row whose session id cannot be read as text (the NULL one in the tests) is dropped
            // before the session check, so it neither starts nor interrupts a session.
            if (!statement->column_text_into(kSessionId, session_)) return;
            if (!current_session || *current_session != session_) {
                current_session = session_;
                transcripts_.start_session();
            }
            const auto created_at = statement->column_i64(kCreatedAt);
            // A NULL created_at becomes 0 and a negative one is clamped to 0, e.g. -5 gives 0.
            const std::int64_t fallback = std::max<std::int64_t>(created_at.value_or(0), 0);
            if (!read_event(*statement, compressed)) return;
            // Text that is not JSON ("not json" in the tests) yields no line, and the row is
            // dropped.
            auto line = json_.read<parser::OpenClawLine>(event_);
            if (!line) return;
            auto entry =
                transcripts_.add(*line, *current_session, fallback, [] { return std::optional<std::string>(); });
            if (entry) out.push_back(std::move(*entry));
        });
    }

private:
    // The row's event text into event_: "event_json", else the decompressed
    // "event_zstd" when the database has that column.
    bool read_event(const db::Statement& statement, bool compressed) {
        // event_json wins whenever it reads as text; the blob is tried only when the text column
        // fails, such as when it is NULL.
        if (statement.column_text_into(kEventJson, event_)) return true;
        if (!compressed) return false;
        auto blob = statement.column_blob(kEventZstd);
        // A NULL blob or a failed decompression drops only this row; the tests cover bytes that
        // are not zstd, a cut-short frame, an empty blob and output beyond kMaxEventBytes.
        if (!blob || !zstd_.decompress(*blob, event_)) return false;
        as_text_column(event_);
        return true;
    }

    parser::TranscriptReader transcripts_;
    common::ZstdDecompressor zstd_;
    common::jsonl::JsonTextReader json_;
    std::string session_;
    std::string event_;
};

}  // namespace

// Keeps <root>/agents/<name>/agent/openclaw-agent.sqlite only where <name> and agent are real
// directories and the file is a regular file, none of them symlinks; a missing or unreadable
// agents directory gives an empty list.
std::vector<AgentDatabase> collect_agent_databases(const fs::path& root) {
    std::vector<AgentDatabase> databases;
    const fs::path agents = root / "agents";
    if (!is_directory_no_follow(agents)) return databases;
    std::error_code ec;
    fs::directory_iterator it(agents, ec);
    if (ec) return databases;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        // Entries whose type cannot be read are skipped along with those that are not directories.
        if (!fs::is_directory(it->symlink_status(type_ec)) || type_ec) continue;
        const fs::path agent = it->path() / "agent";
        if (!is_directory_no_follow(agent)) continue;
        fs::path file = agent / "openclaw-agent.sqlite";
        std::error_code file_ec;
        if (fs::is_regular_file(fs::symlink_status(file, file_ec)) && !file_ec) databases.push_back({std::move(file)});
    }
    // Sorting makes the output independent of the order in which the directory is iterated.
    common::sort_by_path(databases, [](const AgentDatabase& database) -> const fs::path& { return database.path; });
    return databases;
}

std::vector<LoadedEntry> collect_sqlite_entries(const fs::path& root, const PricingMap& pricing) {
    std::vector<LoadedEntry> entries;
    DatabaseReader reader(pricing);
    // Every database appends to the same vector, in sorted path order.
    for (const AgentDatabase& database : collect_agent_databases(root)) reader.read(database.path, entries);
    return entries;
}

}  // namespace meterly_adapter_openclaw::sqlite
