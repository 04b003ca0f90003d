#!/usr/bin/env python3
"""Derives the reader's embedded price documents from public price data.

Usage: python3 tools/pricing/generate.py <sources-dir> <out-dir>

<sources-dir> holds the four source files (never committed):
  litellm-model-prices.json    LiteLLM's model price table (per-token rates), July 2026
  models-dev-api.json          models.dev providers -> models (rates per million tokens), July 2026
  models-dev-models.json       models.dev lab records, keyed "<lab>/<model>", July 2026
  genai-prices-providers.json  genai-prices providers -> models (rates per million tokens), 2026-10-15

<out-dir> receives four documents (committed, embedded at build time):
  litellm-pricing.json                compact LiteLLM form
  models-dev-pricing.json             flat models-dev form
  models-dev-catalog-rules.json       catalog rules
  fast-multiplier-overrides.json      fast-mode multipliers

The output depends on nothing but the inputs: keys are sorted, every rate is
written as the shortest text that reads back to the same 64-bit float, and one
member sits on each line so that a price refresh reads well as a diff.

Selection rules (each is applied in the function named after it):

* Compact LiteLLM document (compact_litellm): every entry whose "mode" is
  "chat" or "responses" and that has numeric "input_cost_per_token" and
  "output_cost_per_token", when its key has no "/" (bare names and
  Bedrock-style names, region prefixes included) or starts with "azure/",
  "openrouter/openai/" or "zai/". Only the above-200k rates are kept as the
  "above" rates (other tiers, such as 272k, come from models.dev at load
  time). "fast" is set for a bare key when the maker's own models.dev record
  of that exact id offers a fast mode: fast input rate / standard input rate.

* Flat models-dev document (flat_models_dev): one model per normalized id
  (lower case, "." and "@" as "-"). A provider record is a candidate when its
  input and output rates are numbers, not both 0, its id is not asset-priced,
  and (unless the id is authored by a lab) it reads text and writes only text. Among candidates the
  winner is, in this order: a record from the model's maker (see maker_lab),
  then one from a cloud platform (PLATFORMS), then any other provider; then the
  record whose (input, output) price most providers of that id agree on; then
  the most complete record (has a context tier, a cache-read rate, a
  cache-write rate, a context limit); then the smallest provider id and model
  id. The key is the winner's own id when it comes from the maker, else the
  spelling of the id that most providers use (then the smallest). Tiers are written as context
  tiers. "exactOnly" is true when the winner comes from the model's maker: a
  maker's id names exactly one product and must not be guessed at by fuzzy
  matching.

* Catalog rules (catalog_rules): "authoredModelIds" holds, for every lab
  record "<lab>/<model>", the normalized forms of "<lab>/<model>" and
  "<model>". "assetPricedModelIds" holds those of them whose lab record writes
  something besides text or reads no text (images, speech, transcription):
  such models are priced per asset, not per token. "owners" and "platforms"
  are the provider lists below. "authoredModes" maps each authored id to
  "chat" or "asset".

* Rows from genai-prices (genai_additions): the July sources stay
  authoritative; genai-prices only adds compact rows for names that the
  catalog built from the July documents does not price. Keys come from the
  providers in GENAI_PROVIDERS, in the style the compact rows already use:
  bare names from the makers and from AWS (Bedrock ids as they are), from
  Z.AI (GLM's maker) also "zai/<name>", "azure/<name>" from Azure, and
  "openrouter/openai/<model>" from OpenRouter's "openai/" models; a name with
  another "/" gives no key. A model gives its "id" and the names its "match"
  accepts exactly ("equals", also inside "or"); "starts_with", "ends_with",
  "contains" and "regex" give none (dated snapshots reach a key through the
  lookup's own rules). A key is added only when the July catalog (JulyCatalog:
  the compact rows, the built-in rows of meterly-core/src/pricing_builtin.cpp,
  the flat models-dev rows, under the lookup's rules) finds no entry for it;
  a key given by several providers takes the first provider's row. The row is
  the price in force on GENAI_DATE (the latest "start_date" step that has
  begun; time-of-day steps are left out and listed): "input_mtok",
  "output_mtok", "cache_write_mtok" (the 5-minute rate) and "cache_read_mtok"
  divided by 1,000,000 (decimal, rounded once) as "i", "o", "cc", "cr", and
  "context_window" as "ctx". The form has no 1-hour cache-write rate (the
  reader bills those at twice the input rate), so "cache_write_1h_mtok" is not
  used. A tiered rate gives its base rate, and its tier as the "above" rate
  ("ia", "oa", "cca", "cra") when it is the one tier the form holds, from
  200,000 tokens on; any other tier is left out and listed on standard error,
  never approximated. Models without numeric input and output rates, priced
  at 0 for both, priced per asset (GENAI_ASSET_RATES: images, audio, video,
  pages, characters) or listed as asset-priced in the catalog rules give no
  row. Finally a new key that would change the entry the lookup finds for a
  name the July catalog prices (any July key or genai-prices name) is dropped
  and listed on standard error, so no existing price changes. The generator
  states on standard error how many keys it added.

* Fast multipliers (fast_multipliers): the table FAST_MULTIPLIERS, checked
  against the makers' fast modes in models.dev.

PINNED_* tables fix rows that the catalog guarantees; they override the data
where the two differ, and the generator says so on standard error.
"""

