#include "meterly_adapter_kilo/loader.hpp"

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_adapter_kilo/parser.hpp"
#include "meterly_adapter_kilo/paths.hpp"

namespace meterly_adapter_kilo::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace sqlite = meterly_adapter_common::sqlite;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

constexpr std::string_view kMessageQuery = "SELECT id, session_id, data FROM message";

}  // namespace

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    const std::vector<fs::path> databases = paths::database_paths();
    auto per_database =
        common::read_each(databases, [&](const fs::path& path) { return load_entries_from_database(path, pricing); });

    // The first database that holds a message id wins.
    std::vector<LoadedEntry> entries = common::flatten_results(std::move(per_database));
    common::keep_first_by_key(entries, [](const LoadedEntry& e) { return std::string_view(*e.entry.message.id); });
    common::sort_by_time(entries);
    return entries;
}

std::vector<LoadedEntry> load_entries_from_database(const fs::path& path, const PricingMap& pricing) {
    std::vector<LoadedEntry> entries;
    auto connection = sqlite::Connection::open_read_only(path);
    if (!connection) return entries;
    auto statement = connection->prepare(kMessageQuery);
    if (!statement) return entries;
    const std::string database = path.string();
    common::jsonl::JsonTextReader json;
    std::string id;
    std::string session_id;
    std::string data;
    (void)statement->for_each_row([&] {
        if (!statement->column_text_into(0, id) || !statement->column_text_into(1, session_id) ||
            !statement->column_text_into(2, data))
            return;
        const auto message = json.read<parser::KiloMessage>(data);
        if (!message) return;
        auto entry = parser::message_value_to_entry(*message, id, session_id, database, pricing);
        if (entry) entries.push_back(std::move(*entry));
    });
    return entries;
}

}  // namespace meterly_adapter_kilo::loader
