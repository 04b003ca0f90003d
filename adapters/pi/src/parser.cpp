/*
 * Reads one Pi session file into priced entries plus the records needed to spot the usage a fork
 * repeats. Every line is parsed into PiLineFields. The first line and lines that pass the usage
 * prefilter are read with their message; the rest are read only for their tree links. The first
 * line may set the header, candidate lines feed UsageReader, which appends one record and one
 * entry per qualifying call in step, and every non-header line adds a link. After the last line,
 * replay_usage_path picks the active branch, which matching_replay_prefix later uses to compare a
 * fork with its parent record by record.
 */
#include "meterly_adapter_pi/parser.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/event_usage.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/physical_id.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_adapter_common/usage_identity.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_adapter_pi/detail/parser.hpp"
#include "meterly_core/key_index.hpp"
#include "meterly_core/line_scan.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_pi::parser {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
namespace jsonl = meterly_adapter_common::jsonl;
using jsonl::error_code;
using jsonl::Object;
using jsonl::Value;
using meterly_core::types::SharedText;
using meterly_core::types::TokenUsage;

namespace {

constexpr std::string_view kUnknown = "unknown";

// Reads a value that is absent when null or missing and must otherwise be an
// object of T: `valid` turns false for any other value or an object T rejects.
template <class T>
error_code read_required_object(Value value, bool& present, T& out, bool& valid) {
    // Parser errors propagate. Null leaves present false and valid untouched. A non-object, or an
    // object that T::read rejects with kInvalidRecord, clears valid. present turns true only after
    // T::read succeeds, and any other error from T::read is returned unchanged.
    simdjson::ondemand::json_type type;
    if (const error_code error = value.type().get(type)) return error;
    if (type == simdjson::ondemand::json_type::null) return simdjson::SUCCESS;
    if (type != simdjson::ondemand::json_type::object) {
        valid = false;
        return simdjson::SUCCESS;
    }
    Object object;
    if (const error_code error = value.get_object().get(object)) return error;
    if (const error_code error = T::read(object, out)) {
        if (error != jsonl::kInvalidRecord) return error;
        valid = false;
        return simdjson::SUCCESS;
    }
    present = true;
    return simdjson::SUCCESS;
}

// Texts are borrowed from the parser; empty means absent.
struct PiMessage {
    std::string_view role;
    std::string_view model;
    std::optional<jsonl::EventUsage> usage;

    // Keys other than "role", "model" and "usage" are ignored.
    static error_code read(Object& object, PiMessage& out) {
        jsonl::DeclaredFields<3> seen;
        return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
            if (key == "role") return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.role); });
            if (key == "model") return seen.read<1>([&] { return jsonl::read_non_empty_text(value, out.model); });
            if (key == "usage") return seen.read<2>([&] { return jsonl::read_event_usage(value, out.usage); });
            return simdjson::SUCCESS;
        });
    }
};

// One line read for both of its purposes at once: as an event of the tree
// ("type", "id", "parentId") and, when kWithMessage, as a header or usage line
// ("type", "timestamp", "parentSession", "branchedFrom", "id", "message"). A
// repeated key invalidates only the purposes that declare it; "branchedFrom" is
// read by the header alone.
template <bool kWithMessage>
struct PiLineFields {
    // Cleared when a key the tree needs ("type", "id", "parentId") repeats.
    bool link_valid = true;
    // Cleared when a key the usage line or the header needs repeats, or when "message" is not an
    // object that PiMessage accepts.
    bool line_valid = true;
    // Cleared only by a repeated "branchedFrom", and only read_header checks it.
    bool header_valid = true;
    std::string_view type;
    std::string_view id;
    std::string_view parent_id;
    std::string_view timestamp;
    // Set on the first occurrence before the value is read, so read_header can tell an empty
    // parent name from a missing key.
    bool has_parent_session_key = false;
    std::string_view parent_session;
    bool has_branched_from_key = false;
    std::string_view branched_from;
    // True only when "message" held an object that PiMessage accepted; null leaves it false
    // without invalidating the line.
    bool has_message = false;
    PiMessage message;