import json
import os
import re
import sys
from collections import Counter
from decimal import Decimal

LITELLM_FAMILIES = ("azure/", "openrouter/openai/", "zai/")
CHAT_MODES = ("chat", "responses")

# Lab (as in models-dev-models.json) -> the providers that are that lab's own API.
LAB_PROVIDERS = {
    "alibaba": ["alibaba", "alibaba-cn"],
    "anthropic": ["anthropic"],
    "cohere": ["cohere"],
    "deepreinforce": [],
    "deepseek": ["deepseek"],
    "google": ["google"],
    "meta": ["llama"],
    "minimax": ["minimax", "minimax-cn"],
    "mistral": ["mistral"],
    "moonshotai": ["moonshotai", "moonshotai-cn"],
    "nvidia": ["nvidia"],
    "openai": ["openai"],
    "perplexity": ["perplexity"],
    "sakana": ["sakana"],
    "sarvam": ["sarvam"],
    "stepfun": ["stepfun", "stepfun-ai"],
    "tencent": ["tencent-tokenhub"],
    "xai": ["xai"],
    "xiaomi": ["xiaomi"],
    "zhipuai": ["zai", "zhipuai"],
}

# Providers that serve only models they make themselves.
FIRST_PARTY_PROVIDERS = [
    "abliteration-ai", "bailing", "claudinio", "inception", "lucidquery", "morph", "nova", "poolside",
    "subconscious", "the-grid-ai", "umans-ai", "upstage", "v0", "xpersona", "zeldoc",
]

# Cloud platforms that host several makers' models at the makers' list prices.
PLATFORMS = ["amazon-bedrock", "azure", "azure-cognitive-services", "google-vertex", "google-vertex-anthropic"]

# Fast-mode multipliers. "exact" names are matched whole (OpenAI ids), the
# "normalized_prefix" names also with a suffix after "-" (Anthropic ids come
# with dates, versions and region prefixes).
FAST_MULTIPLIERS = {
    "exact": {
        "gpt-5.3-codex": 2.0,
        "gpt-5.4": 2.0,
        "gpt-5.5": 2.5,
        "gpt-5.6-luna": 2.0,
        "gpt-5.6-sol": 2.0,
        "gpt-5.6-terra": 2.0,
        "gpt-6-astra": 2.0,
    },
    "normalized_prefix": {
        "claude-opus-4-6": 6.0,
        "claude-opus-4-7": 6.0,
        "claude-opus-4-8": 2.0,
    },
}

