/*
 * Reads one Droid session settings file into a DroidEntry and turns that entry into a priced
 * LoadedEntry. load_settings_file parses the JSON into DroidSettings and corrects the counts
 * against the reported total. It then settles the model (from settings, else the transcript, else
 * a provider default), the provider (from settings, else inferred from the model) and the time
 * (lock timestamp, else file modification time). droid_entry_to_loaded prices the entry under the
 * names from droid_model_candidates, built once per provider and model through the memo.
 */
#include "meterly_adapter_droid/parser.hpp"

#include <algorithm>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"
#include "meterly_adapter_droid/detail/parser.hpp"
#include "meterly_adapter_droid/paths.hpp"
#include "meterly_core/line_scan.hpp"
#include "meterly_core/utils.hpp"
#include "meterly_core/white_space.hpp"

namespace meterly_adapter_droid::parser {

namespace fs = std::filesystem;
namespace jsonl = meterly_adapter_common::jsonl;
using jsonl::error_code;
using jsonl::Object;
using jsonl::Value;
using meterly_core::utils::ascii_lower;

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "tokenUsage" counts: non-negative integers, else 0.
struct DroidCounts {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t thinking = 0;
    std::uint64_t total = 0;
};

// The four keys of a settings document; texts trimmed and borrowed from the
// parser, empty when absent or blank. Every occurrence of a key is read, so
// the last one stands.
struct DroidSettings {
    // True only while the last "tokenUsage" seen is an object; a later value of another type
    // clears it.
    bool has_token_usage = false;
    DroidCounts counts;
    std::string_view provider_lock;
    std::string_view model;
    std::optional<TimestampMs> lock_timestamp_ms;

    static error_code read(Object& object, DroidSettings& out) {
        return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
            if (key == "tokenUsage") return read_token_usage(value, out);
            if (key == "providerLock") return jsonl::read_non_empty_text(value, out.provider_lock);
            if (key == "model") return jsonl::read_non_empty_text(value, out.model);
            if (key == "providerLockTimestamp") {
                std::string_view text;
                if (const error_code error = jsonl::read_non_empty_text(value, text)) return error;
                // A blank timestamp leaves no lock time, even when an earlier occurrence of the
                // key had set one.
                out.lock_timestamp_ms =
                    text.empty() ? std::nullopt : meterly_core::date_utils::parse_ts_timestamp(text);
            }
            return simdjson::SUCCESS;
        });
    }

    static error_code read_token_usage(Value value, DroidSettings& out) {
        // Resetting first makes each occurrence replace the previous one entirely instead of
        // merging counts.
        out.has_token_usage = false;
        out.counts = DroidCounts{};
        Object object;
        if (const error_code error = value.get_object().get(object)) {
            // A tokenUsage that is not an object means no usage rather than a failed file; any
            // other error is passed on.
            return error == simdjson::INCORRECT_TYPE ? simdjson::SUCCESS : error;
        }
        out.has_token_usage = true;
        DroidCounts& c = out.counts;
        return jsonl::for_each_field(object, [&](std::string_view key, Value field) -> error_code {
            if (key == "inputTokens") return jsonl::assign(c.input, jsonl::lenient_u64(field));
            if (key == "outputTokens") return jsonl::assign(c.output, jsonl::lenient_u64(field));
            if (key == "cacheCreationTokens") return jsonl::assign(c.cache_write, jsonl::lenient_u64(field));
            if (key == "cacheReadTokens") return jsonl::assign(c.cache_read, jsonl::lenient_u64(field));
            if (key == "thinkingTokens") return jsonl::assign(c.thinking, jsonl::lenient_u64(field));
            if (key == "totalTokens") return jsonl::assign(c.total, jsonl::lenient_u64(field));
            return simdjson::SUCCESS;
        });
    }
};

// Model name used when neither the settings nor the transcript name one; providers outside these
// four get "unknown".
std::string_view default_model(std::string_view provider) {
    if (provider == "anthropic") return "claude-unknown";
    if (provider == "openai") return "gpt-unknown";
    if (provider == "google") return "gemini-unknown";
    if (provider == "xai") return "grok-unknown";
    return "unknown";
}

// The model of the session's transcript, "<session id>.jsonl" beside the settings.
std::optional<std::string> transcript_model(const fs::path& settings, std::string_view session_id) {
    // The transcript shares the settings file's directory and session id. A failed read or invalid
    // UTF-8 only means no model comes from it.
    auto bytes = meterly_adapter_common::read_file(settings.parent_path() / (std::string(session_id) + ".jsonl"));
    if (!bytes || !meterly_core::utils::is_valid_utf8(bytes->view())) return std::nullopt;
    return model_from_transcript(bytes->view());
}

}  // namespace

