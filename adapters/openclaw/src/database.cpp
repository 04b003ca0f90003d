/*
 * Reads usage entries out of the agent databases of one OpenClaw root. load_database_entries lists
 * the databases with paths::agent_databases and passes each to a single DatabaseReader, then
 * flattens the per-database results into one list. For each database the reader first checks that
 * "transcript_events" exists and whether it has an "event_zstd" column, and picks its query from
 * that. It then turns rows into entries through one TranscriptReader, starting a new transcript
 * whenever the session id differs from the previous row's. Because rows arrive sorted by session
 * and sequence, each session's rows are contiguous.
 */
#include "meterly_adapter_openclaw/database.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "meterly_adapter_common/database_rows.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_adapter_common/zstd_frames.hpp"
#include "meterly_adapter_openclaw/parser.hpp"
#include "meterly_adapter_openclaw/paths.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_openclaw::database {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace sqlite = meterly_adapter_common::sqlite;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

// The ORDER BY keeps each session's rows together and in sequence, which read_row depends on to
// detect where a session starts.
constexpr std::string_view kEventsQuery =
    "SELECT session_id, seq, event_json, created_at FROM transcript_events ORDER BY session_id ASC, seq ASC";
// Newer databases keep some events compressed in a fifth column.
constexpr std::string_view kEventsWithCompressedQuery =
    "SELECT session_id, seq, event_json, created_at, event_zstd FROM transcript_events "
    "ORDER BY session_id ASC, seq ASC";
// Indices follow the SELECT lists; kEventZstd is only valid with the compressed query.
enum Column : int { kSessionId, kSeq, kEventJson, kCreatedAt, kEventZstd };

// An event decompresses to at most this many bytes; a larger one is skipped.
constexpr std::size_t kMaxEventBytes = std::size_t{64} << 20;

// The decompressed event as a text column would read: up to its first NUL
// byte, with bytes that are not UTF-8 replaced.
void as_text_column(std::string& text) {
    // Everything from the first NUL on is dropped, e.g. "ab\0cd" becomes "ab".
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    if (!meterly_core::utils::is_valid_utf8(text)) text = common::utf8_lossy(text);
}

class DatabaseReader {
public:
    // The zstd limit makes an event over 64 MiB fail to decompress, so its row is skipped.
    explicit DatabaseReader(const PricingMap& pricing) : transcripts_(pricing), zstd_(kMaxEventBytes) {}

    std::vector<LoadedEntry> read(const fs::path& path) {
        bool compressed = false;
        std::optional<std::string> current_session;
        // A missing table, or a check that fails, gives no query. The choice of query is stored in
        // "compressed" for the row callback.
        const auto choose_query = [&](sqlite::Connection& connection) -> std::optional<std::string_view> {
            const auto exists = sqlite::table_exists(connection, "transcript_events");
            if (!exists || !*exists) return std::nullopt;
            compressed = sqlite::has_column(connection, "transcript_events", "event_zstd");
            return compressed ? kEventsWithCompressedQuery : kEventsQuery;
        };
        return sqlite::read_rows<LoadedEntry>(path, sqlite::OpenOptions{}, choose_query,
                                              [&](const sqlite::Statement& row) -> std::optional<LoadedEntry> {
                                                  return read_row(row, compressed, current_session);
                                              });
    }

private:
    // A row of a session starts the session's transcript when it follows
    // another session's rows.
    std::optional<LoadedEntry> read_row(const sqlite::Statement& row, bool compressed,
                                        std::optional<std::string>& current_session) {
        // A row without session text gives no entry; session_ is reused as a buffer from row to
        // row.
        if (!row.column_text_into(kSessionId, session_)) return std::nullopt;
        // Any change of session id, or the first row of a database, resets the transcript state so
        // model changes do not carry over.
        if (!current_session || *current_session != session_) {
            current_session = session_;
            transcripts_.start_session();
        }
        // A missing or NULL created_at becomes 0, and a negative one is clamped to 0, e.g. -5
        // gives 0.
        const std::int64_t fallback = std::max<std::int64_t>(row.column_i64(kCreatedAt).value_or(0), 0);
        if (!read_event(row, compressed)) return std::nullopt;
        // An event that does not parse as a line record skips the row.
        auto line = json_.read<parser::OpenClawLine>(event_);
        if (!line) return std::nullopt;
        // Rows have no file position, so the physical id is an empty string.
        return transcripts_.add(
            *line, *current_session, [fallback] { return fallback; }, [] { return std::string(); });
    }

    // The row's event text into event_: "event_json", else the decompressed
    // "event_zstd" when the database has that column.
    bool read_event(const sqlite::Statement& row, bool compressed) {
        // The plain "event_json" text wins; the compressed blob is only tried when it is NULL.
        if (row.column_text_into(kEventJson, event_)) return true;
        if (!compressed) return false;
        auto blob = row.column_blob(kEventZstd);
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

// One reader serves every database, so its buffers and TranscriptReader are reused; the
// per-database session tracking lives inside read.
std::vector<LoadedEntry> load_database_entries(const fs::path& root, const PricingMap& pricing) {
    DatabaseReader reader(pricing);
    return common::flatten_results(common::read_each(paths::agent_databases(root),
                                                     [&](const fs::path& database) { return reader.read(database); }));
}

}  // namespace meterly_adapter_openclaw::database
