// The "antigravity" source end to end: conversation databases built here from
// SQL text, their protobuf blobs written by the test encoder, read by the real
// binary, output compared with the expected files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_files.hpp"
#include "harness.hpp"
#include "proto_writer.hpp"
#include "sqlite_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using antigravity_test::ProtoWriter;
using antigravity_test::timestamp;

// 2026-01-01T00:00:00Z and the hours after it.
constexpr std::uint64_t kDay = 1767225600;
constexpr std::uint64_t kHour = 3600;

ProtoWriter usage(std::uint64_t input, std::uint64_t output) {
    return ProtoWriter().varint(2, input).varint(3, output);
}

// A "gen_metadata" blob around its chat model message.
ProtoWriter generator(const ProtoWriter& chat_model) { return ProtoWriter().message(1, chat_model); }
ProtoWriter generated_at(const ProtoWriter& time) { return ProtoWriter().message(4, time); }

// The SQL text of one conversation database.
class Conversation {
public:
    Conversation& trajectory(const ProtoWriter& data) {
        return row("trajectory_metadata_blob (data)", data.sql_literal());
    }
    Conversation& gen(int idx, const ProtoWriter& data) {
        return row("gen_metadata (idx, data)", std::to_string(idx) + ", " + data.sql_literal());
    }
    Conversation& gen_raw(int idx, std::string_view hex) {
        return row("gen_metadata (idx, data)", std::to_string(idx) + ", X'" + std::string(hex) + "'");
    }
    Conversation& step(int idx, const ProtoWriter& metadata) {
        return row("steps (idx, metadata)", std::to_string(idx) + ", " + metadata.sql_literal());
    }
    Conversation& step_raw(int idx, std::string_view value) {
        return row("steps (idx, metadata)", std::to_string(idx) + ", " + std::string(value));
    }
    Conversation& sql(std::string_view text) {
        sql_ += text;
        sql_ += '\n';
        return *this;
    }
    // Builds the database at `db`, dated like the copied fixtures.
    void write(const fs::path& db, bool with_schema = true) const {
        const fs::path script = db.string() + ".sql";
        fs::create_directories(db.parent_path());
        e2e::write_text(script, (with_schema ? ".read antigravity/schema.sql\n" : "") + sql_);
        e2e::build_database(script, db);
        fs::remove(script);
        e2e::set_fixture_mtime(db);
        e2e::set_fixture_mtime(db.parent_path());
    }

private:
    Conversation& row(std::string_view table, const std::string& values) {
        return sql("INSERT INTO " + std::string(table) + " VALUES (" + values + ");");
    }
    std::string sql_;
};

e2e::RunOptions antigravity(std::map<std::string, std::string> env) {
    return {{"--source", "antigravity"}, std::move(env)};
}

std::string status_line(const char* status) { return e2e::no_events_status_line("antigravity", status); }

// The default directories of a home: one conversation searched in its
// "conversations" directory (the database beside that directory is not read),
// one found deep below a root without one, and a root that is a link to the
// first, whose database is read once under its first path.
TEST(Antigravity, ConversationsOfTheDefaultDirectories) {
    e2e::TempDir tree;
    const fs::path home = tree.path() / "home";

    const ProtoWriter step_model = ProtoWriter().varint(1, 246).varint(7, 24);  // gemini-2.5-pro at a Google provider
    Conversation()
        // The first row with a time gives the conversation time; later rows are decoded too.
        .trajectory(ProtoWriter().varint(1, 5))
        .trajectory(ProtoWriter().message(2, timestamp(kDay)))
        .trajectory(ProtoWriter().message(2, timestamp(kDay + 10 * kHour)))
        // Step 1: no time of its own (the conversation time), merged below with
        // generator 1, which has the same response id and its own time.
        .step(1, ProtoWriter()
                     .message(24, step_model)
                     .message(9, usage(1000, 200).varint(5, 300).bytes(11, "resp-1").bytes(7, "msg-1")))
        // Step 2: no model of its own: the default model (the last generator that names one).
        .step(2, ProtoWriter().message(9, usage(50, 20).bytes(7, "msg-3")))
        // Step 3: its own time (field 8), lent to generator 5 through its message id.
        .step(3, ProtoWriter()
                     .message(24, ProtoWriter().bytes(12, "gemini-3-flash-agent"))
                     .message(8, timestamp(kDay + 3 * kHour))
                     .message(1, timestamp(kDay + 9 * kHour))
                     .message(9, usage(70, 7).bytes(7, "msg-5")))
        .step_raw(4, "NULL")
        .gen(1, generator(ProtoWriter()
                              .bytes(19, "Gemini 3 Pro (High)")
                              .message(9, generated_at(timestamp(kDay + kHour, 250'000'000)))
                              .message(4, usage(1000, 200)
                                              .varint(5, 300)
                                              .varint(9, 50)
                                              .varint(10, 150)
                                              .bytes(11, "resp-1")
                                              .bytes(7, "msg-1"))))
        // No model: the running model of generator 1. Its provider id meets the
        // other conversation's.
        .gen(2, generator(ProtoWriter()
                              .message(9, generated_at(timestamp(kDay + 2 * kHour)))
                              .message(4, usage(400, 80).bytes(12, "prov-2"))))
        // A model number, a usage and a retry; message "msg-3" met step 2 (no time
        // of its own there: both have the conversation time).
        .gen(3, generator(ProtoWriter()
                              .varint(3, 1298)
                              .message(4, usage(10, 5).bytes(7, "msg-3"))
                              .message(17, ProtoWriter().message(2, usage(12, 6).varint(9, 4).bytes(7, "msg-3r")))))
        // No tokens: no event, but it names the default model.
        .gen(4, generator(ProtoWriter().bytes(21, "Claude 3.7 Sonnet").message(4, usage(0, 0))))
        .gen(5, generator(ProtoWriter().message(4, usage(70, 9).bytes(7, "msg-5"))))
        // No id at all: never merged, and skipped by the output for want of an id
        // (once: the database is read once although two roots reach it).
        .gen(6, generator(ProtoWriter().message(4, usage(3, 3))))
        .write(home / ".gemini/antigravity/conversations/conv-a.db");

    Conversation()
        .gen(1, generator(ProtoWriter().bytes(21, "Never read").message(4, usage(999, 999))))
        .write(home / ".gemini/antigravity/beside-conversations.db");

    Conversation()
        .sql("CREATE TABLE gen_metadata (idx INTEGER PRIMARY KEY, data BLOB);")
        // The same call as generator 2 of conv-a, recorded earlier: one event at the earlier time.
        .gen(1, generator(ProtoWriter()
                              .message(9, generated_at(timestamp(kDay + kHour + kHour / 2)))
                              .message(4, usage(400, 90).bytes(12, "prov-2"))))
        // No model and no time anywhere: the internal model at the file's time.
        .gen(2, generator(ProtoWriter().message(4, usage(5, 1).bytes(7, "msg-b2"))))
        .write(home / ".gemini/antigravity-cli/nested/deep/conv-b.db", false);

    fs::create_directories(home / ".config");
    fs::create_directory_symlink("../.gemini/antigravity", home / ".config/antigravity");

    e2e::expect_read_only_run(tree.path(), antigravity({{"HOME", home.string()}}),
                              "antigravity/default_directories.expected.jsonl");
}