std::string normalize_droid_model_name(std::string_view text) {
    if (text.starts_with("custom:")) text.remove_prefix(7);
    std::string kept;
    kept.reserve(text.size());
    // Bracket depth: text inside [...] is dropped, nesting included. A stray ']' is ignored by
    // holding depth at 0, and an unclosed '[' drops the rest.
    int depth = 0;
    for (const char c : text) {
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            depth = std::max(depth - 1, 0);
        } else if (depth == 0) {
            kept.push_back(c);
        }
    }
    std::string_view rest = meterly_core::utils::trim_unicode_whitespace(kept);
    std::string name;
    name.reserve(rest.size());
    bool in_separators = false;
    // Each run of '-', '.' or white space becomes one '-', and other characters are ASCII-lowered.
    // For example, "custom:Claude Sonnet 4.5 [1M]" becomes "claude-sonnet-4-5".
    while (!rest.empty()) {
        std::size_t separator = (rest.front() == '-' || rest.front() == '.') ? 1 : 0;
        if (separator == 0) separator = meterly_core::utils::leading_white_space_length(rest);
        if (separator != 0) {
            if (!in_separators) name.push_back('-');
            in_separators = true;
            rest.remove_prefix(separator);
            continue;
        }
        in_separators = false;
        name.push_back(ascii_lower(rest.front()));
        rest.remove_prefix(1);
    }
    // Leading and trailing '-' are cut; a name made only of separators gives the empty string.
    const std::size_t first = name.find_first_not_of('-');
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of('-') - first + 1);
}

std::string canonical_provider(std::string_view provider_lock) {
    std::string text;
    // For example, " X-AI " becomes "x_ai", which then maps to "xai"; names outside the aliases
    // are returned in this lowered form.
    for (const char c : meterly_core::utils::trim_unicode_whitespace(provider_lock)) {
        text.push_back(c == '-' ? '_' : ascii_lower(c));
    }
    if (text == "anthropic" || text == "claude") return "anthropic";
    if (text == "openai") return "openai";
    if (meterly_adapter_common::is_google_provider_alias(text)) return "google";
    if (text == "xai" || text == "x_ai" || text == "grok") return "xai";
    return text;
}

std::string_view infer_droid_provider_from_model(std::string_view model) {
    if (contains(model, "claude") || contains(model, "opus") || contains(model, "sonnet") || contains(model, "haiku")) {
        return "anthropic";
    }
    // "o" followed by a digit, as in "o3", also counts as OpenAI. The Anthropic names are checked
    // first, so a name containing both "claude" and "gpt-" is Anthropic.
    if (model.starts_with("gpt-") || contains(model, "-gpt-") || contains(model, "chatgpt") ||
        (model.size() >= 2 && model[0] == 'o' && model[1] >= '0' && model[1] <= '9')) {
        return "openai";
    }
    if (contains(model, "gemini")) return "google";
    if (contains(model, "grok")) return "xai";
    return "unknown";
}

std::optional<std::string> model_from_transcript(std::string_view text) {
    meterly_core::line_scan::ByteLines lines(text);
    std::size_t count = 0;
    // Scans at most kTranscriptScanLines lines; the first "Model:" text that normalizes to a
    // non-empty name decides.
    for (auto line = lines.next(); line && count < kTranscriptScanLines; line = lines.next(), ++count) {
        std::string_view l = *line;
        if (l.ends_with('\r')) l.remove_suffix(1);
        const std::size_t at = l.find("Model:");
        if (at == std::string_view::npos) continue;
        std::string_view named = l.substr(at + 6);
        // The name ends at the first '"', '[' or backslash. So `Model: Opus 4 [beta]"` gives
        // "opus-4".
        named = named.substr(0, std::min(named.find_first_of("\"[\\"), named.size()));
        named = meterly_core::utils::trim_unicode_whitespace(named);
        if (named.empty()) continue;
        std::string model = normalize_droid_model_name(named);
        if (!model.empty()) return model;
    }
    return std::nullopt;
}

