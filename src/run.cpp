#include "run.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>

#include "event_writer.hpp"
#include "hash.hpp"
#include "meterly_core/decimal.hpp"
#include "meterly_core/key_index.hpp"
#include "meterly_core/pricing.hpp"
#include "sources.hpp"

namespace vela {

using meterly_core::EntryStore;
using meterly_core::EntryView;
using meterly_core::types::CostOrigin;

namespace {

constexpr std::int64_t kMinTimestampMs = -377705023201000;  // year -9999
constexpr std::int64_t kMaxTimestampMs = 253402207200000;   // year 9999
constexpr std::uint64_t kMaxExactInteger = std::uint64_t{1} << 53;
constexpr std::size_t kMaxModelLength = 180;

std::unexpected<RunError> arg_error(std::string message) { return std::unexpected(RunError{std::move(message)}); }

bool valid_model_text(std::string_view model) {
    if (model.empty() || model.size() > kMaxModelLength) return false;
    return std::all_of(model.begin(), model.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '/' || c == ':' || c == '@' || c == '_';
    });
}

// The pricing version texts, made once per run.
struct PricingVersions {
    std::string reported;
    std::string calculated;

    PricingVersions() {
        const std::string base = "meterly-" + std::string(meterly_core::pricing::pricing_revision());
        reported = base + "-reported";
        calculated = base + "-calculated";
    }
};

// Round half away from zero, as money in millionths of a dollar.
std::optional<EventFields::Pricing> pricing_object(const EntryView& e, const PricingVersions& versions) {
    if (e.cost_origin == CostOrigin::none) return std::nullopt;
    const double micros = std::round(e.cost_usd * 1000000.0);
    if (!std::isfinite(micros) || micros > 9007199254740991.0) return std::nullopt;
    return EventFields::Pricing{static_cast<std::int64_t>(micros),
                                e.cost_origin == CostOrigin::reported ? versions.reported : versions.calculated};
}

// Time, then session, id and model (none first): the order events are written
// in. Only entries of the same millisecond are read whole to compare them.
class EntryOrder {
public:
    explicit EntryOrder(const EntryStore& entries) : entries_(entries) {}