# Compact rows the catalog guarantees: every listed field as given, every
# field not listed absent.
PINNED_LITELLM = {
    "claude-sonnet-4-5": {"i": 3e-06, "o": 1.5e-05, "cc": 3.75e-06, "cr": 3e-07, "ia": 6e-06, "oa": 2.25e-05,
                          "cca": 7.5e-06, "cra": 6e-07, "ctx": 1000000},
    "claude-opus-4-8": {"i": 5e-06, "o": 2.5e-05, "cc": 6.25e-06, "cr": 5e-07, "ctx": 1000000, "fast": 2.0},
    "gpt-5": {"i": 1.25e-06, "o": 1e-05, "cr": 1.25e-07, "ctx": 272000},
    "zai/glm-4.6": {"i": 6e-07, "o": 2.2e-06, "cc": 0.0, "cr": 1.1e-07, "ctx": 200000},
}

# Flat models-dev rows the catalog guarantees, whole.
PINNED_MODELS_DEV = {
    "anthropic/claude-opus-4.6": {
        "cost": {"input": 5.0, "output": 25.0, "cache_write": 6.25, "cache_read": 0.5,
                 "tiers": [{"input": 10.0, "output": 37.5, "cache_write": 12.5, "cache_read": 1.0,
                            "tier": {"type": "context", "size": 200000}}]},
        "limit": {"context": 1000000},
    },
    "gpt-5.4": {
        "cost": {"input": 2.5, "output": 15.0, "cache_read": 0.25,
                 "tiers": [{"input": 5.0, "output": 22.5, "cache_read": 0.5,
                            "tier": {"type": "context", "size": 272000}}]},
        "limit": {"context": 1050000},
        "exactOnly": True,
    },
    "MiniMax-M2.5": {
        "cost": {"input": 0.3, "output": 1.2, "cache_write": 0.375, "cache_read": 0.03},
        "limit": {"context": 204800},
        "exactOnly": True,
    },
}


def note(text):
    print("generate.py: " + text, file=sys.stderr)


def is_number(x):
    return isinstance(x, (int, float)) and not isinstance(x, bool)


def is_count(x):
    return isinstance(x, int) and not isinstance(x, bool) and x >= 0


def normalized_id(name):
    """The models.dev id under which spellings of one model meet."""
    if any(c in name for c in ".@") or any("A" <= c <= "Z" for c in name):
        return name.lower().replace(".", "-").replace("@", "-")
    return name


def reads_and_writes_text(modalities):
    if not isinstance(modalities, dict):
        return True
    out = modalities.get("output")
    inp = modalities.get("input")
    return (out is None or out == ["text"]) and (inp is None or "text" in inp)


# ---------------------------------------------------------------- LiteLLM


def maker_fast_multiplier(api, model_id):
    """Fast input rate / standard input rate of a maker's own record, if any."""
    for lab in ("openai", "anthropic"):
        record = api.get(lab, {}).get("models", {}).get(model_id)
        if not record:
            continue
        fast = record.get("experimental", {}).get("modes", {}).get("fast", {}).get("cost")
        base = record.get("cost", {})
        if fast and is_number(fast.get("input")) and is_number(base.get("input")) and base["input"] > 0:
            return float(fast["input"]) / float(base["input"])
    return None