    static error_code read(Object& object, PiLineFields& out) {
        enum : unsigned { kType, kId, kParentId, kTimestamp, kParentSession, kBranchedFrom, kMessage };
        jsonl::DeclaredFields<7> seen;
        // A repeat makes the purposes that declare the key fail; its value is skipped.
        const auto repeated = [&](bool first, bool for_link, bool for_line) {
            // seen.first<K>() is true only the first time key K is met, so every later occurrence
            // returns true here and its value is skipped.
            if (first) return false;
            if (for_link) out.link_valid = false;
            if (for_line) out.line_valid = false;
            return true;
        };
        return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
            if (key == "type") {
                if (repeated(seen.first<kType>(), true, true)) return simdjson::SUCCESS;
                return jsonl::read_non_empty_text(value, out.type);
            }
            if (key == "id") {
                if (repeated(seen.first<kId>(), true, true)) return simdjson::SUCCESS;
                return jsonl::read_non_empty_text(value, out.id);
            }
            if (key == "parentId") {
                if (repeated(seen.first<kParentId>(), true, false)) return simdjson::SUCCESS;
                return jsonl::read_non_empty_text(value, out.parent_id);
            }
            if (key == "timestamp") {
                if (repeated(seen.first<kTimestamp>(), false, true)) return simdjson::SUCCESS;
                return jsonl::read_non_empty_text(value, out.timestamp);
            }
            if (key == "parentSession") {
                if (repeated(seen.first<kParentSession>(), false, true)) return simdjson::SUCCESS;
                out.has_parent_session_key = true;
                return jsonl::read_non_empty_text(value, out.parent_session);
            }
            // A repeated "branchedFrom" spoils only the header; the line stays usable as an event
            // and as a usage line.
            if (key == "branchedFrom") {
                if (!seen.first<kBranchedFrom>()) {
                    out.header_valid = false;
                    return simdjson::SUCCESS;
                }
                out.has_branched_from_key = true;
                return jsonl::read_non_empty_text(value, out.branched_from);
            }
            // Without kWithMessage the "message" key is never read, so such a line costs only the
            // link fields.
            if constexpr (kWithMessage) {
                if (key == "message") {
                    if (repeated(seen.first<kMessage>(), false, true)) return simdjson::SUCCESS;
                    return read_required_object(value, out.has_message, out.message, out.line_valid);
                }
            }
            return simdjson::SUCCESS;
        });
    }
};

