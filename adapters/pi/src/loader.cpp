/*
 * Loads every Pi session file under the roots in four passes that share one index space.
 * discover_and_read lists the .jsonl files of each root, skips subagent-artifacts paths, and reads
 * them with one SessionFileReader. link_parents maps each fork to the file its header names, and
 * replay_counts measures how many leading entries each fork copies from that parent.
 * load_entries_from_paths then drops those entries and keeps the first entry of each identity. An
 * unreadable file keeps its slot as an empty optional, so an index names the same file in every
 * pass.
 */
#include "meterly_adapter_pi/loader.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_pi/detail/loader.hpp"
#include "meterly_adapter_pi/parser.hpp"
#include "meterly_adapter_pi/paths.hpp"

namespace meterly_adapter_pi::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using parser::PiSessionData;

namespace {

// A forked file: the file it was forked from and its own start time.
struct ParentReplay {
    // Index of the parent file in Discovered's vectors.
    std::size_t parent = 0;
    // The fork's header start time: parent records dated later than this are never counted as
    // repeated.
    TimestampMs started_at = 0;
};

// files[i] and data[i] describe the same file; roots are scanned in order, so indexes follow root
// order, then file order.
struct Discovered {
    std::vector<fs::path> files;
    std::vector<std::optional<PiSessionData>> data;  // none: the file could not be read
};

Discovered discover_and_read(const std::vector<fs::path>& roots, parser::SessionFileReader& reader) {
    Discovered found;
    std::vector<fs::path> files;
    for (const fs::path& root : roots) {
        files.clear();
        common::collect_files_with_extension(root, "jsonl", files);
        // Artifact transcripts are dropped before reading, so they neither yield entries nor can
        // be found as parents.
        std::erase_if(files, is_subagent_artifact_transcript);
        auto results = common::read_each(files, [&](const fs::path& file) { return reader.read(file); });
        for (std::size_t i = 0; i < files.size(); ++i) {
            // results[i] belongs to files[i]; a failed read still pushes an empty slot so that the
            // two vectors stay aligned.
            if (results[i]) {
                found.data.emplace_back(std::move(*results[i]));
            } else {
                found.data.emplace_back();
            }
            found.files.push_back(std::move(files[i]));
        }
    }
    return found;
}

// The forks whose parent is found, and the files that cannot anchor a chain.
void link_parents(const Discovered& found, std::unordered_map<std::size_t, ParentReplay>& parents,
                  std::unordered_set<std::size_t>& untrusted) {
    // Keyed by the normalized path text; emplace keeps the first index when two discovered paths
    // normalize to the same text.
    std::unordered_map<std::string, std::size_t> index_of;
    for (std::size_t i = 0; i < found.files.size(); ++i) index_of.emplace(normalize_path(found.files[i]).native(), i);
    const auto lookup = [&](const fs::path& path) -> std::optional<std::size_t> {
        const auto it = index_of.find(normalize_path(path).native());
        if (it == index_of.end()) return std::nullopt;
        return it->second;
    };

    for (std::size_t j = 0; j < found.data.size(); ++j) {
        const auto& data = found.data[j];
        // A file is untrusted when it was not read, has no header or no usable start time, or
        // names its parent with an unusable value. Such a file is never compared, not even as a
        // parent.
        if (!data || !data->started_at || !*data->started_at || data->parent_session_unusable) untrusted.insert(j);
        if (!data || !data->names_parent()) continue;
        const fs::path parent_session(*data->parent_session);
        auto parent = lookup(parent_session);
        // A relative parent name is tried against the working directory first, then against the
        // fork's own directory.
        if (!parent && parent_session.is_relative()) parent = lookup(found.files[j].parent_path() / parent_session);
        // A fork whose parent is not found, or whose parent is itself, is untrusted too, which
        // also stops every fork of it from being compared.
        if (parent && *parent != j) {
            parents[j] = {*parent, **data->started_at};
        } else {
            untrusted.insert(j);
        }
    }
}

// How many leading entries of each fork repeat its parent. A fork is compared
// with its parent only when every file up its chain is trusted and the chain
// has no cycle.
std::unordered_map<std::size_t, std::size_t> replay_counts(const Discovered& found,
                                                           const std::unordered_map<std::size_t, ParentReplay>& parents,
                                                           const std::unordered_set<std::size_t>& untrusted) {
    std::unordered_map<std::size_t, std::size_t> counts;
    std::unordered_set<std::size_t> met;
    for (const auto& [child, replay] : parents) {
        met.clear();
        std::size_t at = child;
        bool trusted = true;
        // Walks from the child up through recorded parents until reaching a file with no recorded
        // parent; met catches a cycle such as A to B to A. Example: for A forked from B, which was
        // forked from C, the loop checks A and B, and C is checked after it.
        for (auto it = parents.find(at); it != parents.end(); it = parents.find(at)) {
            if (untrusted.contains(at) || !met.insert(at).second) {
                trusted = false;
                break;
            }
            at = it->second.parent;
        }
        if (!trusted || untrusted.contains(at)) continue;
        // Only the direct parent is compared. Its data is present here, because an unread file is
        // untrusted and the walk has already checked it.
        const auto count =
            PiSessionData::matching_replay_prefix(*found.data[replay.parent], *found.data[child], replay.started_at);
        // A count of 0 is not stored, so a missing key means there is nothing to drop.
        if (count && *count > 0) counts[child] = *count;
    }
    return counts;
}

}  // namespace

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    auto roots = paths::paths();
    // Fails only when the roots cannot be determined.
    if (!roots) return std::unexpected(std::move(roots.error()));
    return load_entries_from_paths(*roots, pricing);
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries_from_paths(const std::vector<fs::path>& roots,
                                                                       const PricingMap& pricing) {
    parser::SessionFileReader reader(pricing);
    Discovered found = discover_and_read(roots, reader);
    std::unordered_map<std::size_t, ParentReplay> parents;
    std::unordered_set<std::size_t> untrusted;
    link_parents(found, parents, untrusted);
    const auto counts = replay_counts(found, parents, untrusted);

    // Each entry with its identity; the first of each identity is kept.
    std::vector<std::pair<std::string, LoadedEntry>> identified;
    for (std::size_t i = 0; i < found.data.size(); ++i) {
        if (!found.data[i]) continue;
        PiSessionData& data = *found.data[i];
        const auto count = counts.find(i);
        // The count is clamped to the number of entries so the loop's start never passes the end.
        const std::size_t replayed = count == counts.end() ? 0 : std::min(count->second, data.entries.size());
        for (std::size_t e = replayed; e < data.entries.size(); ++e) {
            // Each record's identity is moved out, since nothing reads the records after this
            // point.
            identified.emplace_back(std::move(data.usage_records[e].identity), std::move(data.entries[e]));
        }
    }
    // The identity excludes the message id, so the same usage written in two files keeps only its
    // earlier copy.
    common::keep_first_by_key(identified, [](const auto& item) { return std::string_view(item.first); });

    std::vector<LoadedEntry> entries;
    entries.reserve(identified.size());
    for (auto& item : identified) entries.push_back(std::move(item.second));
    return entries;
}

