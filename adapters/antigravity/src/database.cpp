#include "meterly_adapter_antigravity/database.hpp"

#include <algorithm>
#include <string_view>

#include "meterly_adapter_common/database_rows.hpp"

namespace meterly_adapter_antigravity::parser {

namespace fs = std::filesystem;
namespace sqlite = meterly_adapter_common::sqlite;

namespace {

constexpr std::string_view kTrajectoryQuery = "SELECT data FROM trajectory_metadata_blob ORDER BY rowid ASC";
constexpr std::string_view kGeneratorQuery = "SELECT idx, data FROM gen_metadata ORDER BY idx ASC";
constexpr std::string_view kStepsQuery = "SELECT idx, metadata FROM steps WHERE metadata IS NOT NULL ORDER BY idx ASC";

// "<what> '<path>': <detail>"
std::string failure(std::string_view what, const fs::path& path, std::string_view detail) {
    std::string text(what);
    text += " '";
    text += path.string();
    text += "': ";
    text += detail;
    return text;
}

// "<what> <row> in '<path>': <detail>"
std::string row_failure(std::string_view what, std::int64_t row, const fs::path& path, std::string_view detail) {
    return failure(std::string(what) + " " + std::to_string(row) + " in", path, detail);
}

// The messages of one table. Each names the table as the error texts do.
struct TableTexts {
    std::string_view query;    // preparation failed
    std::string_view iterate;  // a step failed
    std::string_view read_index;
    std::string_view read_blob;  // followed by the row index, in a table with one
    std::string_view parse;      // followed by the row index, in a table with one
};

constexpr TableTexts kTrajectoryTexts{
    "Failed to query Antigravity trajectory metadata in",
    "Failed to iterate Antigravity trajectory metadata in",
    "",  // no index
    "Failed to read Antigravity trajectory metadata in",
    "Failed to parse Antigravity trajectory metadata in",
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

// Whether the database holds a table of that name.
TextResult<bool> table_exists(sqlite::Connection& connection, std::string_view table, const fs::path& path) {
    auto exists = sqlite::table_exists(connection, table);
    if (!exists)
        return std::unexpected(failure("Failed to inspect Antigravity database", path, exists.error().display()));
    return *exists;
}

// Every row of `query` read by read_row(const Statement&), which gives a TextResult<T>.
template <class T, class ReadRow>
TextResult<std::vector<T>> read_table(sqlite::Connection& connection, const fs::path& path, std::string_view query,
                                      const TableTexts& texts, ReadRow&& read_row) {
    return sqlite::read_every_row<T, std::string>(
        connection, query, std::forward<ReadRow>(read_row), [&](sqlite::FailedStep step, const sqlite::DbError& error) {
            return failure(step == sqlite::FailedStep::prepare ? texts.query : texts.iterate, path, error.display());
        });
}

// Every (idx, blob) row of `query`, each blob decoded by `decode`.
template <class Decode>
auto read_indexed_rows(sqlite::Connection& connection, const fs::path& path, std::string_view query,
                       const TableTexts& texts, Blobs& blobs, Decode&& decode) {
    using Record = typename decltype(decode(std::string_view()))::value_type;
    using Row = std::pair<std::int64_t, Record>;
    return read_table<Row>(connection, path, query, texts, [&](const sqlite::Statement& row) -> TextResult<Row> {
        const auto index = row.column_i64(0);
        if (!index) return std::unexpected(failure(texts.read_index, path, index.error().display()));
        auto blob = row.column_blob(1);
        if (!blob) return std::unexpected(row_failure(texts.read_blob, *index, path, blob.error().display()));
        blobs.push_back(std::move(*blob));
        auto record = decode(std::string_view(blobs.back()));
        if (!record) return std::unexpected(row_failure(texts.parse, *index, path, record.error()));
        return Row(*index, std::move(*record));
    });
}

// The conversation time of each "trajectory_metadata_blob" row, in row order.
TextResult<std::vector<std::optional<TimestampMs>>> read_trajectory_times(sqlite::Connection& connection,
                                                                          const fs::path& path) {
    const TableTexts& texts = kTrajectoryTexts;
    return read_table<std::optional<TimestampMs>>(
        connection, path, kTrajectoryQuery, texts,
        [&](const sqlite::Statement& row) -> TextResult<std::optional<TimestampMs>> {
            const auto blob = row.column_blob(0);
            if (!blob) return std::unexpected(failure(texts.read_blob, path, blob.error().display()));
            const auto time = parse_trajectory_metadata(*blob);
            if (!time) return std::unexpected(failure(texts.parse, path, time.error()));
            return *time;
        });
}

}  // namespace

TextResult<ConversationRows> read_conversation(const fs::path& path, Blobs& blobs) {
    auto connection = sqlite::Connection::open_read_only(path);
    if (!connection)
        return std::unexpected(failure("Failed to open Antigravity database", path, connection.error().display()));

    ConversationRows rows;
    const auto has_trajectory = table_exists(*connection, "trajectory_metadata_blob", path);
    if (!has_trajectory) return std::unexpected(has_trajectory.error());
    if (*has_trajectory) {
        // Every row is decoded; the first time found is the conversation's.
        const auto times = read_trajectory_times(*connection, path);
        if (!times) return std::unexpected(times.error());
        const auto first =
            std::find_if(times->begin(), times->end(), [](const auto& time) { return time.has_value(); });
        if (first != times->end()) rows.conversation_time = *first;
    }

    auto generators =
        read_indexed_rows(*connection, path, kGeneratorQuery, kGeneratorTexts, blobs, parse_generator_metadata);
    if (!generators) return std::unexpected(std::move(generators.error()));
    rows.generators = std::move(*generators);

    const auto has_steps = table_exists(*connection, "steps", path);
    if (!has_steps) return std::unexpected(has_steps.error());
    if (*has_steps) {
        auto steps = read_indexed_rows(*connection, path, kStepsQuery, kStepTexts, blobs, parse_step_metadata);
        if (!steps) return std::unexpected(std::move(steps.error()));
        rows.steps = std::move(*steps);
    }
    return rows;
}

}  // namespace meterly_adapter_antigravity::parser
