// The models-dev document: reading it, choosing which models enter a catalog,
// and the claim of each normalized id by the most complete model.

#include <simdjson.h>

#include <algorithm>

#include "meterly_core/pricing_catalog.hpp"
#include "pricing_json.hpp"

namespace meterly_core::pricing {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// models-dev rates are per million tokens, while Pricing holds per-token values.
constexpr double kPerMillion = 1000000.0;

// Each reader below takes one field of its record and fails on a wrong type;
// a repeated key fails too (first_sighting).

bool tier_bound_field(ModelsDevTierBound& bound, std::string_view key, element value, std::uint32_t& seen) {
    // Bits 0 and 1 of seen track these two keys; any other key is ignored.
    if (key == "type") return json::first_sighting(seen, 0) && json::read_string(value, bound.type);
    if (key == "size") return json::first_sighting(seen, 1) && json::read_u64(value, bound.size);
    return true;
}

// The four rates that a cost and its tiers share; `known` tells whether the key was one.
template <class T>
bool rate_field(T& rates, std::string_view key, element value, std::uint32_t& seen, bool& known) {
    // Uses bits 0 to 3 of seen, so callers take bit 4 for their own extra key. known lets the
    // caller tell an unrecognized key (true return, known false) from a failed read of a rate
    // (false return).
    known = true;
    if (key == "input") return json::first_sighting(seen, 0) && json::read_f64(value, rates.input);
    if (key == "output") return json::first_sighting(seen, 1) && json::read_f64(value, rates.output);
    if (key == "cache_read") return json::first_sighting(seen, 2) && json::read_f64(value, rates.cache_read);
    if (key == "cache_write") return json::first_sighting(seen, 3) && json::read_f64(value, rates.cache_write);
    known = false;
    return true;
}

// A tier takes the four rates plus "tier", its bound, and ignores other keys. A null bound leaves
// tier.tier empty.
bool tier_field(ModelsDevCostTier& tier, std::string_view key, element value, std::uint32_t& seen) {
    bool known = false;
    if (!rate_field(tier, key, value, seen, known)) return false;
    if (known || key != "tier") return true;
    return json::first_sighting(seen, 4) && json::read_optional_record(value, tier.tier, tier_bound_field);
}

// The "tiers" value must be an array of objects, and one unreadable tier fails the whole cost, and
// with it the model. A null value leaves tiers unchanged.
bool cost_field(ModelsDevCost& cost, std::string_view key, element value, std::uint32_t& seen) {
    bool known = false;
    if (!rate_field(cost, key, value, seen, known)) return false;
    if (known || key != "tiers") return true;
    if (!json::first_sighting(seen, 4)) return false;
    if (value.type() == element_type::NULL_VALUE) return true;
    if (value.type() != element_type::ARRAY) return false;
    for (element item : simdjson::dom::array(value)) {
        ModelsDevCostTier tier;
        if (!json::read_record(item, tier, tier_field)) return false;
        cost.tiers.push_back(std::move(tier));
    }
    return true;
}

// Only "context" is read; other keys of limit are ignored.
bool limit_field(ModelsDevLimit& limit, std::string_view key, element value, std::uint32_t& seen) {
    if (key == "context") return json::first_sighting(seen, 0) && json::read_u64(value, limit.context);
    return true;
}

// A missing or null list stays an empty optional, which usable_cost treats as text.
bool modalities_field(ModelsDevModalities& modalities, std::string_view key, element value, std::uint32_t& seen) {
    if (key == "input") return json::first_sighting(seen, 0) && json::read_string_array(value, modalities.input);
    if (key == "output") return json::first_sighting(seen, 1) && json::read_string_array(value, modalities.output);
    return true;
}

// Bits 0 to 4 mark the five known keys, and unknown keys are ignored. A null exactOnly leaves
// exact_only at its default.
bool model_field(ModelsDevModel& model, std::string_view key, element value, std::uint32_t& seen) {
    if (key == "id") return json::first_sighting(seen, 0) && json::read_string(value, model.id);
    if (key == "cost")
        return json::first_sighting(seen, 1) && json::read_optional_record(value, model.cost, cost_field);
    if (key == "limit") {
        return json::first_sighting(seen, 2) && json::read_optional_record(value, model.limit, limit_field);
    }
    if (key == "modalities") {
        return json::first_sighting(seen, 3) && json::read_optional_record(value, model.modalities, modalities_field);
    }
    if (key == "exactOnly") return json::first_sighting(seen, 4) && json::read_bool(value, model.exact_only);
    return true;
}

// A model of a document, its key borrowed from the parser that read it.
struct KeyedModel {
    // The key is valid only while that parser lives and holds this document.
    std::string_view key;
    ModelsDevModel model;
};

// Reads every member of a flat document into `models`, in ascending key order
// (of a repeated key the last one counts); false when the document is not in
// the flat form: a member that is not an object whose "cost" is an object
// with numeric "input" and "output", or any field of the wrong type.
bool read_flat_document(simdjson::dom::parser& parser, std::string_view text, std::vector<KeyedModel>& models) {
    // A parse failure or a root that is not an object rejects the whole document.
    const auto root = json::parse_object(parser, text);
    if (!root) return false;
    models.reserve(root->size());
    for (auto member : *root) {
        // The slot is appended before reading, so a false return can leave a partly read model in
        // models. Both callers then discard the vector.
        KeyedModel& keyed = models.emplace_back(KeyedModel{member.key, {}});
        if (!json::read_record(member.value, keyed.model, model_field)) return false;
        // Read, a rate is a number or absent (missing or null): the flat form wants both numbers.
        const std::optional<ModelsDevCost>& cost = keyed.model.cost;
        if (!cost || !cost->input || !cost->output) return false;
    }
    // Our documents list their keys in order: then there is nothing to sort.
    const auto out_of_order = [](const KeyedModel& a, const KeyedModel& b) { return !(a.key < b.key); };
    // !(a < b) also flags equal neighbours, so any repeated key takes the sort-and-dedupe path
    // even when no key descends.
    if (std::adjacent_find(models.begin(), models.end(), out_of_order) == models.end()) return true;
    // stable_sort keeps repeated keys in document order, so the last of each run is the last one
    // in the document. Example: keys b, a, b sort to a, b(first), b(second). The loop skips
    // b(first) because the next key is the same, keeping a and b(second).
    std::stable_sort(models.begin(), models.end(),
                     [](const KeyedModel& a, const KeyedModel& b) { return a.key < b.key; });
    auto kept = models.begin();
    for (auto it = models.begin(); it != models.end(); ++it) {
        const auto next = std::next(it);
        if (next != models.end() && next->key == it->key) continue;  // a later value of the same key follows
        // Compacts the kept models toward the front, skipping the self-move while nothing has been
        // dropped yet.
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    models.erase(kept, models.end());
    return true;
}

// null clears the set. A repeated key in the rules document replaces the earlier set instead of
// merging with it.
bool read_string_set(element value, StringSet& out) {
    std::optional<std::vector<std::string>> items;
    if (!json::read_string_array(value, items)) return false;
    out.clear();
    if (items) out.insert(std::make_move_iterator(items->begin()), std::make_move_iterator(items->end()));
    return true;
}

bool read_string_list(element value, std::vector<std::string>& out) {
    std::optional<std::vector<std::string>> items;
    if (!json::read_string_array(value, items)) return false;
    out = items ? std::move(*items) : std::vector<std::string>{};
    return true;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Picks the tier with the smallest positive size among those whose bound type is "context". Tiers
// with no bound, no size or size 0 are ignored, and ties keep the earlier tier. Example: sizes
// 1000000 and 200000 give the 200000 tier. Returns nullptr when no tier qualifies.
const ModelsDevCostTier* ModelsDevCost::long_context_tier() const noexcept {
    const ModelsDevCostTier* best = nullptr;
    for (const ModelsDevCostTier& t : tiers) {
        if (!t.tier || t.tier->type != "context" || !t.tier->size || *t.tier->size == 0) continue;
        if (best == nullptr || *t.tier->size < *best->tier->size) best = &t;
    }
    return best;
}

// Unknown keys are ignored, and a missing key leaves its field at the default. Any value of the
// wrong type fails with the same fixed message.
std::expected<ModelsDevCatalogRules, std::string> ModelsDevCatalogRules::parse(std::string_view text) {
    const auto failure = [] { return std::unexpected(std::string("parse embedded models-dev-catalog-rules.json")); };
    simdjson::dom::parser parser;
    const auto root = json::parse_object(parser, text);
    if (!root) return failure();
    ModelsDevCatalogRules rules;
    for (auto field : *root) {
        const std::string_view key = field.key;
        bool ok = true;
        if (key == "authoredModelIds") {
            ok = read_string_set(field.value, rules.authored_model_ids);
        } else if (key == "assetPricedModelIds") {
            ok = read_string_set(field.value, rules.asset_priced_model_ids);
        } else if (key == "owners") {
            ok = read_string_list(field.value, rules.owners);
        } else if (key == "platforms") {
            ok = read_string_list(field.value, rules.platforms);
        }
        if (!ok) return failure();
    }
    return rules;
}

// read is in ascending key order without repeats, so hinting at end() appends each model in order.
std::optional<ModelsDevModels> parse_models_dev_json(std::string_view text) {
    simdjson::dom::parser parser;
    std::vector<KeyedModel> read;
    if (!read_flat_document(parser, text, read)) return std::nullopt;
    ModelsDevModels models;
    for (KeyedModel& keyed : read) models.emplace_hint(models.end(), keyed.key, std::move(keyed.model));
    return models;
}

// Judges the model against the embedded catalog rules.
std::optional<ModelsDevCost> models_dev_usable_cost(std::string_view key, const ModelsDevModel& model) {
    return models_dev_usable_cost(key, model, embedded_catalog_rules());
}

namespace {

// Returns a pointer into model.cost, or nullptr. Rejected in order: ids priced by asset; then,
// when modalities are given and the id is not authored, any model whose output is not exactly text
// or whose input lacks text; a cost missing input or output; and a cost with both at zero.
// Example: output text plus image has size 2, so writes_text is false.
const ModelsDevCost* usable_cost(std::string_view normalized_key, const ModelsDevModel& model,
                                 const ModelsDevCatalogRules& rules) {
    const std::string_view n = normalized_key;
    if (rules.asset_priced_model_ids.contains(n)) return nullptr;
    if (model.modalities && !rules.authored_model_ids.contains(n)) {
        const auto& out = model.modalities->output;
        const auto& in = model.modalities->input;
        const bool writes_text = !out || (out->size() == 1 && out->front() == "text");
        const bool reads_text = !in || contains(*in, "text");
        if (!writes_text || !reads_text) return nullptr;
    }
    // A zero on one side alone is kept: input 0 with output 2 passes.
    if (!model.cost || !model.cost->input || !model.cost->output) return nullptr;
    if (*model.cost->input == 0.0 && *model.cost->output == 0.0) return nullptr;
    return &*model.cost;
}

}  // namespace

std::optional<ModelsDevCost> models_dev_usable_cost(std::string_view key, const ModelsDevModel& model,
                                                    const ModelsDevCatalogRules& rules) {
    const ModelsDevCost* cost = usable_cost(normalized_models_dev_model_id(key), model, rules);
    if (cost == nullptr) return std::nullopt;
    return *cost;
}

// Records which optional pricing details the model carries. A model without cost has all three
// cost flags false. How ranks compare is decided by ModelsDevClaimRank's operators.
ModelsDevClaimRank models_dev_claim_rank(const ModelsDevModel& model) {
    ModelsDevClaimRank rank;
    if (model.cost) {
        rank.long_context_tier = model.cost->long_context_tier() != nullptr;
        rank.cache_read = model.cost->cache_read.has_value();
        rank.cache_write = model.cost->cache_write.has_value();
    }
    rank.context = model.limit && model.limit->context;
    return rank;
}

namespace {

template <class V>
void erase_key(StringMap<V>& map, std::string_view key) {
    if (const auto it = map.find(key); it != map.end()) map.erase(it);
}

}  // namespace

// Loads models in ascending key order. Each normalized id is claimed by one model: a higher rank
// takes it, and at equal rank the smaller key does. An unclaimed id that already has prices is
// skipped, so entries from earlier loads stay. Returns how many new normalized ids were claimed;
// replacements are not counted.
template <class Models>
std::size_t CatalogBuilder::load_sorted_models(const Models& models, ModelsDevClaims& claims) {
    const ModelsDevCatalogRules& rules = embedded_catalog_rules();
    auto& prices = catalog_.prices_;
    auto& context_windows = catalog_.context_windows_;
    auto& exact_only = catalog_.exact_only_;
    // Reserves for the case where every model adds an entry.
    prices.reserve(prices.size() + models.size());
    context_windows.reserve(context_windows.size() + models.size());
    claims.reserve(claims.size() + models.size());
    std::size_t count = 0;
    for (const auto& [key, model] : models) {
        std::string nid = normalized_models_dev_model_id(key);
        // Usability is judged on the key's normalized id, before the model's own id may replace it
        // below.
        const ModelsDevCost* cost = usable_cost(nid, model, rules);
        if (cost == nullptr) continue;
        const bool own_id = model.id && !model.id->empty();
        const std::string_view id = own_id ? std::string_view(*model.id) : std::string_view(key);
        // Claims are keyed by the normalized own id when one is present, so different keys that
        // name the same id compete for one claim.
        if (own_id) nid = normalized_models_dev_model_id(id);
        const ModelsDevClaimRank rank = models_dev_claim_rank(model);

        auto slot = claims.find(nid);
        const bool existed = slot != claims.end();
        if (existed) {
            if (rank < slot->second.rank) continue;
            // Keys arrive in ascending order, so within one call an equal rank never displaces an
            // earlier key. This test matters when claims already hold slots from another call.
            if (rank == slot->second.rank && !(std::string_view(key) < slot->second.model_key)) continue;
            // The displaced claimant's entries are removed only when it used a different id; with
            // the same id they are overwritten below.
            if (slot->second.id != id) {
                erase_key(prices, slot->second.id);
                erase_key(context_windows, slot->second.id);
                exact_only.remove(slot->second.id);
            }
        } else if (prices.contains(id)) {
            continue;
        }

        Pricing p;
        p.input_cost_per_token = *cost->input / kPerMillion;
        p.output_cost_per_token = *cost->output / kPerMillion;
        // Without explicit rates, cache writes cost 1.25 times input and cache reads 0.1 times
        // input. Example: input 3.0 and output 15.0 per million give 3e-6 and 1.5e-5 per token,
        // with cache creation 3.75e-6 and cache read 3e-7.
        p.cache_creation_input_token_cost =
            cost->cache_write ? *cost->cache_write / kPerMillion : p.input_cost_per_token * 1.25;
        p.cache_read_input_token_cost =
            cost->cache_read ? *cost->cache_read / kPerMillion : p.input_cost_per_token * 0.1;
        p.cache_read_explicit = cost->cache_read.has_value();
        p.cache_creation_explicit = cost->cache_write.has_value();
        // The long-context tier's rates become the above-threshold prices, each left empty when
        // the tier omits it. The tier's size becomes the threshold whatever its value.
        if (const ModelsDevCostTier* tier = cost->long_context_tier()) {
            const auto per_token = [](const std::optional<double>& v) -> std::optional<double> {
                if (!v) return std::nullopt;
                return *v / kPerMillion;
            };
            p.input_cost_per_token_above_200k_tokens = per_token(tier->input);
            p.output_cost_per_token_above_200k_tokens = per_token(tier->output);
            p.cache_creation_input_token_cost_above_200k_tokens = per_token(tier->cache_write);
            p.cache_read_input_token_cost_above_200k_tokens = per_token(tier->cache_read);
            p.long_context_threshold = tier->tier->size;
        }
        prices.insert_or_assign(std::string(id), p);

        // Set or cleared on every load, so a winning claim replaces a displaced model's exact-only
        // status for the same id.
        if (model.exact_only) {
            exact_only.insert(id);
        } else {
            exact_only.remove(id);
        }
        if (model.limit && model.limit->context) {
            context_windows.insert_or_assign(std::string(id), *model.limit->context);
        } else if (existed) {
            erase_key(context_windows, id);
        }

        if (existed) {
            slot->second = ModelsDevClaimSlot{id, key, rank};
        } else {
            claims.emplace(std::move(nid), ModelsDevClaimSlot{id, key, rank});
            ++count;
        }
    }
    // Called after the loop because memoized lookups reflect the prices as they were before this
    // load.
    catalog_.clear_find_cache();
    return count;
}

std::size_t CatalogBuilder::load_models_dev_models(const ModelsDevModels& models, ModelsDevClaims& claims) {
    return load_sorted_models(models, claims);
}

// Each call starts an empty claims table, so claims settle ids within this document only, while
// prices from earlier loads still block unclaimed ids. A document not in flat form gives false and
// 0 and leaves the catalog untouched.
std::pair<bool, std::size_t> CatalogBuilder::load_models_dev_json_missing(std::string_view text) {
    // The models borrow their keys from the parser, and the claims borrow from the models.
    simdjson::dom::parser parser;
    std::vector<KeyedModel> models;
    if (!read_flat_document(parser, text, models)) return {false, 0};
    ModelsDevClaims claims;
    return {true, load_sorted_models(models, claims)};
}

// Builds a fresh catalog from one models-dev document. Any failure to read it gives a fixed error
// message.
std::expected<PricingMap, std::string> build_models_dev_catalog(std::string_view text) {
    PricingMap catalog;
    if (!CatalogBuilder(catalog).load_models_dev_json_missing(text).first) {
        return std::unexpected(std::string("embedded models-dev-pricing.json must parse"));
    }
    return catalog;
}

}  // namespace meterly_core::pricing