def compact_litellm(litellm, api):
    doc = {}
    for key, entry in litellm.items():
        if not isinstance(entry, dict) or entry.get("mode") not in CHAT_MODES:
            continue
        if "/" in key and not key.startswith(LITELLM_FAMILIES):
            continue
        if not (is_number(entry.get("input_cost_per_token")) and is_number(entry.get("output_cost_per_token"))):
            continue
        row = {"i": float(entry["input_cost_per_token"]), "o": float(entry["output_cost_per_token"])}
        for short, field in (("cc", "cache_creation_input_token_cost"), ("cr", "cache_read_input_token_cost"),
                             ("ia", "input_cost_per_token_above_200k_tokens"),
                             ("oa", "output_cost_per_token_above_200k_tokens"),
                             ("cca", "cache_creation_input_token_cost_above_200k_tokens"),
                             ("cra", "cache_read_input_token_cost_above_200k_tokens")):
            if is_number(entry.get(field)):
                row[short] = float(entry[field])
        if is_count(entry.get("max_input_tokens")):
            row["ctx"] = entry["max_input_tokens"]
        if "/" not in key:
            fast = maker_fast_multiplier(api, key)
            if fast is not None:
                row["fast"] = fast
        doc[key] = row
    for key, row in PINNED_LITELLM.items():
        if doc.get(key) != row:
            note("pinned LiteLLM row %s overrides %s" % (key, json.dumps(doc.get(key), sort_keys=True)))
        doc[key] = dict(row)
    return doc


# ---------------------------------------------------------------- models.dev


def lab_records(models):
    """(lab, model id, record) for every lab record."""
    for key in sorted(models):
        lab, _, model_id = key.partition("/")
        yield lab, model_id, models[key]


def maker_index(models):
    """Normalized bare id -> lab, and family -> lab where the family is one lab's alone."""
    by_id = {}
    families = {}
    for lab, model_id, record in lab_records(models):
        by_id.setdefault(normalized_id(model_id), lab)
        family = record.get("family")
        if isinstance(family, str):
            families.setdefault(family, set()).add(lab)
    by_family = {f: next(iter(labs)) for f, labs in families.items() if len(labs) == 1}
    return by_id, by_family


def maker_lab(model_id, record, by_id, by_family):
    """The lab that makes a model: from the lab records, else from its family; None when unknown."""
    lab = by_id.get(normalized_id(model_id))
    if lab is None:
        lab = by_family.get(record.get("family"))
    return lab


def owner_providers():
    owners = set(FIRST_PARTY_PROVIDERS)
    for providers in LAB_PROVIDERS.values():
        owners.update(providers)
    return sorted(owners)


def provider_class(provider, lab):
    """0: the model's maker; 1: a cloud platform; 2: any other provider."""
    if lab is not None and provider in LAB_PROVIDERS.get(lab, []):
        return 0
    if lab is None and provider in owner_providers():
        return 0
    if provider in PLATFORMS:
        return 1
    return 2


def flat_tier(tier):
    out = {}
    for field in ("input", "output", "cache_read", "cache_write"):
        if is_number(tier.get(field)):
            out[field] = float(tier[field])
    out["tier"] = {"type": "context", "size": tier["tier"]["size"]}
    return out


def flat_cost(cost):
    out = {}
    for field in ("input", "output", "cache_read", "cache_write"):
        if is_number(cost.get(field)):
            out[field] = float(cost[field])
    tiers = [flat_tier(t) for t in cost.get("tiers", []) or []
             if isinstance(t, dict) and isinstance(t.get("tier"), dict) and is_count(t["tier"].get("size"))
             and t["tier"]["size"] > 0 and t["tier"].get("type", "context") == "context"]
    if tiers:
        out["tiers"] = tiers
    return out


def completeness(cost, limit):
    return (1 if cost.get("tiers") else 0, 1 if "cache_read" in cost else 0, 1 if "cache_write" in cost else 0,
            1 if limit is not None else 0)


