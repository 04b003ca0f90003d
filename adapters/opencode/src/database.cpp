/*
 * Reads usage entries out of one OpenCode SQLite database: the rows of the "message" table, then
 * the assistant rows of the "session_message" table when its columns allow a query.
 * load_database_entries opens the file read-only, checks that each table exists, and hands every
 * row to a single RowReader. That reader's JSON reader, memos and text buffers live across both
 * tables, so memoized candidate names and sessions are shared by all rows of the database. In the
 * result, message rows always come before session_message rows, and a database that cannot be
 * opened gives no entries.
 */
#include "meterly_adapter_opencode/detail/database.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "meterly_adapter_common/database_rows.hpp"
#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_opencode/parser.hpp"

namespace meterly_adapter_opencode::database {

namespace fs = std::filesystem;
namespace sqlite = meterly_adapter_common::sqlite;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

// Columns in the order RowReader::message reads them, by index 0 to 2.
constexpr std::string_view kMessageQuery = "SELECT id, session_id, data FROM message";
constexpr std::string_view kSessionMessageQuery =
    "SELECT id, session_id, type, data, time_created FROM session_message";
// The literal NULL keeps five columns, so RowReader::session_message reads index 4 the same way
// whether or not the table has time_created.
constexpr std::string_view kSessionMessageWithoutTimeQuery =
    "SELECT id, session_id, type, data, NULL FROM session_message";

// The session_message query the table's columns allow; none without the
// columns id, session_id, type and data (or when they cannot be inspected).
std::optional<std::string_view> session_message_query(sqlite::Connection& connection) {
    // A failed inspection becomes an empty set, so the loop below returns none at the first
    // required column.
    const sqlite::ColumnSet columns =
        sqlite::table_columns(connection, "session_message").value_or(sqlite::ColumnSet{});
    for (const std::string_view required : {"id", "session_id", "type", "data"}) {
        if (!columns.contains(required)) return std::nullopt;
    }
    return columns.contains("time_created") ? kSessionMessageQuery : kSessionMessageWithoutTimeQuery;
}

// The rows of one database, read with one JSON reader and texts reused from row to row.
class RowReader {
public:
    explicit RowReader(const PricingMap& pricing) : pricing_(pricing) {}

    // id, session_id, data
    std::optional<LoadedEntry> message(const sqlite::Statement& row) {
        // Each column is copied into a member string that is reused from row to row, and the first
        // failed read drops the row. The parsed message borrows from the reader and these buffers,
        // so it must be turned into an entry before the next row overwrites them.
        if (!row.column_text_into(0, id_) || !row.column_text_into(1, session_id_) || !row.column_text_into(2, data_))
            return std::nullopt;
        const auto message = json_.read<parser::OpenCodeMessage>(data_);
        if (!message) return std::nullopt;
        return parser::message_value_to_entry_inner(*message, id_, session_id_, pricing_,
                                                    parser::pricing_time_of(*message), memos_);
    }

    // id, session_id, type, data, time_created (NULL reads as 0); only "assistant" rows count.
    std::optional<LoadedEntry> session_message(const sqlite::Statement& row) {
        // The type is checked before data is copied, so rows that are not "assistant" skip the
        // largest copy.
        if (!row.column_text_into(0, id_) || !row.column_text_into(1, session_id_) || !row.column_text_into(2, type_) ||
            type_ != "assistant" || !row.column_text_into(3, data_))
            return std::nullopt;
        // A time of 0 only matters when the message has no created time of its own; it then gives
        // the entry no pricing time and a timestamp of 0.
        const std::int64_t time_created = row.column_i64(4).value_or(0);
        return parser::session_message_value_to_entry(json_, data_, id_, session_id_, time_created, pricing_, memos_);
    }

private:
    // Held by reference: the pricing map must outlive the reader.
    const PricingMap& pricing_;
    meterly_adapter_common::jsonl::JsonTextReader json_;
    // Shared by both tables, so candidate names and sessions memoized for message rows serve
    // session_message rows too.
    meterly_adapter_common::EntryMemos memos_;
    std::string id_;
    std::string session_id_;
    std::string type_;
    std::string data_;
};

}  // namespace

// Rows of both tables are appended to one vector. A row that gives no entry is simply absent.
std::vector<LoadedEntry> load_database_entries(const fs::path& path, const PricingMap& pricing) {
    std::vector<LoadedEntry> entries;
    auto connection = sqlite::Connection::open_read_only(path);
    if (!connection) return entries;
    RowReader rows(pricing);
    // A failed existence check counts as no table.
    if (sqlite::table_exists(*connection, "message").value_or(false)) {
        sqlite::append_rows(
            *connection, kMessageQuery, [&](const sqlite::Statement& row) { return rows.message(row); }, entries);
    }
    if (sqlite::table_exists(*connection, "session_message").value_or(false)) {
        // Without the required columns the session_message table is skipped, while the message
        // rows already read are kept.
        if (const auto query = session_message_query(*connection)) {
            sqlite::append_rows(
                *connection, *query, [&](const sqlite::Statement& row) { return rows.session_message(row); }, entries);
        }
    }
    return entries;
}

}  // namespace meterly_adapter_opencode::database
