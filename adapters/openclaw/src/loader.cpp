#include "meterly_adapter_openclaw/loader.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_common/usage_identity.hpp"
#include "meterly_adapter_openclaw/database.hpp"
#include "meterly_adapter_openclaw/parser.hpp"
#include "meterly_adapter_openclaw/paths.hpp"

namespace meterly_adapter_openclaw::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

// Content identity and cost: two entries with the same key are the same call.
std::string content_key(const std::string& migration_id, const LoadedEntry& entry) {
    std::string key;
    key.reserve(migration_id.size() + 32);  // the cost of a usual call
    key.append(migration_id).append(1, ':');
    common::append_shortest_decimal(key, entry.cost_usd);
    return key;
}

std::string event_key(const LoadedEntry& entry) {
    constexpr std::string_view kPrefix = "openclaw:";
    std::string key;
    key.reserve(kPrefix.size() + entry.session.view().size() + 1 + entry.id.size());
    key.append(kPrefix).append(entry.session.view()).append(1, ':').append(entry.id);
    return key;
}

// The combined result, with the positions of its entries by (session, message
// id) and by content identity, so that a database event finds the first entry
// it replaces without scanning the list.
class Combined {
public:
    std::vector<LoadedEntry>& entries() { return entries_; }

    // Appends the entry unless its content key was seen.
    void add_once(LoadedEntry entry) {
        std::string identity = parser::migration_id(entry);
        if (!seen_content_.insert(content_key(identity, entry)).second) return;
        append(std::move(entry), std::move(identity));
    }

    // A database event with an id: dropped when that event was already taken;
    // else it takes the place of the same event (by session and id, then by
    // content identity), or is appended.
    void add_event(LoadedEntry entry) {
        if (!seen_events_.insert(event_key(entry)).second) return;
        std::string identity = parser::migration_id(entry);
        std::optional<std::size_t> at = first(by_message_, message_key(entry));
        if (!at) at = first(by_identity_, identity);
        if (at) {
            replace(*at, std::move(entry), std::move(identity));
            return;
        }
        seen_content_.insert(content_key(identity, entry));
        append(std::move(entry), std::move(identity));
    }

private:
    using Positions = std::unordered_map<std::string, std::set<std::size_t>>;

    static std::optional<std::string> message_key(const LoadedEntry& entry) {
        if (entry.id.empty()) return std::nullopt;
        std::string key;
        key.reserve(entry.session.view().size() + 1 + entry.id.size());
        key.append(entry.session.view()).append(1, '\0').append(entry.id);
        return key;
    }

    static std::optional<std::size_t> first(const Positions& positions, const std::optional<std::string>& key) {
        if (!key) return std::nullopt;
        const auto it = positions.find(*key);
        if (it == positions.end() || it->second.empty()) return std::nullopt;
        return *it->second.begin();
    }

    void index(std::size_t at, const std::string& identity) {
        if (auto key = message_key(entries_[at])) by_message_[*key].insert(at);
        by_identity_[identity].insert(at);
    }

    void unindex(std::size_t at) {
        if (auto key = message_key(entries_[at])) by_message_[*key].erase(at);
        by_identity_[identities_[at]].erase(at);
    }

    void append(LoadedEntry entry, std::string identity) {
        entries_.push_back(std::move(entry));
        identities_.push_back(std::move(identity));
        index(entries_.size() - 1, identities_.back());
    }

    void replace(std::size_t at, LoadedEntry entry, std::string identity) {
        unindex(at);
        entries_[at] = std::move(entry);
        identities_[at] = std::move(identity);
        index(at, identities_[at]);
    }

    std::vector<LoadedEntry> entries_;
    std::vector<std::string> identities_;  // migration_id of entries_[i]
    Positions by_message_;
    Positions by_identity_;
    std::unordered_set<std::string> seen_content_;
    std::unordered_set<std::string> seen_events_;
};

}  // namespace

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    Combined combined;
    std::vector<LoadedEntry> database_entries;
    parser::SessionFileReader reader(pricing);
    for (const fs::path& root : paths::paths()) {
        auto from_databases = database::load_database_entries(root, pricing);
        std::move(from_databases.begin(), from_databases.end(), std::back_inserter(database_entries));

        auto files = paths::collect_session_files(root);
        if (!files) return std::unexpected(std::move(files.error()));
        auto results = common::read_each(*files, [&](const fs::path& file) { return reader.read(file); });
        // An unreadable file only loses its own entries.
        for (LoadedEntry& entry : common::flatten_results(std::move(results))) combined.add_once(std::move(entry));
    }
    for (LoadedEntry& entry : database_entries) {
        if (!entry.id.empty()) {
            combined.add_event(std::move(entry));
        } else {
            combined.add_once(std::move(entry));
        }
    }
    return std::move(combined.entries());
}

}  // namespace meterly_adapter_openclaw::loader