def flat_models_dev(api, models, authored, asset_priced):
    by_id, by_family = maker_index(models)
    groups = {}
    for provider in sorted(api):
        for model_id, record in sorted(api[provider].get("models", {}).items()):
            cost = record.get("cost")
            if not isinstance(cost, dict) or not is_number(cost.get("input")) or not is_number(cost.get("output")):
                continue
            if cost["input"] == 0 and cost["output"] == 0:
                continue
            nid = normalized_id(model_id)
            if nid in asset_priced:
                continue
            if nid not in authored and not reads_and_writes_text(record.get("modalities")):
                continue
            limit = record.get("limit", {}).get("context")
            limit = limit if is_count(limit) and limit > 0 else None
            lab = maker_lab(model_id, record, by_id, by_family)
            groups.setdefault(nid, []).append({
                "provider": provider,
                "id": model_id,
                "cost": flat_cost(cost),
                "limit": limit,
                "class": provider_class(provider, lab),
            })
    doc = {}
    for nid in sorted(groups):
        candidates = groups[nid]
        agree = Counter((c["cost"]["input"], c["cost"]["output"]) for c in candidates)
        best = min(candidates, key=lambda c: (c["class"], -agree[(c["cost"]["input"], c["cost"]["output"])],
                                              tuple(-x for x in completeness(c["cost"], c["limit"])),
                                              c["provider"], c["id"]))
        spellings = Counter(c["id"] for c in candidates)
        if best["class"] == 0:
            key = best["id"]
        else:
            key = min(spellings, key=lambda s: (-spellings[s], s))
        model = {"cost": best["cost"]}
        if best["limit"] is not None:
            model["limit"] = {"context": best["limit"]}
        if best["class"] == 0:
            model["exactOnly"] = True
        doc[key] = model
    for key, row in PINNED_MODELS_DEV.items():
        if doc.get(key) != row:
            note("pinned models-dev row %s overrides %s" % (key, json.dumps(doc.get(key), sort_keys=True)))
        for other in [k for k in doc if k != key and normalized_id(k) == normalized_id(key)]:
            note("pinned models-dev row %s replaces %s" % (key, other))
            del doc[other]
        doc[key] = json.loads(json.dumps(row))
    return doc


def catalog_rules(models):
    authored = set()
    asset_priced = set()
    modes = {}
    for lab, model_id, record in lab_records(models):
        ids = {normalized_id(lab + "/" + model_id), normalized_id(model_id)}
        authored |= ids
        asset = not reads_and_writes_text(record.get("modalities"))
        if asset:
            asset_priced |= ids
        for i in ids:
            modes[i] = "asset" if asset else modes.get(i, "chat")
    return {
        "assetPricedModelIds": sorted(asset_priced),
        "authoredModelIds": sorted(authored),
        "authoredModes": {k: modes[k] for k in sorted(modes)},
        "owners": owner_providers(),
        "platforms": sorted(PLATFORMS),
    }


def fast_multipliers(api):
    makers = {}
    for lab in ("openai", "anthropic"):
        for model_id in sorted(api.get(lab, {}).get("models", {})):
            multiplier = maker_fast_multiplier(api, model_id)
            if multiplier is not None:
                makers[model_id] = multiplier
    table = dict(FAST_MULTIPLIERS["exact"], **FAST_MULTIPLIERS["normalized_prefix"])
    for model_id, multiplier in sorted(makers.items()):
        if table.get(model_id) != multiplier:
            note("fast mode of %s (x%r) differs from the multiplier table (%r)" %
                 (model_id, multiplier, table.get(model_id)))
    return {name: dict(sorted(entries.items())) for name, entries in sorted(FAST_MULTIPLIERS.items())}


# ---------------------------------------------------------------- genai-prices

GENAI_DATE = "2026-10-15"

# genai-prices providers whose names become compact keys, in the order that
# decides a key several of them give (the makers first, then the platforms),
# each with the prefixes its keys take and the names it accepts: None for any
# name without "/", else the text a name must start with.
GENAI_PROVIDERS = [
    ("anthropic", ("",), None),
    ("openai", ("",), None),
    ("google", ("",), None),
    ("x-ai", ("",), None),
    ("mistral", ("",), None),
    ("deepseek", ("",), None),
    ("moonshotai", ("",), None),
    ("minimax", ("",), None),
    ("zai", ("", "zai/"), None),
    ("cohere", ("",), None),
    ("meta", ("",), None),
    ("perplexity", ("",), None),
    ("aws", ("",), None),
    ("azure", ("azure/",), None),
    ("openrouter", ("openrouter/",), "openai/"),
]

