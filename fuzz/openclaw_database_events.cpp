// The OpenClaw agent-database reader over a fuzzed transcript_events table, at
// <root>/agents/main/agent/openclaw-agent.sqlite. The harness writes the table
// with plain SQLite (a file of its own, outside any home directory); the reader
// opens it through its read-only access layer as it opens an agent's. The
// entries then go through the driver (event_output.hpp).
//
// The input is cut at form feeds (0x0C) into rows, at most 32; each row is split
// on its first two newlines into the session id, created_at and the event (the
// rest). Both texts are stored as written, created_at as text in an INTEGER
// column (so SQLite keeps what does not read as a number). An event beginning
// with "zstd:" is stored zstd-compressed in event_zstd with event_json NULL; any
// other event is event_json text.

#include <sqlite3.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "event_output.hpp"
#include "fuzz_file.hpp"
#include "fuzz_row.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_openclaw/database.hpp"

namespace {

constexpr std::size_t kMaxRows = 32;
constexpr std::string_view kCompressed = "zstd:";

class EventTable {
public:
    EventTable() : file_("agents/main/agent/openclaw-agent.sqlite") {
        if (sqlite3_open_v2(file_.path().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
                SQLITE_OK ||
            sqlite3_exec(db_,
                         "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
                         "CREATE TABLE transcript_events (session_id TEXT, seq INTEGER, event_json TEXT,"
                         " created_at INTEGER, event_zstd BLOB)",
                         nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "INSERT INTO transcript_events VALUES (?1, ?2, ?3, ?4, ?5)", -1, &insert_,
                               nullptr) != SQLITE_OK)
            std::abort();
    }

    // Replaces the table's rows with those of the input.
    void fill(std::string_view input) {
        if (sqlite3_exec(db_, "BEGIN; DELETE FROM transcript_events", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        for (std::size_t seq = 0; seq < kMaxRows; ++seq) {
            const std::size_t end = input.find('\f');
            const std::string_view row = input.substr(0, end);
            const auto fields =
                vela_fuzz::split_fields(reinterpret_cast<const std::uint8_t*>(row.data()), row.size(), 3);
            const std::string_view event = vela_fuzz::field_or(fields, 2);
            sqlite3_reset(insert_);
            sqlite3_clear_bindings(insert_);
            bind_text(1, vela_fuzz::field_or(fields, 0));
            sqlite3_bind_int64(insert_, 2, static_cast<sqlite3_int64>(seq));
            bind_text(4, vela_fuzz::field_or(fields, 1));
            if (event.starts_with(kCompressed)) {
                const std::string_view plain = event.substr(kCompressed.size());
                compressed_.resize(ZSTD_compressBound(plain.size()));
                const std::size_t size =
                    ZSTD_compress(compressed_.data(), compressed_.size(), plain.data(), plain.size(), 1);
                if (ZSTD_isError(size)) std::abort();
                sqlite3_bind_blob(insert_, 5, compressed_.data(), static_cast<int>(size), SQLITE_STATIC);
            } else {
                bind_text(3, event);
            }
            if (sqlite3_step(insert_) != SQLITE_DONE) std::abort();
            if (end == std::string_view::npos) break;
            input.remove_prefix(end + 1);
        }
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }

    const std::filesystem::path& root() const { return file_.root(); }

private:
    void bind_text(int position, std::string_view text) {
        if (sqlite3_bind_text(insert_, position, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) !=
            SQLITE_OK)
            std::abort();
    }

    vela_fuzz::FuzzFile file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::string compressed_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static EventTable table;
    table.fill(std::string_view(reinterpret_cast<const char*>(data), size));
    auto entries =
        meterly_adapter_openclaw::database::load_database_entries(table.root(), vela_fuzz::embedded_catalog());
    vela_fuzz::check_output("openclaw", std::move(entries));
    return 0;
}
