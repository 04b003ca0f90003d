#include "meterly_adapter_antigravity/parser.hpp"

#include "meterly_adapter_antigravity/model_names.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_antigravity::parser {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> model_of(std::optional<std::string_view> text, std::optional<std::uint64_t> id) {
    if (text) {
        if (auto model = normalize_antigravity_model(*text)) return model;
    }
    if (id) return normalize_antigravity_model(model_name_from_id(*id));
    return std::nullopt;
}

}  // namespace

std::string session_id_of(const fs::path& path) {
    std::string stem = path.stem().string();
    if (!meterly_core::utils::is_valid_utf8(stem)) return "unknown";
    return stem;
}

std::optional<std::string> default_model(const std::vector<IndexedGenerator>& generators) {
    for (auto it = generators.rbegin(); it != generators.rend(); ++it) {
        if (auto model = model_of(it->second.model_text, it->second.model_id)) return model;
    }
    return std::nullopt;
}

std::optional<std::string> step_model(const StepMetadata& step, const std::optional<std::string>& default_model) {
    if (auto model = model_of(step.model_text, step.model_id)) return model;
    return default_model;
}

void advance_generator_model(const GeneratorMetadata& generator, std::optional<std::string>& running) {
    auto model = model_of(generator.model_text, generator.model_id);
    if (!model && generator.usage && generator.usage->model_id) {
        model = normalize_antigravity_model(model_name_from_id(*generator.usage->model_id));
    }
    if (model) running = std::move(model);
}

TextResult<std::vector<AntigravityUsageEvent>> parse_sqlite_file(const fs::path& path) {
    const TimestampMs file_time =
        meterly_adapter_common::file_modified_ms_or(path, 0, meterly_adapter_common::MtimeOverflow::fail);
    Blobs blobs;
    auto rows = read_conversation(path, blobs);
    if (!rows) return std::unexpected(std::move(rows.error()));
    const auto& [conversation_time, generators, steps] = *rows;
    const SharedText session_id(session_id_of(path));

    const std::optional<std::string> fallback_model = default_model(generators);

    std::vector<AntigravityUsageEvent> events;
    SeenTimes seen;
    UsageContext context{.conversation_time = conversation_time, .session_id = session_id, .file_time = file_time};
    const auto append_all = [&](const std::optional<ModelUsage>& usage, const std::vector<ModelUsage>& retries) {
        if (usage) append_usage_event(events, seen, *usage, context);
        for (const ModelUsage& retry : retries) append_usage_event(events, seen, retry, context);
    };
    for (const auto& [index, step] : steps) {
        context.api_provider = step.api_provider;
        context.own_time = step.time;
        context.model = step_model(step, fallback_model);
        append_all(step.usage, step.retry_usages);
    }
    context.api_provider.reset();
    std::optional<std::string> running_model;
    for (const auto& [index, generator] : generators) {
        advance_generator_model(generator, running_model);
        context.own_time = generator.time;
        context.model = running_model;
        append_all(generator.usage, generator.retry_usages);
    }
    return events;
}

}  // namespace meterly_adapter_antigravity::parser