// Builds the result one component at a time. A root resets it to "/", "." is skipped, ".." drops
// the last component but never the root, and any other name is appended. Example: "a/./b/../c"
// with working directory "/w" gives "/w/a/c"; when the working directory cannot be read, "../x"
// gives "x".
fs::path normalize_path(const fs::path& path) {
    fs::path out;
    if (path.is_relative()) {
        std::error_code ec;
        out = fs::current_path(ec);
        if (ec) out.clear();
    }
    common::PathComponents components(path.native());
    while (auto component = components.next()) {
        switch (component->kind) {
            case common::PathComponent::Kind::root:
                out = "/";
                break;
            case common::PathComponent::Kind::current:
                break;
            case common::PathComponent::Kind::parent:
                if (out.has_relative_path()) out = out.parent_path();
                break;
            case common::PathComponent::Kind::normal:
                out /= fs::path(component->name);
                break;
        }
    }
    return out;
}

// Only normal components are compared, and exactly, so a name that merely contains the word does
// not match.
bool is_subagent_artifact_transcript(const fs::path& path) {
    common::PathComponents components(path.native());
    while (auto component = components.next()) {
        if (component->kind == common::PathComponent::Kind::normal && component->name == "subagent-artifacts") {
            return true;
        }
    }
    return false;
}

}  // namespace meterly_adapter_pi::loader