    bool operator()(std::uint32_t a, std::uint32_t b) {
        const auto ta = entries_.timestamp(a);
        const auto tb = entries_.timestamp(b);
        if (ta != tb) return ta < tb;
        const EntryView& x = first_.read(entries_, a);
        const EntryView& y = second_.read(entries_, b);
        if (const int c = x.session.compare(y.session); c != 0) return c < 0;
        if (const int c = x.id.compare(y.id); c != 0) return c < 0;
        if (!x.model || !y.model) return !x.model && y.model;
        return *x.model < *y.model;
    }

private:
    const EntryStore& entries_;
    EntryStore::Cursor first_;
    EntryStore::Cursor second_;
};

std::int32_t count_add(std::int32_t count, std::size_t n) {
    const std::int64_t sum = static_cast<std::int64_t>(count) + static_cast<std::int64_t>(std::min<std::size_t>(
                                                                    n, std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

// The sessions of one source: every event of a session carries the same
// session digest, and its id digest begins with the same pieces (source and
// session), fed once per session. Sessions are found by a key of their text
// (views into the source's entries, which outlive this) and compared in full.
class SessionDigests {
public:
    struct Session {
        std::string_view text;
        HexDigest digest;
        DigestPrefix id_prefix;
    };

    const Session& session(std::string_view source, std::string_view text) {
        // Entries of one session mostly follow one another and share one text:
        // the same text as the last one asked is known without a search.
        if (last_ != nullptr && text.data() == last_->text.data() && text.size() == last_->text.size()) {
            return *last_;
        }
        const std::uint64_t key = meterly_core::text_key(text);
        const auto found = index_.find(key, [&](std::uint32_t i) { return sessions_[i].text == text; });
        if (found) {
            last_ = &sessions_[*found];
        } else {
            index_.insert(key, static_cast<std::uint32_t>(sessions_.size()));
            const std::string_view pieces[] = {source, text};
            DigestPrefix prefix(pieces);
            const HexDigest digest = prefix.digest();
            last_ = &sessions_.emplace_back(Session{text, digest, std::move(prefix)});
        }
        return *last_;
    }

private:
    meterly_core::KeyIndex index_;
    std::deque<Session> sessions_;  // stable: digests are handed out as views
    const Session* last_ = nullptr;
};

// The key of an event id in the index of written ids: the id is a SHA-256
// digest in hex, so its first eight digits are as good a key as any hash of it.
std::uint64_t id_key(std::string_view id) {
    std::uint64_t key = 0;
    std::memcpy(&key, id.data(), std::min(id.size(), sizeof key));
    return key;
}

// One event's fields and the texts made for it.
class EventBuilder {
public:
    // Builds the event of one entry; false when the entry must be skipped. The
    // fields borrow from the entry, the digests and this builder.
    bool build(const SourceTraits& source, const EntryView& e, SessionDigests& sessions,
               const PricingVersions& versions);
    const EventFields& fields() const noexcept { return fields_; }

private:
    EventTime at_;
    HexDigest id_{};
    EventFields fields_;
};

bool EventBuilder::build(const SourceTraits& source, const EntryView& e, SessionDigests& sessions,
                         const PricingVersions& versions) {
    if (e.id.empty()) return false;
    const std::string_view session = e.session;
    if (session.empty()) return false;

    std::optional<std::string_view> model;
    if (e.model && valid_model_text(*e.model)) model = *e.model;

    if (e.timestamp_ms < kMinTimestampMs || e.timestamp_ms > kMaxTimestampMs) return false;

    const std::uint64_t reasoning = source.carries_reasoning ? e.reasoning_tokens : 0;
    const std::uint64_t added = source.reasoning_in_output ? 0 : reasoning;
    const std::uint64_t output = e.usage.output_tokens + added;
    if (output < added) return false;
    const std::uint64_t cache_writes = e.usage.cache_writes();
    if (output >= kMaxExactInteger || e.usage.input_tokens >= kMaxExactInteger ||
        e.usage.cache_read_input_tokens >= kMaxExactInteger || cache_writes >= kMaxExactInteger)
        return false;

    at_ = EventTime(e.timestamp_ms);
    const SessionDigests::Session& digests = sessions.session(source.name, session);
    const std::string_view id_pieces[] = {e.id, model ? *model : std::string_view()};
    id_ = digests.id_prefix.digest(std::span(id_pieces).first(source.model_in_id ? 2 : 1));
    fields_.at = at_.view();
    fields_.cache_read = e.usage.cache_read_input_tokens;
    fields_.cache_write = cache_writes;
    fields_.id = view_of(id_);
    fields_.input = e.usage.input_tokens;
    fields_.model = model;
    fields_.output = output;
    fields_.pricing = pricing_object(e, versions);
    fields_.reasoning = reasoning;
    fields_.session = view_of(digests.digest);
    fields_.snapshot = source.snapshot;
    fields_.tool = source.name;
    return true;
}

// The run's output and limits across sources.
class Driver {
public:
    Driver(const RunSettings& settings, OutputBuffer& out) : settings_(settings), out_(out) {}

    std::expected<StatusObject, RunError> run_source(std::string_view name, Sources& sources);
    bool truncated() const { return truncated_; }

private:
    bool at_limit() const {
        return !settings_.no_limit && (bytes_written_ >= kMaxEventBytes || events_written_ >= settings_.max_events);
    }

    const RunSettings& settings_;
    OutputBuffer& out_;
    const PricingVersions versions_;
    std::uint64_t events_written_ = 0;
    std::uint64_t bytes_written_ = 0;
    bool truncated_ = false;
};

std::expected<StatusObject, RunError> Driver::run_source(std::string_view name, Sources& sources) {
    StatusObject status;
    status.tool = std::string(name);
    const SourceTraits* source = find_source(name);
    if (source == nullptr) return std::unexpected(RunError{"unknown source"});

    std::optional<EntryStore> loaded;
    try {
        auto result = sources.load(name);
        if (result) loaded = std::move(*result);
    } catch (...) {
        loaded.reset();
    }
    if (!loaded) {
        status.status = SourceStatus::error;
        return status;
    }

    // Sorted through an index, so that entries are not moved around while sorting.
    const EntryStore entries = std::move(*loaded);
    loaded.reset();
    std::vector<std::uint32_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), EntryOrder(entries));

    bool reasoning_seen = false;
    SessionDigests sessions;
    // The entry written for every event id of this source, to tell a repeat of
    // the same event (dropped) from a different event under the same id
    // (skipped). Written events are rebuilt to compare them, which happens only
    // for repeated ids. Entries whose ids all differ cannot repeat an event id
    // (it is a digest of the session and the id, each framed by its length),
    // and need no index.
    std::optional<meterly_core::KeyIndex> written;
    if (!entries.ids_unique()) written.emplace(order.size());
    EntryStore::Cursor cursor;
    EntryStore::Cursor earlier_cursor;
    EventBuilder event;
    EventBuilder earlier;
    std::string line;
    std::string earlier_line;
    std::size_t index = 0;
    for (; index < order.size(); ++index) {
        if (at_limit()) break;
        const EntryView& entry = cursor.read(entries, order[index]);
        if (entry.reasoning_tokens != 0 && !source->carries_reasoning) reasoning_seen = true;

        if (!event.build(*source, entry, sessions, versions_)) {
            status.skipped = count_add(status.skipped, 1);
            continue;
        }
        const std::uint64_t key = id_key(event.fields().id);
        const auto same_id = [&](std::uint32_t item) {
            return earlier.build(*source, earlier_cursor.read(entries, item), sessions, versions_) &&
                   earlier.fields().id == event.fields().id;
        };
        if (written && written->find(key, same_id)) {
            line.clear();
            serialize_event(event.fields(), line);
            earlier_line.clear();
            serialize_event(earlier.fields(), earlier_line);
            if (earlier_line != line) status.skipped = count_add(status.skipped, 1);
            continue;
        }
        // A new event is written straight into the output buffer.
        const auto length = out_.write_line([&](std::string& to) { serialize_event(event.fields(), to); });
        if (!length) return std::unexpected(RunError{length.error().message()});
        ++events_written_;
        bytes_written_ += *length;
        status.events = count_add(status.events, 1);
        if (written) written->insert(key, order[index]);
    }
    if (index < entries.size()) {
        status.skipped = count_add(status.skipped, entries.size() - index);
        truncated_ = true;
    }

    if (status.skipped > 0 || reasoning_seen) {
        status.status = SourceStatus::partial;
    } else if (status.events == 0) {
        status.status = SourceStatus::empty;
    } else {
        status.status = SourceStatus::ok;
    }
    return status;
}

}  // namespace

std::expected<RunSettings, RunError> parse_arguments(std::span<const std::string_view> args) {
    RunSettings settings;
    settings.sources.assign(kDefaultSourceNames.begin(), kDefaultSourceNames.end());
    bool max_events_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--source") {
            if (i + 1 >= args.size()) return arg_error("arguments");
            const std::string_view value = args[++i];
            if (value == kAllSources) {
                settings.sources.assign(kSourceNames.begin(), kSourceNames.end());
                continue;
            }
            std::vector<std::string> pieces;
            std::size_t start = 0;
            while (true) {
                const std::size_t comma = value.find(',', start);
                const std::string_view piece =
                    value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
                if (!is_source_name(piece)) return arg_error("arguments");
                pieces.emplace_back(piece);
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
            settings.sources = std::move(pieces);
        } else if (arg == "--max-events") {
            if (i + 1 >= args.size()) return arg_error("arguments");
            const auto value = meterly_core::utils::parse_unsigned_decimal(args[++i]);
            if (!value) return arg_error("invalid digit in --max-events");
            if (*value < 1 || *value > kDefaultMaxEvents) return arg_error("arguments");
            settings.max_events = *value;
            max_events_given = true;
        } else if (arg == "--no-limit") {
            settings.no_limit = true;
        } else {
            return arg_error("arguments");
        }
    }
    // A cap and no cap at once is a mistake of the caller's.
    if (settings.no_limit && max_events_given) return arg_error("--no-limit with --max-events");
    return settings;
}

std::expected<void, RunError> run(std::span<const std::string_view> args, Sources& sources, ByteSink& sink) {
    auto settings = parse_arguments(args);
    if (!settings) return std::unexpected(settings.error());

    sources.prepare();

    OutputBuffer out(sink);
    Driver driver(*settings, out);
    std::vector<StatusObject> statuses;
    statuses.reserve(settings->sources.size());
    for (const std::string& name : settings->sources) {
        auto status = driver.run_source(name, sources);
        if (!status) return std::unexpected(status.error());
        statuses.push_back(std::move(*status));
    }
    if (auto written = write_closing(out, statuses, driver.truncated()); !written)
        return std::unexpected(RunError{written.error().message()});
    return {};
}

}  // namespace vela