meterly_core::Result<std::optional<DroidEntry>> load_settings_file(const fs::path& path, jsonl::Parser& json) {
    auto bytes = meterly_adapter_common::read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    // The text views in `settings` borrow from the reused parser and are turned into owned strings
    // below.
    auto settings = jsonl::read_document<DroidSettings>(json, *bytes);
    if (!settings) {
        // A root that is not an object holds no usage; anything else is not JSON.
        if (settings.error() == simdjson::INCORRECT_TYPE) return std::optional<DroidEntry>{};
        return meterly_core::fail(simdjson::error_message(settings.error()));
    }
    // A file without an object "tokenUsage" gives no entry, not an error.
    if (!settings->has_token_usage) return std::optional<DroidEntry>{};

    const DroidCounts& c = settings->counts;
    meterly_adapter_common::TokenCounts counts{c.input, c.output, c.cache_write, c.cache_read, c.thinking};
    meterly_adapter_common::apply_total_adjustment(counts, c.total);
    // The zero check judges the counts after their adjustment against totalTokens.
    if (counts.all_zero()) return std::optional<DroidEntry>{};

    DroidEntry entry;
    const std::string file_name = path.filename().native();
    // A file name without the ".settings.json" suffix is filed under session "unknown".
    entry.session_id = std::string(paths::session_id_of(file_name).value_or("unknown"));
    entry.provider = settings->provider_lock.empty() ? "unknown" : canonical_provider(settings->provider_lock);
    // A settings model that normalizes to nothing is not replaced from the transcript; it falls
    // through to the provider default.
    if (!settings->model.empty()) {
        entry.model = normalize_droid_model_name(settings->model);
    } else if (auto named = transcript_model(path, entry.session_id)) {
        entry.model = std::move(*named);
    }
    if (entry.model.empty()) entry.model = std::string(default_model(entry.provider));
    // Inference runs after the default model is chosen. With no providerLock, model "gpt-4o" gives
    // "openai", while the default "unknown" infers nothing.
    if (entry.provider == "unknown") entry.provider = std::string(infer_droid_provider_from_model(entry.model));

    // Only a lock time is stored as lock_timestamp_ms, which becomes the pricing time; a file time
    // sets timestamp_ms alone.
    if (settings->lock_timestamp_ms) {
        entry.timestamp_ms = *settings->lock_timestamp_ms;
        entry.lock_timestamp_ms = settings->lock_timestamp_ms;
    } else {
        auto modified = meterly_adapter_common::file_modified_ms(path);
        if (!modified) return std::optional<DroidEntry>{};
        entry.timestamp_ms = *modified;
    }
    entry.usage.input_tokens = counts.input;
    entry.usage.output_tokens = counts.output;
    entry.usage.cache_creation_input_tokens = counts.cache_write;
    entry.usage.cache_read_input_tokens = counts.cache_read;
    // The adjusted reasoning count becomes thinking_tokens, kept apart from output.
    entry.thinking_tokens = counts.reasoning;
    return std::optional<DroidEntry>(std::move(entry));
}

std::vector<std::string> droid_model_candidates(const DroidEntry& entry) {
    // The bare model comes first, then provider-prefixed forms, and push_unique skips names
    // already listed. Provider "mistral" with model "large" gives "large", "mistral/large" and
    // "openrouter/mistral/large"; provider "unknown" gives the bare model only.
    std::vector<std::string> candidates{entry.model};
    const auto add = [&](std::string_view prefix) {
        meterly_adapter_common::push_unique(candidates, std::string(prefix) + entry.model);
    };
    const std::string& p = entry.provider;
    if (p == "anthropic") {
        add("anthropic/");
        add("openrouter/anthropic/");
    } else if (p == "openai") {
        add("openai/");
        add("openrouter/openai/");
    } else if (p == "google") {
        add("google/");
        add("vertex_ai/");
        add("openrouter/google/");
    } else if (p == "xai") {
        add("xai/");
        add("openrouter/x-ai/");
    } else if (p != "unknown") {
        add(p + "/");
        add("openrouter/" + p + "/");
    }
    return candidates;
}

namespace {

meterly_adapter_common::TokenCounts counts_of(const DroidEntry& entry) {
    const TokenUsage& u = entry.usage;
    return {.input = u.input_tokens,
            .output = u.output_tokens,
            .cache_write = u.cache_creation_input_tokens,
            .cache_read = u.cache_read_input_tokens,
            .reasoning = entry.thinking_tokens};
}

}  // namespace

LoadedEntry droid_entry_to_loaded(DroidEntry&& entry, const PricingMap& catalog,
                                  meterly_adapter_common::CandidateMemo& memo) {
    namespace common = meterly_adapter_common;
    // Built before entry.model is moved below; the reference points into `memo`, which outlives
    // this call.
    const std::vector<std::string>& candidates =
        memo.of(entry.provider, entry.model, [&] { return droid_model_candidates(entry); });
    // Designated initializers run in order, so counts_of and .id read `entry` before .model and
    // .session move its strings out.
    common::Call call{
        .counts = counts_of(entry),
        .model = std::move(entry.model),
        .id = "droid:" + entry.session_id,
        .session = meterly_core::types::SharedText(std::move(entry.session_id)),
        .timestamp_ms = entry.timestamp_ms,
        .pricing_time = entry.lock_timestamp_ms,
    };
    // With CostRule::first_positive, the first candidate priced above 0 sets the cost.
    return common::build_entry(std::move(call), candidates, &catalog, {.cost = common::CostRule::first_positive});
}

}  // namespace meterly_adapter_droid::parser
