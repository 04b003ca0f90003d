/*
 * Reads one Kilo database. Each row of the message table supplies its id, session id and JSON
 * data; the JSON is parsed into a KiloMessage, and the parser turns it into at most one entry. A
 * row with a column that cannot be read as text, or data that fails to parse, yields no entry, and
 * the rows after it are still read.
 */
#include "meterly_adapter_kilo/detail/database.hpp"

#include <string>

#include "meterly_adapter_common/database_rows.hpp"
#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_kilo/parser.hpp"

namespace meterly_adapter_kilo::database {

namespace fs = std::filesystem;
namespace sqlite = meterly_adapter_common::sqlite;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

constexpr std::string_view kMessageQuery = "SELECT id, session_id, data FROM message";

}  // namespace

std::vector<LoadedEntry> load_entries_from_database(const fs::path& path, const PricingMap& pricing) {
    const std::string database = path.string();
    meterly_adapter_common::jsonl::JsonTextReader json;
    // Read into the same texts on every row.
    std::string id;
    std::string session_id;
    std::string data;
    // The memos live for the whole database, so candidate names and session texts worked out on
    // one row are available to later rows.
    meterly_adapter_common::EntryMemos memos;
    return sqlite::read_rows<LoadedEntry>(
        path, kMessageQuery, [&](const sqlite::Statement& statement) -> std::optional<LoadedEntry> {
            if (!statement.column_text_into(0, id) || !statement.column_text_into(1, session_id) ||
                !statement.column_text_into(2, data))
                return std::nullopt;
            // The parsed message borrows from the reader's buffer, so it is turned into an entry
            // before the next row is read.
            const auto message = json.read<parser::KiloMessage>(data);
            if (!message) return std::nullopt;
            return parser::message_value_to_entry(*message, id, session_id, database, pricing, memos);
        });
}

}  // namespace meterly_adapter_kilo::database
