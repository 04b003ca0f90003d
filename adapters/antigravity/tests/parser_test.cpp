/*
 * Writes small SQLite files whose blobs are built with ProtoWriter, runs parse_sqlite_file on
 * each, and checks the events or the full error text. The cases cover each failure, the one table
 * the parser needs, the order in which events are appended and times borrowed, model choice
 * through RowModels, and the session id taken from the file name. Each parse gets its own
 * LoadMemos and SeenTimes unless the test means to share them.
 */
#include "meterly_adapter_antigravity/parser.hpp"

#include <gtest/gtest.h>

#include "proto_writer.hpp"
#include "test_db.hpp"

namespace meterly_adapter_antigravity::parser {
namespace {

namespace fs = std::filesystem;
using antigravity_test::ProtoWriter;
using antigravity_test::timestamp;

// The full three-table layout. The trajectory table has no idx column, unlike the other two.
constexpr const char* kSchema =
    "CREATE TABLE trajectory_metadata_blob (data BLOB);"
    "CREATE TABLE gen_metadata (idx INTEGER PRIMARY KEY, data BLOB);"
    "CREATE TABLE steps (idx INTEGER PRIMARY KEY, metadata BLOB);";

// The chat model sits in field 1 of a generator row; a row without it fails with "missing chat
// model field 1".
ProtoWriter generator(const ProtoWriter& chat_model) { return ProtoWriter().message(1, chat_model); }
// Field 2 of a usage message is its input token count, which the tests use to tell events apart.
ProtoWriter usage(std::uint64_t input) { return ProtoWriter().varint(2, input); }

// Values are pasted in without escaping, so callers pass ready SQL literals such as the output of
// sql_literal.
std::string insert(std::string_view table, std::string_view columns, const std::string& values) {
    return "INSERT INTO " + std::string(table) + " (" + std::string(columns) + ") VALUES (" + values + ");";
}

// Each way a database fails, with the whole message.
TEST(ParseSqliteFile, EveryFailureNamesItsTableRowAndCause) {
    meterly_test::TempDir dir;
    // One valid generator row, so that the later failures in a case come from the row or table
    // that case targets.
    const std::string good = insert("gen_metadata", "idx, data", "1, " + generator(ProtoWriter()).sql_literal());
    struct Case {
        const char* name;
        std::string sql;
        // The "{}" is replaced by the database path before comparing, so each message is checked
        // whole.
        std::string message;  // after the path
    };
    // Row numbers are printed as stored, so idx -3 appears as -3; a NULL generator blob fails the
    // same way as a blob without field 1.
    const std::vector<Case> cases = {
        {"no_gen_metadata", "CREATE TABLE steps (idx INTEGER, metadata BLOB);",
         "Failed to query Antigravity database '{}': no such table: gen_metadata (code 1)"},
        {"truncated_varint", std::string(kSchema) + insert("gen_metadata", "idx, data", "7, X'08'"),
         "Failed to parse Antigravity metadata row 7 in '{}': truncated protobuf varint"},
        {"varint_overflow", std::string(kSchema) + insert("gen_metadata", "idx, data", "7, X'08FFFFFFFFFFFFFFFFFF02'"),
         "Failed to parse Antigravity metadata row 7 in '{}': protobuf varint overflow"},
        {"field_number_overflow", std::string(kSchema) + insert("gen_metadata", "idx, data", "-3, X'808080808001'"),
         "Failed to parse Antigravity metadata row -3 in '{}': protobuf field number overflow"},
        {"missing_chat_model", std::string(kSchema) + good + insert("gen_metadata", "idx, data", "8, X'1000'"),
         "Failed to parse Antigravity metadata row 8 in '{}': missing chat model field 1"},
        {"null_generator", std::string(kSchema) + insert("gen_metadata", "idx, data", "8, NULL"),
         "Failed to parse Antigravity metadata row 8 in '{}': missing chat model field 1"},
        {"step_field_zero", std::string(kSchema) + good + insert("steps", "idx, metadata", "4, X'4A0100'"),
         "Failed to parse Antigravity step metadata row 4 in '{}': protobuf field number is zero"},
        {"step_wire_type", std::string(kSchema) + good + insert("steps", "idx, metadata", "4, X'0B'"),
         "Failed to parse Antigravity step metadata row 4 in '{}': unsupported protobuf wire type"},
        {"trajectory_truncated", std::string(kSchema) + good + insert("trajectory_metadata_blob", "data", "X'1205'"),
         "Failed to parse Antigravity trajectory metadata in '{}': truncated protobuf fixed-width value"},
        {"steps_without_metadata",
         "CREATE TABLE gen_metadata (idx INTEGER, data BLOB); CREATE TABLE steps (idx INTEGER);",
         "Failed to query Antigravity steps in '{}': no such column: metadata (code 1)"},
    };
    for (const Case& c : cases) {
        const fs::path db = dir / (std::string(c.name) + ".db");
        meterly_test::write_db(db, c.sql);
        std::string expected = c.message;
        // Replaces the first "{}" with the path the parser was given.
        expected.replace(expected.find("{}"), 2, db.string());
        LoadMemos memos;
        SeenTimes seen;
        EXPECT_EQ(parse_sqlite_file(db, memos, seen), std::unexpected(expected)) << c.name;
    }

    // Only the prefix is checked, since the rest of the open error comes from SQLite; the next
    // check expects a failed open to leave no file behind.
    const fs::path missing = dir / "missing.db";
    LoadMemos memos;
    SeenTimes seen;
    const auto opened = parse_sqlite_file(missing, memos, seen);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("Failed to open Antigravity database '" + missing.string() + "': "))
        << opened.error();
    EXPECT_FALSE(fs::exists(missing));