// Maps the empty view used for absent fields to nullopt.
std::optional<std::string> optional_text(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// Turns the usage lines of one file into its records and entries.
class UsageReader {
public:
    // Holds references to the catalog, the reader's memo and the file's data, so it must not
    // outlive SessionFileReader::read.
    UsageReader(const fs::path& path, const PricingMap& pricing, common::CandidateMemo& candidates, PiSessionData& data)
        : pricing_(pricing),
          candidates_(candidates),
          data_(data),
          displayed_path_(common::utf8_lossy(path.native())),
          session_(session_of(path)) {}

    void add(const PiLineFields<true>& line, std::size_t line_index) {
        // A line without a type is still considered; a line with any type other than "message" is
        // not.
        if (!line.type.empty() && line.type != "message") return;
        const PiMessage& message = line.message;
        if (!line.has_message || message.role != "assistant" || !message.usage || line.timestamp.empty()) return;
        // The timestamp must parse; a call without a usable time is dropped rather than dated 0.
        const auto timestamp_ms = meterly_core::date_utils::parse_ts_timestamp(line.timestamp);
        if (!timestamp_ms) return;

        const common::TokenCounts counts = message.usage->adjusted_counts();
        // A call whose adjusted counts are all zero yields nothing, even when it reports a cost.
        if (counts.all_zero()) return;

        const std::optional<double> reported = message.usage->cost;
        // A reported cost counts when it is finite and not negative: NaN fails isfinite, while -0
        // passes because it is not below 0.
        const bool reported_counts = reported && std::isfinite(*reported) && !(*reported < 0.0);

        // Reasoning is not billed.
        TokenUsage tokens;
        tokens.input_tokens = counts.input;
        tokens.output_tokens = counts.output;
        tokens.cache_creation_input_tokens = counts.cache_write;
        tokens.cache_read_input_tokens = counts.cache_read;

        // Priced under the store's label when the catalog lists it, else the plain
        // name; named unpriced under that same name, so that a call priced under
        // its plain name is never also reported as unpriced.
        const std::vector<std::string>& candidates = candidates_.of(message.model, [&] {
            std::vector<std::string> names;
            if (message.model.empty()) return names;
            const std::string label = "[" + std::string(kStoreLabel) + "] " + std::string(message.model);
            names.emplace_back(common::exact_name_or(pricing_, label, message.model));
            return names;
        });
        common::Call call;
        call.counts = counts;
        call.pricing_usage = tokens;
        call.model = std::string(message.model);
        // The line's own "id" becomes the call id when present; otherwise an id is built from the
        // display path and the line index.
        call.id =
            line.id.empty() ? common::physical_id_from_display(displayed_path_, line_index) : std::string(line.id);
        call.session = session_;
        call.timestamp_ms = *timestamp_ms;
        call.pricing_time = *timestamp_ms;
        // A reported cost that counts is the cost, even 0: then the catalog is not asked.
        if (reported_counts) call.reported_cost = reported;
        // When a reported cost counts, no catalog is passed, so the catalog cannot override it;
        // otherwise the catalog prices the call from the candidate list.
        LoadedEntry entry = common::build_entry(std::move(call), candidates, reported_counts ? nullptr : &pricing_,
                                                {.reported_cost_wins = true});
        // The cost feeds the identity text and the bitwise test in same_cost, where -0 and 0 would
        // differ.
        if (entry.cost_usd == 0.0) entry.cost_usd = 0.0;  // -0 is stored as 0
        // An unnamed call carries no model rather than an empty one.
        if (message.model.empty()) entry.model.reset();

        PiUsageRecord record;
        record.cost = entry.cost_usd;
        // The identity uses the timestamp text exactly as written, so two spellings of the same
        // instant give different identities.
        record.identity = entry_id_for_store(kStoreLabel, data_.project, entry, line.timestamp);
        record.timestamp_ms = *timestamp_ms;
        record.input = counts.input;
        record.output = counts.output;
        record.cache_write = counts.cache_write;
        record.cache_read = counts.cache_read;
        // The sum of the adjusted counts, which same_usage compares as one more field.
        record.total_tokens = counts.sum();
        record.id = optional_text(line.id);

        data_.usage_records.push_back(std::move(record));
        data_.entries.push_back(std::move(entry));
    }

private:
    const PricingMap& pricing_;
    common::CandidateMemo& candidates_;
    PiSessionData& data_;
    // Together with the line index, this names a call that has no "id" of its own.
    std::string displayed_path_;
    SharedText session_;
};

// Only a valid "session" line makes a header: started_at becomes present, and holds an inner value
// only if the timestamp parses. A present "parentSession" key is used even when its text is empty;
// the parent is then absent and marked unusable rather than falling back to "branchedFrom".
void read_header(const PiLineFields<true>& line, PiSessionData& data) {
    if (!line.line_valid || !line.header_valid || line.type != "session") return;
    data.started_at.emplace();
    if (!line.timestamp.empty()) *data.started_at = meterly_core::date_utils::parse_ts_timestamp(line.timestamp);
    // Headers written before the key was renamed "parentSession" call it "branchedFrom".
    const bool named = line.has_parent_session_key || line.has_branched_from_key;
    const std::string_view parent = line.has_parent_session_key ? line.parent_session : line.branched_from;
    data.parent_session = optional_text(parent);
    data.parent_session_unusable = named && parent.empty();
}

template <bool kWithMessage>
void add_link(const PiLineFields<kWithMessage>& line, std::vector<PiEntryLink>& links) {
    if (!line.link_valid || line.type == "session") return;
    links.push_back({optional_text(line.id), optional_text(line.parent_id)});
}

// Compares bit patterns, so costs match only when they are identical values, and -0 would not
// equal 0.
bool same_cost(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Record p of `parent` against record c of `child`.
bool same_usage(const PiSessionData& parent, std::size_t p, const PiSessionData& child, std::size_t c) {
    // Records match on time, every count, the total, the entry's model and the exact cost; neither
    // the identity nor the message id takes part, so records with different ids can still match.
    const PiUsageRecord& a = parent.usage_records[p];
    const PiUsageRecord& b = child.usage_records[c];
    return a.timestamp_ms == b.timestamp_ms && a.input == b.input && a.output == b.output &&
           a.cache_write == b.cache_write && a.cache_read == b.cache_read && a.total_tokens == b.total_tokens &&
           parent.entries[p].model == child.entries[c].model && same_cost(a.cost, b.cost);
}

// Every line is an event of the tree, but only the header line and lines that
// mention usage carry a message worth reading.
const meterly_core::line_scan::LinePrefilter& usage_lines() {
    // Built once on first use and shared by every read.
    static const auto kUsageLine = meterly_core::line_scan::LinePrefilter::all({"\"usage\"", "\"message\""});
    return kUsageLine;
}

}  // namespace

// Returns the component right after the first normal "sessions": for ".../sessions/proj/x.jsonl"
// that is "proj". A following ".", ".." or root is returned literally, and a path that ends in
// "sessions" gives "unknown".
std::string project_of(const fs::path& path) {
    common::PathComponents components(path.native());
    bool after_sessions = false;
    while (auto component = components.next()) {
        if (after_sessions) {
            switch (component->kind) {
                case common::PathComponent::Kind::root:
                    return "/";
                case common::PathComponent::Kind::current:
                    return ".";
                case common::PathComponent::Kind::parent:
                    return "..";
                case common::PathComponent::Kind::normal:
                    return common::utf8_lossy(component->name);
            }
        }
        // Only the first "sessions" counts: the component after it is the project.
        after_sessions = component->kind == common::PathComponent::Kind::normal && component->name == "sessions";
    }
    return std::string(kUnknown);
}

// Takes the stem after its first "_": "t_ab_c.jsonl" gives "ab_c", and a stem without "_" is used
// whole. An empty, ".." or non-UTF-8 stem gives "unknown".
std::string session_of(const fs::path& path) {
    if (!path.has_filename()) return std::string(kUnknown);
    const std::string stem = path.stem().native();
    if (stem.empty() || stem == ".." || !meterly_core::utils::is_valid_utf8(stem)) return std::string(kUnknown);
    const std::size_t underscore = stem.find('_');
    return underscore == std::string::npos ? stem : stem.substr(underscore + 1);
}

meterly_core::Result<PiSessionData> SessionFileReader::read(const fs::path& path) {
    PiSessionData data;
    // The project is set before UsageReader runs, because every record's identity embeds it.
    data.project = project_of(path);
    UsageReader usage(path, pricing_, candidates_, data);
    std::vector<PiEntryLink> links;
    // Every line is an event of the tree, so every line is parsed; the message is
    // read only from the header line and from lines that mention usage.
    auto read = jsonl::for_each_line(path, nullptr, [&](const jsonl::Line& line) {
        const bool usage_candidate = usage_lines().matches(line.text);
        // Lines after the first that fail the prefilter are read without the message, only for the
        // tree.
        if (line.index != 0 && !usage_candidate) {
            auto fields =
                jsonl::read_document<PiLineFields<false>>(parser_, line.text.data(), line.text.size(), line.capacity);
            if (fields) add_link(*fields, links);
            return;
        }
        auto fields =
            jsonl::read_document<PiLineFields<true>>(parser_, line.text.data(), line.text.size(), line.capacity);
        // A line that does not read as one object is skipped for every purpose.
        if (!fields) return;
        // Only the first line can be the header; add_link then skips it by its "session" type.
        if (line.index == 0) read_header(*fields, data);
        add_link(*fields, links);
        // Usage is taken only from candidate lines whose usage-line fields did not repeat.
        if (usage_candidate && fields->line_valid) usage.add(*fields, line.index);
    });
    if (!read) return std::unexpected(std::move(read.error()));
    // Needs every link and record, so it runs after the last line.
    data.replay_path = replay_usage_path(data.usage_records, links);
    return data;
}

meterly_core::Result<PiSessionData> read_session_file_data(const fs::path& path, const PricingMap& pricing) {
    // Builds a fresh reader for each call, so nothing is memoised across files.
    return SessionFileReader(pricing).read(path);
}

// Without any id or parent the file is linear. Otherwise every event needs a unique id, every
// parent must name an event, and no chain may loop; any breach makes the tree invalid.
ReplayPath replay_usage_path(const std::vector<PiUsageRecord>& records, const std::vector<PiEntryLink>& links) {
    const bool any_link =
        std::any_of(links.begin(), links.end(), [](const PiEntryLink& link) { return link.id || link.parent_id; });
    if (!any_link) return {ReplayPath::Kind::linear, {}};
    const ReplayPath invalid{ReplayPath::Kind::invalid, {}};

    // Every event by id; parents as indexes.
    meterly_core::KeyIndex index_of(links.size());
    // The returned predicate checks a stored event's actual id against the one sought, so a key
    // shared by different ids is not taken as a match.
    const auto link_with = [&](std::string_view id) {
        return [&links, id](std::uint32_t i) { return *links[i].id == id; };
    };
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!links[i].id) return invalid;
        const std::string_view id = *links[i].id;
        // find_or_insert reports an earlier event with this id, so a duplicate id invalidates the
        // tree.
        if (index_of.find_or_insert(meterly_core::text_key(id), static_cast<std::uint32_t>(i), link_with(id))) {
            return invalid;
        }
    }
    constexpr std::size_t kRoot = static_cast<std::size_t>(-1);
    std::vector<std::size_t> parent(links.size(), kRoot);
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!links[i].parent_id) continue;
        const std::string_view id = *links[i].parent_id;
        const auto found = index_of.find(meterly_core::text_key(id), link_with(id));
        if (!found) return invalid;
        parent[i] = *found;
    }

    // Every chain must reach a root: walk each unfinished chain once, marking it.
    enum class Mark : unsigned char { unseen, on_walk, reaches_root };
    // Marks persist across starts, so each event is walked once. A walk stops at the root or at an
    // event already known to reach it; meeting an event of the current walk means a cycle, such as
    // a to b to a.
    std::vector<Mark> marks(links.size(), Mark::unseen);
    std::vector<std::size_t> walk;
    for (std::size_t start = 0; start < links.size(); ++start) {
        walk.clear();
        std::size_t at = start;
        while (at != kRoot && marks[at] == Mark::unseen) {
            marks[at] = Mark::on_walk;
            walk.push_back(at);
            at = parent[at];
        }
        if (at != kRoot && marks[at] == Mark::on_walk) return invalid;
        for (const std::size_t i : walk) marks[i] = Mark::reaches_root;
    }

    // The first record of each id.
    meterly_core::KeyIndex record_of(records.size());
    const auto record_with = [&](std::string_view id) {
        return [&records, id](std::uint32_t r) { return *records[r].id == id; };
    };
    // Records without an id can never be on the path, and when ids repeat only the first record
    // counts.
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (!records[r].id) continue;
        const std::string_view id = *records[r].id;
        record_of.find_or_insert(meterly_core::text_key(id), static_cast<std::uint32_t>(r), record_with(id));
    }
    ReplayPath path{ReplayPath::Kind::path, {}};
    // Climbs from the file's last event to its root, collecting the first record of each id along
    // the way. Example: events a, b (parent a) and c (parent a) give the branch c, a, so b's usage
    // is left out. links is not empty here because any_link held.
    for (std::size_t at = links.size() - 1; at != kRoot; at = parent[at]) {
        const std::string_view id = *links[at].id;
        if (const auto found = record_of.find(meterly_core::text_key(id), record_with(id))) {
            path.records.push_back(*found);
        }
    }
    // The records were collected leaf first, so they are reversed to run root first.
    std::reverse(path.records.begin(), path.records.end());
    return path;
}

