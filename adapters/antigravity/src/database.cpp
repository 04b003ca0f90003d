/*
 * Opens one conversation database read-only, looks up which tables it has, and reads them in a
 * fixed order: the trajectory rows for one conversation time, then every gen_metadata row, then
 * the steps with metadata when that table exists. Each blob is decoded inside its row callback and
 * its record handed straight to the ConversationRows sink, because the record's texts view into
 * the row's memory. Every failure becomes one message built from the table's TableTexts and the
 * path, and ends the read at once; rows already handed to the sink stay handed over.
 */
#include "meterly_adapter_antigravity/database.hpp"

#include <string_view>

#include "meterly_adapter_common/database_rows.hpp"

namespace meterly_adapter_antigravity::parser {

namespace fs = std::filesystem;
namespace sqlite = meterly_adapter_common::sqlite;

namespace {

// This table is read without an idx column, so rows come in rowid order and its read and parse
// failures name no row.
constexpr std::string_view kTrajectoryQuery = "SELECT data FROM trajectory_metadata_blob ORDER BY rowid ASC";
// Unlike the other two tables, gen_metadata is queried without checking that it exists, so a
// database lacking it fails when the query is prepared, with kGeneratorTexts.query.
constexpr std::string_view kGeneratorQuery = "SELECT idx, data FROM gen_metadata ORDER BY idx ASC";
// Steps whose metadata is NULL are left out by the query itself, so they are neither decoded nor
// reported.
constexpr std::string_view kStepsQuery = "SELECT idx, metadata FROM steps WHERE metadata IS NOT NULL ORDER BY idx ASC";

// "<what> '<path>': <detail>"
std::string failure(std::string_view what, const fs::path& path, std::string_view detail) {
    // For example, ("Failed to open Antigravity database", a.db, "disk error") gives "Failed to
    // open Antigravity database 'a.db': disk error".
    std::string text(what);
    text += " '";
    text += path.string();
    text += "': ";
    text += detail;
    return text;
}

// "<what> <row> in '<path>': <detail>"
std::string row_failure(std::string_view what, std::int64_t row, const fs::path& path, std::string_view detail) {
    // For example, ("Failed to read Antigravity step metadata", 7, a.db, d) gives "Failed to read
    // Antigravity step metadata 7 in 'a.db': d".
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

// These texts end in " in" themselves because trajectory failures go through failure() with no row
// index; read_index stays empty since the query reads no idx.
constexpr TableTexts kTrajectoryTexts{
    "Failed to query Antigravity trajectory metadata in",
    "Failed to iterate Antigravity trajectory metadata in",
    "",  // no index
    "Failed to read Antigravity trajectory metadata in",
    "Failed to parse Antigravity trajectory metadata in",
};
// The query and iterate texts here name only the database, while read_blob and parse are completed
// by row_failure with " <idx> in".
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

// The names of the database's tables.
TextResult<sqlite::TableSet> table_names(sqlite::Connection& connection, const fs::path& path) {
    // The set is asked for once and then consulted for both optional tables.
    auto names = sqlite::table_names(connection);
    if (!names)
        return std::unexpected(failure("Failed to inspect Antigravity database", path, names.error().display()));
    return std::move(*names);
}

// Every row of `query` read by read_row(const Statement&), which gives a TextResult<void>.
template <class ReadRow>
TextResult<void> read_table(sqlite::Connection& connection, const fs::path& path, std::string_view query,
                            const TableTexts& texts, ReadRow&& read_row) {
    return sqlite::read_every_row<std::string>(
        connection, query, std::forward<ReadRow>(read_row), [&](sqlite::FailedStep step, const sqlite::DbError& error) {
            // A failed prepare maps to the table's query text and any other failed step to its
            // iterate text.
            return failure(step == sqlite::FailedStep::prepare ? texts.query : texts.iterate, path, error.display());
        });
}

// Every (idx, blob) row of `query`, each blob decoded by `decode` and its record
// handed to on_record() while the blob is still there.
template <class Decode, class OnRecord>
TextResult<void> read_indexed_rows(sqlite::Connection& connection, const fs::path& path, std::string_view query,
                                   const TableTexts& texts, Decode&& decode, OnRecord&& on_record) {
    return read_table(connection, path, query, texts, [&](const sqlite::Statement& row) -> TextResult<void> {
        // The index is read first so that blob and parse failures can name the row; a failure to
        // read the index itself names none.
        const auto index = row.column_i64(0);
        if (!index) return std::unexpected(failure(texts.read_index, path, index.error().display()));
        const auto blob = row.column_blob(1);
        if (!blob) return std::unexpected(row_failure(texts.read_blob, *index, path, blob.error().display()));
        const auto record = decode(*blob);
        if (!record) return std::unexpected(row_failure(texts.parse, *index, path, record.error()));
        // The record goes to the sink before the statement advances, because its text views point
        // into this row's blob.
        on_record(*record);
        return {};
    });
}

// The time of the first "trajectory_metadata_blob" row that has one, in row
// order; every row is decoded.
TextResult<std::optional<TimestampMs>> read_conversation_time(sqlite::Connection& connection, const fs::path& path) {
    const TableTexts& texts = kTrajectoryTexts;
    std::optional<TimestampMs> first;
    const auto read =
        read_table(connection, path, kTrajectoryQuery, texts, [&](const sqlite::Statement& row) -> TextResult<void> {
            const auto blob = row.column_blob(0);
            // Unlike the indexed tables, failures here go through failure(), naming no row.
            if (!blob) return std::unexpected(failure(texts.read_blob, path, blob.error().display()));
            const auto time = parse_trajectory_metadata(*blob);
            if (!time) return std::unexpected(failure(texts.parse, path, time.error()));
            // Assigning an absent time leaves first empty, so a later row with a time still takes
            // it: times (none, 5, 9) give 5. Later rows are still decoded, so a malformed one
            // fails the whole read.
            if (!first) first = *time;
            return {};
        });
    if (!read) return std::unexpected(read.error());
    return first;
}

}  // namespace

TextResult<void> read_conversation(const fs::path& path, ConversationRows& rows) {
    auto connection = sqlite::Connection::open_read_only(path);
    if (!connection)
        return std::unexpected(failure("Failed to open Antigravity database", path, connection.error().display()));

    const auto tables = table_names(*connection, path);
    if (!tables) return std::unexpected(tables.error());
    std::optional<TimestampMs> conversation_time;
    // Without this table the conversation time stays absent but is still handed to the sink.
    if (tables->contains("trajectory_metadata_blob")) {
        const auto time = read_conversation_time(*connection, path);
        if (!time) return std::unexpected(time.error());
        conversation_time = *time;
    }
    // This call always comes before any generator, even with no time, so the sink has the
    // conversation time before it builds events.
    rows.conversation_time(conversation_time);

    const auto generators =
        read_indexed_rows(*connection, path, kGeneratorQuery, kGeneratorTexts, parse_generator_metadata,
                          [&rows](const GeneratorMetadata& generator) { rows.generator(generator); });
    // A generator failure stops before the steps are read.
    if (!generators) return generators;

    // A database without a steps table succeeds after its generators.
    if (!tables->contains("steps")) return {};
    return read_indexed_rows(*connection, path, kStepsQuery, kStepTexts, parse_step_metadata,
                             [&rows](const StepMetadata& step) { rows.step(step); });
}

}  // namespace meterly_adapter_antigravity::parser