# Compact fields and the genai-prices rates they take (per million tokens).
GENAI_RATES = (("i", "ia", "input_mtok"), ("o", "oa", "output_mtok"), ("cc", "cca", "cache_write_mtok"),
               ("cr", "cra", "cache_read_mtok"))

# The one tier the compact form holds: every kind of token above 200,000 on its own.
COMPACT_TIER_START = 200000

# Rates of something other than text tokens: a model priced by any of them
# produces or reads assets, and is not priced per token here.
GENAI_ASSET_RATES = ("input_image_mtok", "output_audio_mtok", "output_image_mtok", "output_video_mtok", "audio_hours",
                     "input_audio_hours", "input_document_kpages", "input_annotated_document_kpages",
                     "input_text_messages_kcount", "input_mchars")


def accepted_occurrence(haystack, needle, s, e):
    """One occurrence of needle in haystack at [s, e) at a name boundary."""
    def alnum(c):
        return c.isascii() and c.isalnum()
    if s > 0 and alnum(haystack[s - 1]):
        return False
    if e == len(haystack):
        return True
    c = haystack[e]
    if alnum(c):
        return False
    if not needle or not needle[-1].isdigit() or not needle[-1].isascii():
        return True
    if e + 1 == len(haystack) or c not in ".-":
        return True
    n = 0
    while e + 1 + n < len(haystack) and haystack[e + 1 + n].isascii() and haystack[e + 1 + n].isdigit():
        n += 1
    if n == 0:
        return True
    if n == 8:
        after = e + 1 + n
        return not (after < len(haystack) and alnum(haystack[after]))
    return False


def contains_pricing_key(haystack, needle):
    """True when a (non-empty) needle occurs in haystack at a name boundary."""
    start = 0
    while True:
        s = haystack.find(needle, start)
        if s < 0:
            return False
        if accepted_occurrence(haystack, needle, s, s + len(needle)):
            return True
        start = s + len(needle)


def spelling(name):
    return name.replace(".", "-").replace("@", "-")


def key_matches(key, name):
    """The lookup's fuzzy test: key and name contain one another at a name
    boundary, as written or in their spellings."""
    if (key in name or name in key) and (contains_pricing_key(name, key) or contains_pricing_key(key, name)):
        return True
    sk, alt = spelling(key), spelling(name)
    return (sk in alt or alt in sk) and (contains_pricing_key(alt, sk) or contains_pricing_key(sk, alt))


def best_key(keys):
    """The key fuzzy matching prefers: the longest, then the smallest."""
    return min(keys, key=lambda k: (-len(k.encode("utf-8")), k.encode("utf-8"))) if keys else None


class JulyCatalog:
    """The entry the reader's lookup finds for a name in the catalog built from
    the July documents: the compact rows and the built-in keys first (exact key,
    then the best fuzzy key), then the models-dev rows (exact key, the spelling
    of an exact-only id, the best fuzzy key among the others). A name whose
    spelling is that of an exact-only id is never fuzzy-matched."""

    def __init__(self, litellm_doc, builtin_keys, flat_doc):
        self.main = set(litellm_doc) | set(builtin_keys)
        self.models_dev = set(flat_doc)
        exact_only = sorted(k for k, m in flat_doc.items() if m.get("exactOnly"))
        spelled = Counter(spelling(k) for k in exact_only)
        self.exact_ids = {spelling(k): k for k in exact_only if spelled[spelling(k)] == 1}
        self.restricted = set(spelled)
        self.fuzzy_models_dev = sorted(self.models_dev - set(exact_only))

    def entry(self, name, more_main_keys=()):
        """("main" or "models-dev", key) of the entry found, or None."""
        if name in self.main or name in more_main_keys:
            return ("main", name)
        alt = spelling(name)
        strict = alt in self.restricted
        if not strict:
            found = best_key([k for k in sorted(self.main) + list(more_main_keys) if key_matches(k, name)])
            if found:
                return ("main", found)
        if name in self.models_dev:
            return ("models-dev", name)
        if strict:
            return ("models-dev", self.exact_ids[alt]) if alt in self.exact_ids else None
        found = best_key([k for k in self.fuzzy_models_dev if key_matches(k, name)])
        return ("models-dev", found) if found else None


