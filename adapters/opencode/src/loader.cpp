#include "meterly_adapter_opencode/loader.hpp"

#include <algorithm>
#include <limits>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_adapter_opencode/parser.hpp"
#include "meterly_adapter_opencode/paths.hpp"
#include "meterly_core/logger.hpp"
#include "meterly_core/progress.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_opencode::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace sqlite = meterly_adapter_common::sqlite;
using common::jsonl::JsonTextReader;
using meterly_cli::types::CostMode;
using meterly_cli::types::SharedArgs;
using meterly_core::logger::debug_log;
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

void read_message_rows(Statement& statement, const fs::path& path, CostMode cost_mode, const PricingMap* pricing,
                       const SharedArgs& args, JsonTextReader& json, std::vector<LoadedEntry>& entries,
                       std::unordered_set<std::string>& seen) {
    std::string id;
    std::string session_id;
    std::string data;
    const auto scanned = statement.for_each_row([&] {
        if (!statement.column_text_into(0, id) || !statement.column_text_into(1, session_id) ||
            !statement.column_text_into(2, data))
            return;
        const auto message = json.read<parser::OpenCodeMessage>(data);
        if (!message) return;
        auto entry = parser::message_value_to_entry_inner(*message, id, session_id, cost_mode, pricing,
                                                          parser::pricing_time_of(*message));
        if (entry) push_unique_entry(entries, seen, std::move(*entry));
    });
    if (!scanned) debug_log(args, "Failed to query OpenCode database: " + path.string());
}

void read_session_message_rows(Statement& statement, const fs::path& path, CostMode cost_mode,
                               const PricingMap* pricing, const SharedArgs& args, JsonTextReader& json,
                               std::vector<LoadedEntry>& entries, std::unordered_set<std::string>& seen) {
    constexpr std::uint32_t kCountMax = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t rows = 0;
    std::uint32_t produced = 0;
    std::string id;
    std::string session_id;
    std::string type;
    std::string data;
    const auto scanned = statement.for_each_row([&] {
        if (rows < kCountMax) ++rows;
        if (!statement.column_text_into(0, id) || !statement.column_text_into(1, session_id) ||
            !statement.column_text_into(2, type) || type != "assistant" || !statement.column_text_into(3, data))
            return;
        const std::int64_t time_created = statement.column_i64(4).value_or(0);
        auto entry =
            parser::session_message_value_to_entry(json, data, id, session_id, time_created, cost_mode, pricing);
        if (!entry) return;
        push_unique_entry(entries, seen, std::move(*entry));
        if (produced < kCountMax) ++produced;
    });
    if (!scanned) debug_log(args, "Failed to query OpenCode v2 database: " + path.string());
    if (rows > 0 && produced == 0) {
        debug_log(args,
                  "OpenCode v2 rows produced no usage entries: " + std::to_string(rows) + " rows in " + path.string());
    }
}

// Adds the entries of the database's message table, then of its session_message
// table, each message id once (`seen` holds the ids already taken).
void read_database(const fs::path& path, CostMode cost_mode, const PricingMap* pricing, const SharedArgs& args,
                   std::vector<LoadedEntry>& entries, std::unordered_set<std::string>& seen) {
    auto connection = Connection::open_read_only(path);
    if (!connection) {
        debug_log(args, "Failed to open OpenCode database: " + path.string());
        return;
    }
    JsonTextReader json;

    if (sqlite::table_exists(*connection, "message").value_or(false)) {
        auto statement = prepare_message_query(*connection);
        if (!statement) {
            debug_log(args, "Failed to prepare filtered OpenCode query; scanning unfiltered: " + path.string());
            statement = prepare_message_query(*connection);
        }
        if (statement) {
            read_message_rows(*statement, path, cost_mode, pricing, args, json, entries, seen);
        } else {
            debug_log(args, "Failed to read OpenCode database: " + path.string());
        }
    }

    if (sqlite::table_exists(*connection, "session_message").value_or(false)) {
        auto statement = prepare_session_message_query(*connection);
        if (!statement) {
            debug_log(args, "Failed to prepare filtered OpenCode v2 query; scanning unfiltered: " + path.string());
            statement = prepare_session_message_query(*connection);
        }
        if (statement) read_session_message_rows(*statement, path, cost_mode, pricing, args, json, entries, seen);
    }
}

// The entries of one data directory: its database first, then the message files
// the database does not hold.
std::vector<LoadedEntry> load_root(const fs::path& root, CostMode cost_mode, const PricingMap* pricing,
                                   const SharedArgs& args, common::jsonl::Parser& json_parser) {
    std::vector<LoadedEntry> entries;
    std::unordered_set<std::string> ids;
    if (const auto database = db_path(root)) read_database(*database, cost_mode, pricing, args, entries, ids);

    std::vector<fs::path> files;
    common::collect_files_with_extension(root / "storage" / "message", "json", files);
    if (!ids.empty()) {
        std::erase_if(files, [&ids](const fs::path& file) {
            const std::string stem = file.stem().string();
            return meterly_core::utils::is_valid_utf8(stem) && ids.contains(stem);
        });
    }
    auto results = common::read_files_parallel(files, args.sequential_reads, [&](const fs::path& file) {
        return read_message_file(file, cost_mode, pricing, args, json_parser);
    });
    for (auto& result : results) {
        if (result) push_unique_entry(entries, ids, std::move(*result));
    }
    return entries;
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries_inner(const SharedArgs& args) {
    auto roots = paths::paths();
    if (!roots) return std::unexpected(std::move(roots.error()));
    std::vector<LoadedEntry> entries;
    if (roots->empty()) return entries;

    // Every root would build the same catalog from the same arguments; build it once.
    std::optional<PricingMap> catalog;
    if (args.cost_mode != CostMode::display)
        catalog.emplace(PricingMap::load_with_overrides(args.offline, !args.quiet, args.pricing_overrides));
    const PricingMap* pricing = catalog ? &*catalog : nullptr;

    common::jsonl::Parser json_parser;
    if (roots->size() == 1) {
        // A root's entries hold each message id once already.
        entries = load_root(roots->front(), args.cost_mode, pricing, args, json_parser);
    } else {
        std::unordered_set<std::string> ids;
        for (const fs::path& root : *roots) {
            for (LoadedEntry& entry : load_root(root, args.cost_mode, pricing, args, json_parser))
                push_unique_entry(entries, ids, std::move(entry));
        }
    }
    common::sort_by_time(entries);
    return entries;
}

}  // namespace

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const SharedArgs& args) {
    return meterly_core::progress::track_usage_load("OpenCode", args.quiet, [&] { return load_entries_inner(args); });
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

std::vector<LoadedEntry> load_entries_from_database(const fs::path& path, CostMode cost_mode, const PricingMap* pricing,
                                                    const SharedArgs& args) {
    std::vector<LoadedEntry> entries;
    std::unordered_set<std::string> seen;
    read_database(path, cost_mode, pricing, args, entries, seen);
    return entries;
}

std::optional<LoadedEntry> read_message_file(const fs::path& path, CostMode cost_mode, const PricingMap* pricing,
                                             const SharedArgs& args, common::jsonl::Parser& json_parser) {
    const auto bytes = common::read_file(path);
    if (!bytes) {
        debug_log(args, "Failed to read OpenCode message file " + path.string() + ": " + bytes.error().display());
        return std::nullopt;
    }
    const auto message = common::jsonl::read_document<parser::OpenCodeMessage>(json_parser, *bytes);
    if (!message) return std::nullopt;
    return parser::message_value_to_entry_inner(*message, std::nullopt, std::nullopt, cost_mode, pricing,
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
