#include "meterly_adapter_opencode/loader.hpp"

#include <algorithm>
#include <limits>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_adapter_opencode/parser.hpp"
#include "meterly_adapter_opencode/paths.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_opencode::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace sqlite = meterly_adapter_common::sqlite;
using common::jsonl::JsonTextReader;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

bool is_channel_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// "opencode-<channel>.db" with a channel of letters, digits, "-" and "_" (maybe none).
bool is_channel_database_name(std::string_view name) {
    constexpr std::string_view kPrefix = "opencode-";
    constexpr std::string_view kSuffix = ".db";
    if (name.size() < kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
        return false;
    const std::string_view channel = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    return std::all_of(channel.begin(), channel.end(), is_channel_char) && meterly_core::utils::is_valid_utf8(name);
}

void read_message_rows(Statement& statement, const PricingMap& pricing, JsonTextReader& json,
                       std::vector<LoadedEntry>& entries, std::unordered_set<std::string>& seen) {
    std::string id;
    std::string session_id;
    std::string data;
    (void)statement.for_each_row([&] {
        if (!statement.column_text_into(0, id) || !statement.column_text_into(1, session_id) ||
            !statement.column_text_into(2, data))
            return;
        const auto message = json.read<parser::OpenCodeMessage>(data);
        if (!message) return;
        auto entry =
            parser::message_value_to_entry_inner(*message, id, session_id, pricing, parser::pricing_time_of(*message));
        if (entry) push_unique_entry(entries, seen, std::move(*entry));
    });
}

void read_session_message_rows(Statement& statement, const PricingMap& pricing, JsonTextReader& json,
                               std::vector<LoadedEntry>& entries, std::unordered_set<std::string>& seen) {
    std::string id;
    std::string session_id;
    std::string type;
    std::string data;
    (void)statement.for_each_row([&] {
        if (!statement.column_text_into(0, id) || !statement.column_text_into(1, session_id) ||
            !statement.column_text_into(2, type) || type != "assistant" || !statement.column_text_into(3, data))
            return;
        const std::int64_t time_created = statement.column_i64(4).value_or(0);
        auto entry = parser::session_message_value_to_entry(json, data, id, session_id, time_created, pricing);
        if (entry) push_unique_entry(entries, seen, std::move(*entry));
    });
}

// Adds the entries of the database's message table, then of its session_message
// table, each message id once (`seen` holds the ids already taken). A query that
// fails to prepare is prepared once more.
void read_database(const fs::path& path, const PricingMap& pricing, std::vector<LoadedEntry>& entries,
                   std::unordered_set<std::string>& seen) {
    auto connection = Connection::open_read_only(path);
    if (!connection) return;
    JsonTextReader json;

    if (sqlite::table_exists(*connection, "message").value_or(false)) {
        auto statement = prepare_message_query(*connection);
        if (!statement) statement = prepare_message_query(*connection);
        if (statement) read_message_rows(*statement, pricing, json, entries, seen);
    }

    if (sqlite::table_exists(*connection, "session_message").value_or(false)) {
        auto statement = prepare_session_message_query(*connection);
        if (!statement) statement = prepare_session_message_query(*connection);
        if (statement) read_session_message_rows(*statement, pricing, json, entries, seen);
    }
}

// The entries of one data directory: its database first, then the message files
// the database does not hold.
std::vector<LoadedEntry> load_root(const fs::path& root, const PricingMap& pricing,
                                   common::jsonl::Parser& json_parser) {
    std::vector<LoadedEntry> entries;
    std::unordered_set<std::string> ids;
    if (const auto database = db_path(root)) read_database(*database, pricing, entries, ids);

    std::vector<fs::path> files;
    common::collect_files_with_extension(root / "storage" / "message", "json", files);
    if (!ids.empty()) {
        std::erase_if(files, [&ids](const fs::path& file) {
            const std::string stem = file.stem().string();
            return meterly_core::utils::is_valid_utf8(stem) && ids.contains(stem);
        });
    }
    auto results =
        common::read_each(files, [&](const fs::path& file) { return read_message_file(file, pricing, json_parser); });
    for (auto& result : results) {
        if (result) push_unique_entry(entries, ids, std::move(*result));
    }
    return entries;
}

}  // namespace

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    auto roots = paths::paths();
    if (!roots) return std::unexpected(std::move(roots.error()));
    std::vector<LoadedEntry> entries;
    if (roots->empty()) return entries;

    common::jsonl::Parser json_parser;
    if (roots->size() == 1) {
        // A root's entries hold each message id once already.
        entries = load_root(roots->front(), pricing, json_parser);
    } else {
        std::unordered_set<std::string> ids;
        for (const fs::path& root : *roots) {
            for (LoadedEntry& entry : load_root(root, pricing, json_parser))
                push_unique_entry(entries, ids, std::move(entry));
        }
    }
    common::sort_by_time(entries);
    return entries;
}

std::optional<fs::path> db_path(const fs::path& root) {
    std::error_code ec;
    fs::path main = root / "opencode.db";
    if (fs::is_regular_file(main, ec)) return main;

    std::vector<fs::path> channels;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code type_ec;
        if (is_channel_database_name(path.filename().native()) && it->is_regular_file(type_ec))
            channels.push_back(path);
    }
    if (ec || channels.empty()) return std::nullopt;
    return *std::min_element(channels.begin(), channels.end(),
                             [](const fs::path& a, const fs::path& b) { return common::compare_paths(a, b) < 0; });
}

std::vector<LoadedEntry> load_entries_from_database(const fs::path& path, const PricingMap& pricing) {
    std::vector<LoadedEntry> entries;
    std::unordered_set<std::string> seen;
    read_database(path, pricing, entries, seen);
    return entries;
}

std::optional<LoadedEntry> read_message_file(const fs::path& path, const PricingMap& pricing,
                                             common::jsonl::Parser& json_parser) {
    const auto bytes = common::read_file(path);
    if (!bytes) return std::nullopt;
    const auto message = common::jsonl::read_document<parser::OpenCodeMessage>(json_parser, *bytes);
    if (!message) return std::nullopt;
    return parser::message_value_to_entry_inner(*message, std::nullopt, std::nullopt, pricing,
                                                parser::pricing_time_of(*message));
}

void push_unique_entry(std::vector<LoadedEntry>& list, std::unordered_set<std::string>& seen, LoadedEntry entry) {
    const auto& id = entry.entry.message.id;
    if (id && !id->empty() && !seen.insert(*id).second) return;
    list.push_back(std::move(entry));
}

std::optional<Statement> prepare_message_query(Connection& connection) {
    auto statement = connection.prepare("SELECT id, session_id, data FROM message");
    if (!statement) return std::nullopt;
    return std::move(*statement);
}

std::optional<Statement> prepare_session_message_query(Connection& connection) {
    // A table that cannot be inspected has no usable columns.
    const sqlite::ColumnSet columns =
        sqlite::table_columns(connection, "session_message").value_or(sqlite::ColumnSet{});
    for (const std::string_view required : {"id", "session_id", "type", "data"}) {
        if (!columns.contains(required)) return std::nullopt;
    }
    auto statement = connection.prepare(columns.contains("time_created")
                                            ? "SELECT id, session_id, type, data, time_created FROM session_message"
                                            : "SELECT id, session_id, type, data, NULL FROM session_message");
    if (!statement) return std::nullopt;
    return std::move(*statement);
}

}  // namespace meterly_adapter_opencode::loader