def match_names(match):
    """The names a match accepts exactly: its "equals", also inside "or"."""
    if "equals" in match:
        return [match["equals"]]
    return [name for part in match.get("or", []) for name in match_names(part)]


def prices_in_force(prices, left_out, label):
    """The price object in force on GENAI_DATE: the latest that has started."""
    if isinstance(prices, dict):
        return prices
    chosen, since = None, ""
    for step in prices:
        constraint = step.get("constraint")
        if constraint is None:
            start = ""
        elif constraint.get("type") == "start_date":
            start = constraint["start_date"]
        else:
            left_out.append("%s: %s price %s" % (label, constraint.get("type"), compact(constraint)))
            continue
        if start <= GENAI_DATE and (chosen is None or start >= since):
            chosen, since = step["prices"], start
    return chosen


def per_token(rate_per_million):
    return float(Decimal(repr(rate_per_million)) / Decimal(1000000))


def genai_row(entry, left_out, label):
    """The compact row of one genai-prices model, or None when it is not priced per text token."""
    prices = prices_in_force(entry["prices"], left_out, label)
    if not isinstance(prices, dict) or any(k in prices for k in GENAI_ASSET_RATES):
        return None
    row = {}
    dropped = {}
    for short, above, field in GENAI_RATES:
        rate = prices.get(field)
        if isinstance(rate, dict):
            tiers = rate.get("tiers") or []
            if len(tiers) == 1 and tiers[0].get("start") == COMPACT_TIER_START and is_number(tiers[0].get("price")):
                row[above] = per_token(tiers[0]["price"])
            else:
                for tier in tiers:
                    dropped.setdefault(json.dumps(tier.get("start")), []).append(field)
            rate = rate.get("base")
        if is_number(rate):
            row[short] = per_token(rate)
    for start, fields in sorted(dropped.items()):
        left_out.append("%s: tier from %s input tokens (%s)" % (label, start, ", ".join(fields)))
    if "i" not in row or "o" not in row or (row["i"] == 0 and row["o"] == 0):
        return None
    if is_count(entry.get("context_window")) and entry["context_window"] > 0:
        row["ctx"] = entry["context_window"]
    return row


def genai_keys(entry, prefixes, accepts):
    names = [entry["id"]] + match_names(entry["match"])
    keys = []
    for prefix in prefixes:
        for name in names:
            if accepts is None and "/" in name and not name.startswith(LITELLM_FAMILIES):
                continue
            if accepts is not None and not name.startswith(accepts):
                continue
            key = name if name.startswith(LITELLM_FAMILIES) else prefix + name
            if key not in keys:
                keys.append(key)
    return keys