    // Four kilobytes that are not a SQLite file open without error but fail when inspected, with
    // SQLite code 26; the same memos and seen set are reused.
    dir.write("garbage.db", std::string(4096, 'x'));
    const fs::path garbage = dir / "garbage.db";
    EXPECT_EQ(parse_sqlite_file(garbage, memos, seen),
              std::unexpected("Failed to inspect Antigravity database '" + garbage.string() +
                              "': file is not a database (code 26)"));
}

// No steps or trajectory table is present. The file stem a1b2 becomes the session id; with no
// model and no time anywhere, the event gets the internal model and the file rank.
TEST(ParseSqliteFile, OnlyGenMetadataIsRequired) {
    meterly_test::TempDir dir;
    const fs::path db = dir / "a1b2.db";
    meterly_test::write_db(db, "CREATE TABLE gen_metadata (idx INTEGER, data BLOB);" +
                                   insert("gen_metadata", "idx, data",
                                          "1, " + generator(ProtoWriter().message(4, usage(10))).sql_literal()));
    LoadMemos memos;
    SeenTimes seen;
    const auto events = parse_sqlite_file(db, memos, seen);
    ASSERT_TRUE(events) << events.error();
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ((*events)[0].session_id.str(), "a1b2");
    EXPECT_EQ((*events)[0].model, kInternalModel);
    EXPECT_EQ((*events)[0].time_rank, TimeRank::file);
}

// The generators are read first, but their events follow the steps': a step
// usage without a time cannot borrow a generator's time, while a later generator
// usage borrows the time of an earlier one.
TEST(ParseSqliteFile, StepEventsComeFirstAndTakeTimesFirst) {
    meterly_test::TempDir dir;
    const fs::path db = dir / "c.db";
    // Generator rows whose usage is tied to message m, each with its own time in seconds and the
    // display model Claude 3.5 Haiku.
    const auto timed = [](std::uint64_t seconds) {
        return generator(ProtoWriter()
                             .message(4, usage(10).bytes(7, "m"))
                             .message(9, ProtoWriter().message(4, timestamp(seconds)))
                             .bytes(19, "Claude 3.5 Haiku"));
    };
    // The untimed generator and the step row also use message m but carry neither a time nor a
    // model.
    const ProtoWriter untimed = generator(ProtoWriter().message(4, usage(20).bytes(7, "m")));
    const ProtoWriter step = ProtoWriter().message(9, usage(30).bytes(7, "m"));
    meterly_test::write_db(
        db, std::string(kSchema) +
                insert("trajectory_metadata_blob", "data", ProtoWriter().message(2, timestamp(50)).sql_literal()) +
                insert("gen_metadata", "idx, data", "1, " + timed(200).sql_literal()) +
                insert("gen_metadata", "idx, data", "2, " + untimed.sql_literal()) +
                insert("gen_metadata", "idx, data", "3, " + timed(100).sql_literal()) +
                insert("steps", "idx, metadata", "1, " + step.sql_literal()));
    LoadMemos memos;
    SeenTimes seen;
    const auto events = parse_sqlite_file(db, memos, seen);
    ASSERT_TRUE(events) << events.error();
    using Made = std::tuple<std::uint64_t, TimestampMs, TimeRank, std::string_view>;  // input, time, rank, model
    std::vector<Made> made;
    for (const AntigravityUsageEvent& e : *events)
        made.emplace_back(e.input_tokens, e.timestamp_ms, e.time_rank, e.model);
    // The step event comes first and gets the trajectory's 50 s at conversation rank, since no
    // message time has been seen yet. Generator 2 borrows 200 s from generator 1, because
    // generator 3 has not yet been appended. Generator 3 keeps its own 100 s.
    EXPECT_EQ(made, (std::vector<Made>{
                        {30, 50'000, TimeRank::conversation, "claude-3-5-haiku"},  // the default model
                        {10, 200'000, TimeRank::own, "claude-3-5-haiku"},
                        {20, 200'000, TimeRank::own, "claude-3-5-haiku"},  // borrowed, then the running model
                        {10, 100'000, TimeRank::own, "claude-3-5-haiku"},
                    }));
}

// Builds generator rows from an optional model text, model number and usage model number.
TEST(ModelChoice, DefaultStepAndRunningModels) {
    const auto gen = [](std::optional<std::string_view> text, std::optional<std::uint64_t> id,
                        std::optional<std::uint64_t> usage_id = std::nullopt) {
        GeneratorMetadata g;
        g.model_text = text;
        g.model_id = id;
        if (usage_id) {
            g.usage.emplace();
            g.usage->model_id = usage_id;
        }
        return g;
    };
    ModelNames names;
    RowModels models(names);
    std::vector<std::string> running_models;
    for (const GeneratorMetadata& g : {
             gen("Claude 3.5 Haiku", std::nullopt),
             gen(std::nullopt, std::nullopt),
             gen(std::nullopt, std::nullopt, 246),  // only its usage names a model
             gen(std::nullopt, std::nullopt),
         }) {
        models.add_generator(g);
        // Records the running model after each row, or "-" when there is none.
        running_models.emplace_back(models.running().value_or("-"));
    }
    EXPECT_EQ(running_models,
              (std::vector<std::string>{"claude-3-5-haiku", "claude-3-5-haiku", "gemini-2.5-pro", "gemini-2.5-pro"}));

    // A step without a model of its own takes the default, which ignores usage
    // model numbers: the last generator with a text or number.
    StepMetadata step;
    // The step names nothing, so it gets the default: the last generator with a text or number,
    // never a usage number.
    EXPECT_EQ(models.step_model(step), "claude-3-5-haiku");
    step.model_id = 1016;
    EXPECT_EQ(models.step_model(step), "gemini-3.1-pro");
    // The step's own text is expected to win over its number 1016.
    step.model_text = "Gemini 3 Pro (High)";
    EXPECT_EQ(models.step_model(step), "gemini-3-pro");

    // A row with only a usage number sets the running model but no default, so a bare step gets no
    // model.
    RowModels without_default(names);
    without_default.add_generator(gen(std::nullopt, std::nullopt, 246));
    EXPECT_EQ(without_default.running(), "gemini-2.5-pro");
    EXPECT_EQ(without_default.step_model(StepMetadata{}), std::nullopt);
}

// The session id is the file name with only its last extension removed; bytes that are not UTF-8
// give "unknown".
TEST(SessionId, FileStemWhenUtf8) {
    EXPECT_EQ(session_id_of("/x/a1b2.db"), "a1b2");
    EXPECT_EQ(session_id_of("/x/a.b.db"), "a.b");
    EXPECT_EQ(session_id_of("/x/\xff\xfe.db"), "unknown");
}

}  // namespace
}  // namespace meterly_adapter_antigravity::parser
