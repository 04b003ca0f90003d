#include "meterly_adapter_antigravity/parser.hpp"

#include <deque>

#include "meterly_adapter_antigravity/model_names.hpp"
#include "meterly_adapter_common/file_time.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_antigravity::parser {

namespace fs = std::filesystem;
namespace sqlite = meterly_adapter_common::sqlite;

namespace {

constexpr std::string_view kTrajectoryQuery = "SELECT data FROM trajectory_metadata_blob ORDER BY rowid ASC";
constexpr std::string_view kGeneratorQuery = "SELECT idx, data FROM gen_metadata ORDER BY idx ASC";
constexpr std::string_view kStepsQuery = "SELECT idx, metadata FROM steps WHERE metadata IS NOT NULL ORDER BY idx ASC";

std::unexpected<std::string> failure(std::string_view what, const fs::path& path, std::string_view detail) {
    std::string text(what);
    text += " '";
    text += path.string();
    text += "': ";
    text += detail;
    return std::unexpected(std::move(text));
}

// "<what> <row> in '<path>': <detail>"
std::unexpected<std::string> row_failure(std::string_view what, std::int64_t row, const fs::path& path,
                                         std::string_view detail) {
    return failure(std::string(what) + " " + std::to_string(row) + " in", path, detail);
}

std::optional<std::string> model_of(std::optional<std::string_view> text, std::optional<std::uint64_t> id) {
    if (text) {
        if (auto model = normalize_antigravity_model(*text)) return model;
    }
    if (id) return normalize_antigravity_model(model_name_from_id(*id));
    return std::nullopt;
}

// The messages of one table. Each names the table as the error texts do.
struct TableTexts {
    std::string_view query;    // preparation failed
    std::string_view iterate;  // a step failed
    std::string_view read_index;
    std::string_view read_blob;  // followed by the row index
    std::string_view parse;      // followed by the row index
};

constexpr TableTexts kGeneratorTexts{
    "Failed to query Antigravity database",     "Failed to iterate Antigravity database",
    "Failed to read Antigravity row index in",  "Failed to read Antigravity metadata row",
    "Failed to parse Antigravity metadata row",
};
constexpr TableTexts kStepTexts{
    "Failed to query Antigravity steps in",          "Failed to iterate Antigravity steps in",
    "Failed to read Antigravity step index in",      "Failed to read Antigravity step metadata",
    "Failed to parse Antigravity step metadata row",
};

// The blobs of one database. Decoded records view into them, so they stay in
// place (a deque never moves its elements) until the events are built.
using Blobs = std::deque<std::string>;

// Every (idx, blob) row of `query`, each blob decoded by `decode`.
template <class Decode>
auto read_indexed_rows(sqlite::Connection& connection, const fs::path& path, std::string_view query,
                       const TableTexts& texts, Blobs& blobs, Decode&& decode)
    -> TextResult<std::vector<std::pair<std::int64_t, typename decltype(decode(std::string_view()))::value_type>>> {
    using Record = typename decltype(decode(std::string_view()))::value_type;
    std::vector<std::pair<std::int64_t, Record>> rows;
    auto statement = connection.prepare(query);
    if (!statement) return failure(texts.query, path, statement.error().display());
    while (true) {
        const auto stepped = statement->step();
        if (!stepped) return failure(texts.iterate, path, stepped.error().display());
        if (*stepped == sqlite::StepResult::done) break;
        const auto index = statement->column_i64(0);
        if (!index) return failure(texts.read_index, path, index.error().display());
        auto blob = statement->column_blob(1);
        if (!blob) return row_failure(texts.read_blob, *index, path, blob.error().display());
        blobs.push_back(std::move(*blob));
        auto record = decode(std::string_view(blobs.back()));
        if (!record) return row_failure(texts.parse, *index, path, record.error());
        rows.emplace_back(*index, std::move(*record));
    }
    return rows;
}

}  // namespace

TextResult<bool> table_exists(sqlite::Connection& connection, std::string_view table, const fs::path& path) {
    auto exists = sqlite::table_exists(connection, table);
    if (!exists) return failure("Failed to inspect Antigravity database", path, exists.error().display());
    return *exists;
}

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

    auto connection = sqlite::Connection::open_read_only(path);
    if (!connection) return failure("Failed to open Antigravity database", path, connection.error().display());

    const SharedText session_id(session_id_of(path));
    Blobs blobs;

    // The conversation time: the first row's that has one; every row is decoded.
    std::optional<TimestampMs> conversation_time;
    const auto has_trajectory = table_exists(*connection, "trajectory_metadata_blob", path);
    if (!has_trajectory) return std::unexpected(has_trajectory.error());
    if (*has_trajectory) {
        auto statement = connection->prepare(kTrajectoryQuery);
        if (!statement) {
            return failure("Failed to query Antigravity trajectory metadata in", path, statement.error().display());
        }
        while (true) {
            const auto stepped = statement->step();
            if (!stepped) {
                return failure("Failed to iterate Antigravity trajectory metadata in", path, stepped.error().display());
            }
            if (*stepped == sqlite::StepResult::done) break;
            const auto blob = statement->column_blob(0);
            if (!blob) {
                return failure("Failed to read Antigravity trajectory metadata in", path, blob.error().display());
            }
            const auto time = parse_trajectory_metadata(*blob);
            if (!time) return failure("Failed to parse Antigravity trajectory metadata in", path, time.error());
            if (!conversation_time) conversation_time = *time;
        }
    }

    auto generators =
        read_indexed_rows(*connection, path, kGeneratorQuery, kGeneratorTexts, blobs, parse_generator_metadata);
    if (!generators) return std::unexpected(std::move(generators.error()));

    std::vector<std::pair<std::int64_t, StepMetadata>> steps;
    const auto has_steps = table_exists(*connection, "steps", path);
    if (!has_steps) return std::unexpected(has_steps.error());
    if (*has_steps) {
        auto rows = read_indexed_rows(*connection, path, kStepsQuery, kStepTexts, blobs, parse_step_metadata);
        if (!rows) return std::unexpected(std::move(rows.error()));
        steps = std::move(*rows);
    }

    const std::optional<std::string> fallback_model = default_model(*generators);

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
    for (const auto& [index, generator] : *generators) {
        advance_generator_model(generator, running_model);
        context.own_time = generator.time;
        context.model = running_model;
        append_all(generator.usage, generator.retry_usages);
    }
    return events;
}

}  // namespace meterly_adapter_antigravity::parser