def builtin_keys():
    """The keys of the reader's built-in price rows, which join the compact rows at load time."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "meterly-core", "src",
                        "pricing_builtin.cpp")
    with open(path, encoding="utf-8") as f:
        keys = sorted(set(re.findall(r'\{"([^"]+)", Mode::', f.read())))
    if not keys:
        raise SystemExit("generate.py: no built-in price rows found in " + path)
    return keys


def genai_additions(providers, litellm_doc, flat_doc, asset_priced):
    """Rows for the names the July documents do not price; see the docstring."""
    july = JulyCatalog(litellm_doc, builtin_keys(), flat_doc)
    by_id = {p["id"]: p for p in providers}
    added = {}
    left_out = []
    for provider, prefixes, accepts in GENAI_PROVIDERS:
        for entry in sorted(by_id.get(provider, {}).get("models", []), key=lambda m: m["id"]):
            keys = [k for k in genai_keys(entry, prefixes, accepts) if k not in added and july.entry(k) is None]
            if not keys or any(normalized_id(k.rpartition("/")[2]) in asset_priced for k in keys):
                continue
            dropped = []
            row = genai_row(entry, dropped, "%s/%s" % (provider, entry["id"]))
            if row is None:
                continue
            left_out.extend(dropped)
            for key in keys:
                added.setdefault(key, row)
    # A new key must not take a name the July catalog prices away from its entry.
    names = set(july.main) | july.models_dev
    for p in providers:
        for entry in p["models"]:
            names.update([entry["id"]] + match_names(entry["match"]))
    taken = {}
    for name in sorted(names - set(added)):
        hits = [k for k in sorted(added) if key_matches(k, name)]
        before = july.entry(name) if hits else None
        while hits and before is not None:
            after = july.entry(name, hits)
            if after == before:
                break
            taken.setdefault(after[1], name)
            hits.remove(after[1])
    for key in sorted(taken):
        del added[key]
    return added, left_out, taken


# ---------------------------------------------------------------- output


def compact(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False, allow_nan=False)


def render(doc):
    """One member per line; arrays of strings one element per line."""
    lines = ["{"]
    keys = sorted(doc)
    for n, key in enumerate(keys):
        value = doc[key]
        comma = "," if n + 1 < len(keys) else ""
        if isinstance(value, list):
            lines.append(compact(key) + ": [")
            lines.extend("  " + compact(v) + ("," if m + 1 < len(value) else "") for m, v in enumerate(value))
            lines.append("]" + comma)
        elif isinstance(value, dict) and key in ("authoredModes", "exact", "normalized_prefix"):
            lines.append(compact(key) + ": {")
            inner = sorted(value)
            lines.extend("  " + compact(k) + ": " + compact(value[k]) + ("," if m + 1 < len(inner) else "")
                         for m, k in enumerate(inner))
            lines.append("}" + comma)
        else:
            lines.append(compact(key) + ": " + compact(value) + comma)
    lines.append("}")
    return "\n".join(lines) + "\n"


def write(out_dir, name, doc):
    path = os.path.join(out_dir, name)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(render(doc))
    print("%s: %d keys" % (path, len(doc)))


def main(argv):
    if len(argv) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    src, out = argv[1], argv[2]

    def load(name):
        with open(os.path.join(src, name), encoding="utf-8") as f:
            return json.load(f)

    litellm = load("litellm-model-prices.json")
    api = load("models-dev-api.json")
    models = load("models-dev-models.json")

    genai = load("genai-prices-providers.json")

    rules = catalog_rules(models)
    flat = flat_models_dev(api, models, set(rules["authoredModelIds"]), set(rules["assetPricedModelIds"]))
    litellm_doc = compact_litellm(litellm, api)
    added, left_out, taken = genai_additions(genai, litellm_doc, flat, set(rules["assetPricedModelIds"]))
    note("genai-prices: %d keys added for names the July sources do not price" % len(added))
    for key, name in sorted(taken.items()):
        note("genai-prices: key %s not added: it would take %s from the entry the July sources price it by" %
             (key, name))
    for text in left_out:
        note("genai-prices: left out (the compact form cannot express it): " + text)
    litellm_doc.update(added)
    os.makedirs(out, exist_ok=True)
    write(out, "litellm-pricing.json", litellm_doc)
    write(out, "models-dev-pricing.json", flat)
    write(out, "models-dev-catalog-rules.json", rules)
    write(out, "fast-multiplier-overrides.json", fast_multipliers(api))
    print("exactOnly models: %d" % sum(1 for m in flat.values() if m.get("exactOnly")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