// "ANTIGRAVITY_DATA_DIR" replaces the default directories: its pieces are
// trimmed, blank ones dropped, and each is searched like a default directory.
TEST(Antigravity, DataDirectoryList) {
    e2e::TempDir tree;
    const fs::path home = tree.path() / "home";
    const fs::path first = tree.path() / "first";
    const fs::path second = tree.path() / "second";
    const auto one_call = [](std::string_view model, std::uint64_t hour) {
        Conversation conversation;
        conversation.gen(1, generator(ProtoWriter()
                                          .bytes(19, model)
                                          .message(9, generated_at(timestamp(kDay + hour * kHour)))
                                          .message(4, usage(100, 10).bytes(11, "resp-" + std::string(model)))));
        return conversation;
    };
    one_call("Claude 3.5 Sonnet", 2).write(first / "conversations/in-conversations.db");
    one_call("not read", 3).write(first / "beside.db");
    one_call("Gemini 2.5 Flash", 1).write(second / "a/b/deep.db");
    one_call("not read either", 4).write(home / ".gemini/antigravity/conversations/default.db");

    e2e::expect_read_only_run(
        tree.path(),
        antigravity({{"HOME", home.string()},
                     {"ANTIGRAVITY_DATA_DIR", " " + second.string() + " , ," + first.string() + " ,"}}),
        "antigravity/data_directory_list.expected.jsonl");

    // Set but naming nothing: no directory at all, not the defaults.
    for (const char* value : {"", " , "}) {
        const auto result = e2e::run_reader(antigravity({{"HOME", home.string()}, {"ANTIGRAVITY_DATA_DIR", value}}));
        EXPECT_EQ(result.out, status_line("empty")) << '"' << value << '"';
    }
    const auto no_home = e2e::run_reader(antigravity({}));
    EXPECT_EQ(no_home.out, status_line("empty"));
}

// One unreadable database fails the whole source, whatever the others hold:
// every decoding error class, a missing generator table, a file that is not a
// database.
TEST(Antigravity, AnyBadDatabaseFailsTheSource) {
    struct Case {
        const char* name;
        Conversation conversation;
        bool with_schema = true;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated_varint", Conversation().gen_raw(1, "0A0108")});
    cases.push_back({"varint_overflow", Conversation().gen_raw(1, "08FFFFFFFFFFFFFFFFFF02")});
    cases.push_back({"field_number_overflow", Conversation().gen_raw(1, "808080808001")});
    cases.push_back({"field_number_zero", Conversation().step_raw(1, "X'00'")});
    cases.push_back({"truncated_fixed_width", Conversation().trajectory(ProtoWriter().raw("\x12\x05\x61"))});
    cases.push_back({"unsupported_wire_type", Conversation().gen_raw(1, "0A010B")});
    cases.push_back({"missing_chat_model", Conversation().gen(1, ProtoWriter().varint(2, 1))});
    cases.push_back({"no_gen_metadata", Conversation().sql("CREATE TABLE steps (idx INTEGER, metadata BLOB);"), false});

    for (Case& c : cases) {
        e2e::TempDir tree;
        const fs::path root = tree.path() / "root";
        Conversation()
            .gen(1, generator(ProtoWriter().message(4, usage(100, 10))))
            .write(root / "conversations/a-good.db");
        c.conversation.write(root / "conversations/b-bad.db", c.with_schema);
        const auto result = e2e::run_reader(antigravity({{"ANTIGRAVITY_DATA_DIR", root.string()}}));
        EXPECT_EQ(result.exit_code, 0) << c.name;
        EXPECT_EQ(result.out, status_line("error")) << c.name;
    }

    e2e::TempDir tree;
    e2e::write_text(tree.path() / "conversations/not-a-database.db", "This file is not a database.\n");
    const auto result = e2e::run_reader(antigravity({{"ANTIGRAVITY_DATA_DIR", tree.path().string()}}));
    EXPECT_EQ(result.out, status_line("error"));
}

}  // namespace
