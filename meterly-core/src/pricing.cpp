// Building the price catalog: the LiteLLM document, long-context rates from
// models.dev, the exact-only registry, and the main catalog.

#include "meterly_core/pricing_catalog.hpp"

#include <simdjson.h>

#include <algorithm>

#include "pricing_json.hpp"

namespace meterly_core::pricing {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// The eight rates of a LiteLLM entry under their compact and full names.
struct RateField {
    std::string_view compact;
    std::string_view full;
    // Pointer to the LiteLlmPricing field that holds the rate, so one table serves both spellings.
    std::optional<double> LiteLlmPricing::*member;
};

// A rate's position in this table is the index read_entry passes to first_sighting, so the context
// and fast indices below must come after all of them.
constexpr RateField kRateFields[] = {
    {"i", "input_cost_per_token", &LiteLlmPricing::input_cost_per_token},
    {"o", "output_cost_per_token", &LiteLlmPricing::output_cost_per_token},
    {"cc", "cache_creation_input_token_cost", &LiteLlmPricing::cache_creation_input_token_cost},
    {"cr", "cache_read_input_token_cost", &LiteLlmPricing::cache_read_input_token_cost},
    {"ia", "input_cost_per_token_above_200k_tokens", &LiteLlmPricing::input_cost_per_token_above_200k_tokens},
    {"oa", "output_cost_per_token_above_200k_tokens", &LiteLlmPricing::output_cost_per_token_above_200k_tokens},
    {"cca", "cache_creation_input_token_cost_above_200k_tokens",
     &LiteLlmPricing::cache_creation_input_token_cost_above_200k_tokens},
    {"cra", "cache_read_input_token_cost_above_200k_tokens",
     &LiteLlmPricing::cache_read_input_token_cost_above_200k_tokens},
};
// Index 8 for the context field and 9 for the fast multiplier: one past the rates, so no two
// fields share an index.
constexpr unsigned kContextField = std::size(kRateFields);
constexpr unsigned kFastField = kContextField + 1;

// "provider_specific_entry": an object with an optional "fast", or null.
bool read_provider_specific_entry(element value, std::optional<double>& fast) {
    // A null entry is accepted and leaves fast unset. Any other non-object fails the whole entry,
    // and keys other than "fast" are ignored.
    if (value.type() == element_type::NULL_VALUE) return true;
    if (value.type() != element_type::OBJECT) return false;
    std::uint32_t seen = 0;
    for (auto field : object(value)) {
        if (std::string_view(field.key) != "fast") continue;
        if (!json::first_sighting(seen, 0) || !json::read_f64(field.value, fast)) return false;
    }
    return true;
}

// One entry in either form. The compact form names its rates "i", "o", ...,
// its context "ctx" and its multiplier "fast"; the full form spells the rates
// out, names the context "max_input_tokens" and nests the multiplier in
// "provider_specific_entry". Either way the input and output rates must be there.
std::optional<LiteLlmPricing> read_entry(object entry, bool compact) {
    // Keys that match no known name are skipped. A known field that fails to read, or fails its
    // first_sighting check against its own index, rejects the entry.
    LiteLlmPricing p;
    std::uint32_t seen = 0;
    for (auto field : entry) {
        const std::string_view key = field.key;
        bool ok = true;
        const auto rate = std::find_if(std::begin(kRateFields), std::end(kRateFields),
                                       [&](const RateField& f) { return key == (compact ? f.compact : f.full); });
        if (rate != std::end(kRateFields)) {
            const auto index = static_cast<unsigned>(rate - std::begin(kRateFields));
            ok = json::first_sighting(seen, index) && json::read_f64(field.value, p.*(rate->member));
        } else if (key == (compact ? "ctx" : "max_input_tokens")) {
            ok = json::first_sighting(seen, kContextField) && json::read_u64(field.value, p.max_input_tokens);
        } else if (compact && key == "fast") {
            ok = json::first_sighting(seen, kFastField) && json::read_f64(field.value, p.fast);
        } else if (!compact && key == "provider_specific_entry") {
            ok = json::first_sighting(seen, kFastField) && read_provider_specific_entry(field.value, p.fast);
        }
        if (!ok) return std::nullopt;
    }
    // Cache and long-context rates may be absent; pricing_from later fills the two cache rates.
    if (!p.input_cost_per_token || !p.output_cost_per_token) return std::nullopt;
    return p;
}

std::optional<LiteLlmPricing> read_litellm_entry(element value) {
    if (value.type() == element_type::OBJECT) {
        const object entry(value);
        // The compact form is tried only when both "i" and "o" are present. If it fails, the same
        // object is read again under the full names; a value that is not an object yields nothing.
        if (entry["i"].error() == simdjson::SUCCESS && entry["o"].error() == simdjson::SUCCESS) {
            if (auto compact = read_entry(entry, true)) return compact;
        }
        return read_entry(entry, false);
    }
    return std::nullopt;
}

Pricing pricing_from(const LiteLlmPricing& r) {
    Pricing p;
    p.input_cost_per_token = *r.input_cost_per_token;
    p.output_cost_per_token = *r.output_cost_per_token;
    p.cache_creation_input_token_cost = r.cache_creation_input_token_cost.value_or(p.input_cost_per_token * 1.25);
    p.cache_read_input_token_cost = r.cache_read_input_token_cost.value_or(p.input_cost_per_token * 0.1);
    p.input_cost_per_token_above_200k_tokens = r.input_cost_per_token_above_200k_tokens;
    p.output_cost_per_token_above_200k_tokens = r.output_cost_per_token_above_200k_tokens;
    p.cache_creation_input_token_cost_above_200k_tokens = r.cache_creation_input_token_cost_above_200k_tokens;
    p.cache_read_input_token_cost_above_200k_tokens = r.cache_read_input_token_cost_above_200k_tokens;
    p.cache_read_explicit = r.cache_read_input_token_cost.has_value();
    p.cache_creation_explicit = r.cache_creation_input_token_cost.has_value();
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// Exact-only registry

void ExactOnlyKeys::insert(std::string_view id) {
    // spellings_ maps each spelling to the one id that has it, or to nullopt once two different
    // ids share it, which makes that spelling ambiguous. Inserting the same id again changes
    // nothing.
    std::string s = spelling(id);
    auto it = spellings_.find(s);
    if (it == spellings_.end()) {
        spellings_.emplace(std::move(s), std::string(id));
    } else if (it->second != id) {
        it->second.reset();
    }
    ids_.emplace(id);
}

void ExactOnlyKeys::remove(std::string_view id) {
    auto found = ids_.find(id);
    // Removing an id that was never inserted does nothing.
    if (found == ids_.end()) return;
    // The spelling's entry is rebuilt by scanning the remaining ids with same_spelling: none
    // erases it, one makes that id its owner again, and two or more keep it ambiguous.
    const std::string s = spelling(id);
    ids_.erase(found);
    std::optional<std::string> only;
    std::size_t sharing = 0;
    for (const std::string& other : ids_) {
        if (same_spelling(other, s)) {
            if (++sharing == 1) only = other;
        }
    }
    if (sharing == 0) {
        spellings_.erase(s);
    } else if (sharing == 1) {
        spellings_.insert_or_assign(s, std::move(only));
    } else {
        spellings_.insert_or_assign(s, std::nullopt);
    }
}

bool ExactOnlyKeys::contains_any_spelling(std::string_view name) const {
    if (ids_.empty()) return false;
    // An exact id matches first. A name with no '.' or '@' is looked up in spellings_ as given,
    // and only other names go through spelling; ambiguous spellings still count as present.
    if (ids_.contains(name)) return true;
    if (name.find_first_of(".@") == std::string_view::npos) return spellings_.contains(name);
    return spellings_.contains(spelling(name));
}

std::optional<std::string_view> ExactOnlyKeys::id_spelled_by(std::string_view name) const {
    if (spellings_.empty()) return std::nullopt;
    auto it =
        name.find_first_of(".@") == std::string_view::npos ? spellings_.find(name) : spellings_.find(spelling(name));
    // Unlike contains_any_spelling, an ambiguous spelling yields no id here.
    if (it == spellings_.end() || !it->second) return std::nullopt;
    return std::string_view(*it->second);
}

// ---------------------------------------------------------------------------
// The catalog

PricingMap::PricingMap(PricingMap&& other) noexcept
    : exact_only_(std::move(other.exact_only_)),
      prices_(std::move(other.prices_)),
      context_windows_(std::move(other.context_windows_)),
      alternate_context_windows_(std::move(other.alternate_context_windows_)),
      models_dev_fallback_(other.models_dev_fallback_) {
    // Only the memo is taken under the other map's lock; the remaining members are moved without
    // it.
    std::lock_guard lock(other.memo_lock_);
    memo_ = std::move(other.memo_);
}

PricingMap& PricingMap::operator=(PricingMap&& other) noexcept {
    if (this == &other) return *this;
    exact_only_ = std::move(other.exact_only_);
    prices_ = std::move(other.prices_);
    context_windows_ = std::move(other.context_windows_);
    alternate_context_windows_ = std::move(other.alternate_context_windows_);
    models_dev_fallback_ = other.models_dev_fallback_;
    // scoped_lock takes both locks together with deadlock avoidance, even if two maps are assigned
    // to each other at the same time.
    std::scoped_lock lock(memo_lock_, other.memo_lock_);
    memo_ = std::move(other.memo_);
    return *this;
}

// The methods that edit the maps call this afterwards, so later finds do not reuse results cached
// from the old contents.
void PricingMap::clear_find_cache() const {
    std::lock_guard lock(memo_lock_);
    memo_.reset();
}

std::size_t PricingMap::find_cache_size() const {
    std::lock_guard lock(memo_lock_);
    return memo_ ? memo_->find.size() : 0;
}

void PricingMap::insert(std::string key, const Pricing& pricing) {
    prices_.insert_or_assign(std::move(key), pricing);
    clear_find_cache();
}

// Reads one entry's JSON text in either form; text that does not parse, or an entry lacking input
// or output rates, gives nullopt.
std::optional<LiteLlmPricing> parse_litellm_pricing(std::string_view entry_json) {
    simdjson::dom::parser parser;
    const auto value = json::parse_document(parser, entry_json);
    if (!value) return std::nullopt;
    return read_litellm_entry(*value);
}

// Returns how many entries were accepted: 0 when the text is not a JSON object. Entries that fail
// read_litellm_entry are skipped without stopping the load. Accepted keys overwrite existing
// prices, and a context window is recorded only when the entry gave one.
std::size_t PricingMap::load_json(std::string_view text) {
    simdjson::dom::parser parser;
    const auto root = json::parse_object(parser, text);
    if (!root) return 0;
    // Reserving room for every member may overshoot when entries are skipped, but the loop then
    // inserts without rehashing.
    prices_.reserve(prices_.size() + root->size());
    context_windows_.reserve(context_windows_.size() + root->size());
    std::size_t count = 0;
    for (auto member : *root) {
        const auto record = read_litellm_entry(member.value);
        if (!record) continue;
        const std::string_view key = member.key;
        prices_.insert_or_assign(std::string(key), pricing_from(*record));
        if (record->max_input_tokens) context_windows_.insert_or_assign(std::string(key), *record->max_input_tokens);
        ++count;
    }
    clear_find_cache();
    return count;
}

void CatalogBuilder::set_models_dev_fallback(bool enabled) {
    catalog_.models_dev_fallback_ = enabled;
    catalog_.clear_find_cache();
}

// Copies the four above-200k rates and the threshold from a models.dev price onto each catalog
// entry that has no above rate of its own. The source is looked up first under the builtin alias
// target of the date-stripped key, then under the stripped key itself. It is used only if it
// carries a long_context_threshold.
void CatalogBuilder::fill_long_context_rates_from(const PricingMap& models_dev) {
    if (models_dev.prices_.empty()) {
        catalog_.clear_find_cache();
        return;
    }
    for (auto& [key, pricing] : catalog_.prices_) {
        if (pricing.has_any_above_rate()) continue;
        const std::string_view base = model_without_date_suffix(key);
        const std::string_view target = builtin_alias_target(base).value_or(base);
        const Pricing* source = models_dev.entry(target);
        if (source == nullptr) source = models_dev.entry(base);
        if (source == nullptr || !source->long_context_threshold) continue;
        pricing.input_cost_per_token_above_200k_tokens = source->input_cost_per_token_above_200k_tokens;
        pricing.output_cost_per_token_above_200k_tokens = source->output_cost_per_token_above_200k_tokens;
        pricing.cache_creation_input_token_cost_above_200k_tokens =
            source->cache_creation_input_token_cost_above_200k_tokens;
        pricing.cache_read_input_token_cost_above_200k_tokens = source->cache_read_input_token_cost_above_200k_tokens;
        pricing.long_context_threshold = source->long_context_threshold;
    }
    catalog_.clear_find_cache();
}

// Exact key only, with no alias or spelling handling; nullptr when the key is absent.
const Pricing* PricingMap::entry(std::string_view key) const {
    const auto it = prices_.find(key);
    return it == prices_.end() ? nullptr : &it->second;
}

// Order matters. The document loads first, so keep rows only fill gaps. Builtin rows go in before
// the long-context pass, so rows that already carry above rates, such as claude-sonnet-4, are
// skipped by that pass. Fallback is enabled last.
const PricingMap& PricingMap::embedded() {
    // Never destroyed, like the models-dev catalog (pricing_embedded.cpp).
    static const PricingMap& catalog = *new PricingMap([] {
        PricingMap built;
        built.load_json(embedded_litellm_json());
        CatalogBuilder builder(built);
        builder.put_builtin_pricing();
        builder.fill_long_context_rates_from(embedded_models_dev_pricing());
        builder.set_models_dev_fallback(true);
        return built;
    }());
    return catalog;
}

// Copying the built maps costs a fraction of parsing the documents again.
PricingMap PricingMap::load_embedded() { return embedded().clone(); }

// The find cache is left out, so the copy starts without the source's cached lookups.
PricingMap PricingMap::clone() const {
    PricingMap copy;
    copy.exact_only_ = exact_only_;
    copy.prices_ = prices_;
    copy.context_windows_ = context_windows_;
    copy.alternate_context_windows_ = alternate_context_windows_;
    copy.models_dev_fallback_ = models_dev_fallback_;
    return copy;
}

}  // namespace meterly_core::pricing