// The child is taken in file order; the parent is taken along its active branch, or in file order
// when linear. Counting stops at the first parent record dated after the fork's start or unlike
// the child's record at the same position. Example: a parent branch [0, 2] whose two records match
// the child's first two and are not after limit gives 2.
std::optional<std::size_t> PiSessionData::matching_replay_prefix(const PiSessionData& parent,
                                                                 const PiSessionData& child, TimestampMs limit) {
    if (parent.replay_path.kind == ReplayPath::Kind::invalid || child.replay_path.kind == ReplayPath::Kind::invalid) {
        return std::nullopt;
    }
    const bool linear = parent.replay_path.kind == ReplayPath::Kind::linear;
    const std::size_t parent_size = linear ? parent.usage_records.size() : parent.replay_path.records.size();
    std::size_t count = 0;
    while (count < parent_size && count < child.usage_records.size()) {
        const std::size_t p = linear ? count : parent.replay_path.records[count];
        if (parent.usage_records[p].timestamp_ms > limit || !same_usage(parent, p, child, count)) break;
        ++count;
    }
    return count;
}

// Joins the store label, the project, the usage identity and the shortest decimal of the cost with
// ":" (three separators, hence the 3 in the reservation).
std::string entry_id_for_store(std::string_view store_label, std::string_view project, const LoadedEntry& entry,
                               std::string_view time_text) {
    constexpr std::size_t kCostDigits = 24;  // room for a cost's usual decimal text
    std::string id;
    id.reserve(store_label.size() + project.size() + 3 + common::usage_identity_size(entry, time_text) + kCostDigits);
    id.append(store_label).append(1, ':').append(project).append(1, ':');
    common::append_usage_identity(id, entry, time_text);
    id.append(1, ':');
    common::append_shortest_decimal(id, entry.cost_usd);
    return id;
}

}  // namespace meterly_adapter_pi::parser
