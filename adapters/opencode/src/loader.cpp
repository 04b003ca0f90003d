/*
 * Gathers the "opencode" entries from every data directory. load_entries gets the roots from
 * paths::paths, runs load_root on each in order with one shared JSON parser, flattens the per-root
 * lists and keeps the first entry of each message id. load_root reads the database that db_path
 * picks, then the message files under storage/message. It skips a file whose stem equals an id the
 * database gave, and turns each remaining file into an entry through read_message_file, with memos
 * shared across that root's files.
 */
#include "meterly_adapter_opencode/loader.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_adapter_opencode/detail/database.hpp"
#include "meterly_adapter_opencode/detail/loader.hpp"
#include "meterly_adapter_opencode/parser.hpp"
#include "meterly_adapter_opencode/paths.hpp"
#include "meterly_core/key_index.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_opencode::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

// Only ASCII letters, digits, "-" and "_" are allowed, so a channel such as "x.y" is rejected.
bool is_channel_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// "opencode-<channel>.db" with a channel of letters, digits, "-" and "_" (maybe none).
bool is_channel_database_name(std::string_view name) {
    constexpr std::string_view kPrefix = "opencode-";
    constexpr std::string_view kSuffix = ".db";
    // The size check keeps the length computed below from going negative. The name "opencode-.db"
    // passes with an empty channel, and all_of is true on it.
    if (name.size() < kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
        return false;
    // For example, "opencode-beta.db" gives the channel "beta".
    const std::string_view channel = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    return std::all_of(channel.begin(), channel.end(), is_channel_char) && meterly_core::utils::is_valid_utf8(name);
}

// The entries of one data directory: its database's, then those of the message
// files, except the files named after a message id the database holds (their
// message was read from the database; they are not even read).
std::vector<LoadedEntry> load_root(const fs::path& root, const PricingMap& pricing,
                                   common::jsonl::Parser& json_parser) {
    std::vector<LoadedEntry> entries;
    // Without a database, entries stays empty and the file filter below is skipped, so every file
    // is read.
    if (const auto database = db_path(root)) entries = database::load_database_entries(*database, pricing);

    std::vector<fs::path> files;
    common::collect_files_with_extension(root / "storage" / "message", "json", files);
    if (!entries.empty()) {
        // Maps the key of each non-empty entry id to its entry index. find then confirms a hit
        // with named, which compares the stored id itself to the stem.
        meterly_core::KeyIndex ids(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string_view id = entries[i].id;
            // Empty ids are left out, so a file can never be dropped for matching a row without an
            // id.
            if (!id.empty()) ids.insert(meterly_core::text_key(id), static_cast<std::uint32_t>(i));
        }
        std::erase_if(files, [&](const fs::path& file) {
            // Every listed name has an extension: the stem is what comes before it.
            const std::string_view path = file.native();
            // When there is no "/", rfind gives npos, and npos + 1 wraps to 0, so the whole path
            // is taken. For example, ".../storage/message/s/x.json" gives the name "x.json" and
            // the stem "x".
            const std::string_view name = path.substr(path.rfind('/') + 1);
            const std::string_view stem = name.substr(0, name.rfind('.'));
            const auto named = [&](std::uint32_t i) { return entries[i].id == stem; };
            // A stem that is not valid UTF-8 is never matched, so its file is read.
            return meterly_core::utils::is_valid_utf8(stem) &&
                   ids.find(meterly_core::text_key(stem), named).has_value();
        });
    }
    // One set of memos per root, shared by all of its files.
    common::EntryMemos memos;
    auto results = common::read_each(
        files, [&](const fs::path& file) { return read_message_file(file, pricing, json_parser, memos); });
    // Files that cannot be read or give no entry produce an empty result and are passed over. The
    // others follow the database entries.
    for (auto& result : results) {
        if (result) entries.push_back(std::move(*result));
    }
    return entries;
}

}  // namespace

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    auto roots = paths::paths();
    // The only failure, a missing home directory, is passed on unchanged, and no root is read.
    if (!roots) return std::unexpected(std::move(roots.error()));
    common::jsonl::Parser json_parser;
    std::vector<std::vector<LoadedEntry>> per_root;
    per_root.reserve(roots->size());
    // Roots are loaded one after another in the order paths returned them, which the deduplication
    // below relies on.
    for (const fs::path& root : *roots) per_root.push_back(load_root(root, pricing, json_parser));

    // Each message id once, the first kept: a database row before a file, an
    // earlier root before a later one. Entries without an id are all kept.
    auto entries = common::flatten_results(std::move(per_root));
    // Entries with an empty id get no key and are all kept, including several empty-id rows from
    // the same database.
    common::keep_first_by_key(entries, [](const LoadedEntry& entry) -> std::optional<std::string_view> {
        if (entry.id.empty()) return std::nullopt;
        return entry.id;
    });
    return entries;
}

// "opencode.db" wins even when channel databases exist. An error from is_regular_file counts as
// not a file.
std::optional<fs::path> db_path(const fs::path& root) {
    std::error_code ec;
    fs::path main = root / "opencode.db";
    if (fs::is_regular_file(main, ec)) return main;

    std::vector<fs::path> channels;
    // Iteration stops at the first error. The check at the next step then returns none, even if
    // channels were already found.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // A separate code ensures that a failed type check drops only this entry without ending
        // the scan.
        std::error_code type_ec;
        if (is_channel_database_name(path.filename().native()) && it->is_regular_file(type_ec))
            channels.push_back(path);
    }
    if (ec || channels.empty()) return std::nullopt;
    // Picks the first name in path order. In the tests, "opencode-Alpha_2.db" is chosen over
    // "opencode-beta.db", and "opencode-.db" is chosen over both.
    return *std::min_element(channels.begin(), channels.end(),
                             [](const fs::path& a, const fs::path& b) { return common::compare_paths(a, b) < 0; });
}

std::optional<LoadedEntry> read_message_file(const fs::path& path, const PricingMap& pricing,
                                             common::jsonl::Parser& json_parser, common::EntryMemos& memos) {
    const auto bytes = common::read_file(path);
    // A file that cannot be read, such as a directory at the path, gives no entry.
    if (!bytes) return std::nullopt;
    const auto message = common::jsonl::read_document<parser::OpenCodeMessage>(json_parser, *bytes);
    if (!message) return std::nullopt;
    // With no row ids, the file's own "id" and "sessionID" are used, and its pricing time comes
    // from its created time.
    return parser::message_value_to_entry_inner(*message, std::nullopt, std::nullopt, pricing,
                                                parser::pricing_time_of(*message), memos);
}

}  // namespace meterly_adapter_opencode::loader
