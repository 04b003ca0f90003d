#include "meterly_adapter_common/sqlite.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "meterly_adapter_common/utf8_lossy.hpp"
#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = meterly_adapter_common::sqlite;
using db::StepResult;
using ::testing::ElementsAre;

// Every entry of a directory with its content, for before/after comparisons.
std::map<std::string, std::string> listing(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        out[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

db::Statement prepared(db::Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement) << (statement ? "" : statement.error().display());
    return std::move(*statement);
}

TEST(SqliteError, DisplayForms) {
    EXPECT_EQ((db::DbError{5, "database is locked"}).display(), "database is locked (code 5)");
    EXPECT_EQ((db::DbError{11, ""}).display(), "an SQLite error (code 11)");
    EXPECT_EQ(db::DbError::layer("cannot read a text column").display(), "cannot read a text column");
}

TEST(SqliteOpen, MissingFileFailsAndIsNotCreated) {
    meterly_test::TempDir dir;
    const auto connection = db::Connection::open_read_only(dir.path() / "absent.db");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().code, SQLITE_CANTOPEN);
    EXPECT_EQ(connection.error().display(), "unable to open database file (code 14)");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(SqliteOpen, PathThatIsNotUtf8Fails) {
    meterly_test::TempDir dir;
    const auto connection = db::Connection::open_read_only(dir.path() / "bad\xff.db");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), db::DbError::layer("failed to process a path"));
}

TEST(SqliteOpen, FileThatIsNotADatabaseFailsAtPreparation) {
    meterly_test::TempDir dir;
    dir.write("notes.db", "these are not the pages you are looking for\n");
    const auto before = listing(dir.path());
    auto connection = db::Connection::open_read_only(dir.path() / "notes.db");
    ASSERT_TRUE(connection);
    const auto statement = connection->prepare("SELECT 1 FROM message");
    ASSERT_FALSE(statement);
    EXPECT_EQ(statement.error().display(), "file is not a database (code 26)");
    EXPECT_EQ(listing(dir.path()), before);
}

TEST(SqliteOpen, NeverWrites) {
    meterly_test::TempDir dir;
    meterly_test::write_db(dir.path() / "a.db", "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    const auto before = listing(dir.path());
    {
        auto connection = db::Connection::open_read_only(dir.path() / "a.db");
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->mode(), db::OpenMode::read_only);
        const auto write = connection->execute("INSERT INTO t VALUES (2)");
        ASSERT_FALSE(write);
        EXPECT_EQ(write.error().code, SQLITE_READONLY);
        EXPECT_FALSE(connection->execute("CREATE TABLE u(y)"));
        EXPECT_TRUE(connection->execute("PRAGMA query_only = ON"));
        EXPECT_TRUE(connection->execute("PRAGMA busy_timeout = 5000"));
        EXPECT_EQ(connection->execute(std::string_view("PRAGMA query_only = ON\0x", 24)).error(),
                  db::DbError::layer("failed to process a string"));
    }
    EXPECT_EQ(listing(dir.path()), before);
}

TEST(SqliteOpen, WalDatabaseWithoutLogOpensImmutableAndCreatesNothing) {
    meterly_test::TempDir dir;
    // A name that needs percent-encoding in a URI.
    const fs::path path = dir.path() / "we%ird ?name#1.db";
    meterly_test::write_db(path, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (7);");
    ASSERT_FALSE(fs::exists(path.string() + "-wal"));
    const auto before = listing(dir.path());
    {
        auto connection = db::Connection::open_read_only(path);
        ASSERT_TRUE(connection) << connection.error().display();
        EXPECT_EQ(connection->mode(), db::OpenMode::immutable);
        auto statement = prepared(*connection, "SELECT x FROM t");
        ASSERT_EQ(statement.step(), StepResult::row);
        EXPECT_EQ(statement.column_i64(0), 7);
        EXPECT_EQ(statement.step(), StepResult::done);
    }
    EXPECT_EQ(listing(dir.path()), before);
}

TEST(SqliteOpen, WalDatabaseThroughSymbolicLinkLooksForTheLogBesideTheRealFile) {
    meterly_test::TempDir dir;
    fs::create_directory(dir.path() / "real");
    fs::create_directory(dir.path() / "links");
    meterly_test::write_db(dir.path() / "real" / "s.db",
                           "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    fs::create_symlink(dir.path() / "real" / "s.db", dir.path() / "links" / "s.db");
    const auto before = listing(dir.path() / "real");
    {
        auto connection = db::Connection::open_read_only(dir.path() / "links" / "s.db");
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->mode(), db::OpenMode::immutable);
        auto statement = prepared(*connection, "SELECT x FROM t");
        EXPECT_EQ(statement.step(), StepResult::row);
    }
    EXPECT_EQ(listing(dir.path() / "real"), before);
    EXPECT_THAT(listing(dir.path() / "links"), ::testing::SizeIs(1));
}

TEST(SqliteOpen, WalDatabaseWithLiveWriterIsReadThroughTheLog) {
    meterly_test::TempDir dir;
    const fs::path path = dir.path() / "live.db";
    meterly_test::write_db(path, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    // A writer keeps the log open with one committed and one uncommitted row.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA wal_autocheckpoint = 0; INSERT INTO t VALUES (2); BEGIN; INSERT INTO t "
                           "VALUES (3);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(fs::exists(path.string() + "-wal"));
    {
        auto connection = db::Connection::open_read_only(path);
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->mode(), db::OpenMode::read_only);
        auto statement = prepared(*connection, "SELECT COUNT(*) FROM t");
        ASSERT_EQ(statement.step(), StepResult::row);
        EXPECT_EQ(statement.column_i64(0), 2);
    }
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

TEST(SqliteOpen, ExclusivelyLockedDatabaseFailsAtOnce) {
    meterly_test::TempDir dir;
    const fs::path path = dir.path() / "locked.db";
    meterly_test::write_db(path, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        auto connection = db::Connection::open_read_only(path);
        ASSERT_TRUE(connection);
        const auto statement = connection->prepare("SELECT x FROM t");
        ASSERT_FALSE(statement);
        EXPECT_EQ(statement.error().code, SQLITE_BUSY);
    }
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}

// Connection options are connection PRAGMAs: the busy timeout and the query-only
// switch read back as set, writes are refused, and a failure names its step.
// (Waiting for another process's lock is shown end to end.)
TEST(SqliteOpen, ConnectionOptions) {
    meterly_test::TempDir dir;
    const fs::path path = dir.path() / "t.db";
    meterly_test::write_db(path, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");

    const db::ConnectionOptions options{std::chrono::milliseconds(5000), true};
    auto connection = db::Connection::open_read_only(path, options);
    ASSERT_TRUE(connection);
    auto settings = prepared(*connection, "SELECT * FROM pragma_busy_timeout, pragma_query_only");
    ASSERT_EQ(settings.step(), StepResult::row);
    EXPECT_EQ(settings.column_i64(0), 5000);
    EXPECT_EQ(settings.column_i64(1), 1);
    EXPECT_FALSE(connection->execute("CREATE TABLE u(y)"));
    EXPECT_FALSE(connection->execute("INSERT INTO t VALUES (3)"));

    // Without options: no timeout.
    auto plain = db::Connection::open_read_only(path, db::ConnectionOptions{});
    ASSERT_TRUE(plain);
    auto timeout = prepared(*plain, "SELECT * FROM pragma_busy_timeout");
    ASSERT_EQ(timeout.step(), StepResult::row);
    EXPECT_EQ(timeout.column_i64(0), 0);

    const auto missing = db::Connection::open_read_only(dir.path() / "missing.db", options);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().step, db::OpenStep::open);
    EXPECT_FALSE(fs::exists(dir.path() / "missing.db"));
    EXPECT_EQ(listing(dir.path()).size(), 1u);
}

class SqliteReaders : public ::testing::Test {
protected:
    void SetUp() override {
        meterly_test::write_db(
            dir_.path() / "v.db",
            "CREATE TABLE v(k TEXT, x);"
            "INSERT INTO v VALUES"
            " ('neg', -5), ('real', 12.9), ('text_int', '42'), ('null', NULL), ('abc', 'abc'), ('empty', ''),"
            " ('money', '1.5'), ('lead', '17 apples'), ('int', 7), ('small_real', 0.25),"
            " ('bad_utf8', CAST(X'61FF62E282' AS TEXT)), ('nul', CAST(X'61006263' AS TEXT)),"
            " ('blob', X'00FF10'), ('empty_blob', X''), ('inf', 1e999), ('neg_inf', -1e999),"
            " ('huge', 1e300), ('max', 9223372036854775807);");
        auto connection = db::Connection::open_read_only(dir_.path() / "v.db");
        ASSERT_TRUE(connection);
        auto statement = connection->prepare("SELECT k, x FROM v");
        ASSERT_TRUE(statement);
        while (statement->step() == StepResult::row) rows_.push_back(*statement->column_text(0));
        connection_.emplace(std::move(*connection));
    }

    // A statement positioned on the row with the given key.
    db::Statement at(const std::string& key) {
        auto statement = prepared(*connection_, "SELECT x, k FROM v WHERE k = ?1");
        EXPECT_TRUE(statement.bind_text(1, key));
        EXPECT_EQ(statement.step(), StepResult::row) << key;
        return statement;
    }

    meterly_test::TempDir dir_;
    std::optional<db::Connection> connection_;
    std::vector<std::string> rows_;
};

TEST_F(SqliteReaders, NumericConversionsFollowSqlite) {
    struct Case {
        const char* key;
        std::int64_t i64;
        std::uint64_t u64;
        double f64;
    };
    const Case cases[] = {
        {"neg", -5, 0, -5.0},
        {"real", 12, 12, 12.9},
        {"text_int", 42, 42, 42.0},
        {"null", 0, 0, 0.0},
        {"abc", 0, 0, 0.0},
        {"empty", 0, 0, 0.0},
        {"money", 1, 1, 1.5},
        {"lead", 17, 17, 17.0},
        {"int", 7, 7, 7.0},
        {"small_real", 0, 0, 0.25},
        {"max", INT64_MAX, static_cast<std::uint64_t>(INT64_MAX), 9223372036854775807.0},
        {"huge", INT64_MAX, static_cast<std::uint64_t>(INT64_MAX), 1e300},
    };
    for (const Case& c : cases) {
        const auto statement = at(c.key);
        EXPECT_EQ(statement.column_i64(0), c.i64) << c.key;
        EXPECT_EQ(db::read_u64(statement, 0), c.u64) << c.key;
        EXPECT_EQ(statement.column_f64(0), c.f64) << c.key;
        EXPECT_EQ(db::read_f64(statement, 0), c.f64) << c.key;
    }
}

TEST_F(SqliteReaders, NonFiniteRealsFallBackToTheIntegerReading) {
    const auto inf = at("inf");
    EXPECT_EQ(db::read_f64(inf, 0), static_cast<double>(INT64_MAX));
    const auto neg_inf = at("neg_inf");
    EXPECT_EQ(db::read_f64(neg_inf, 0), static_cast<double>(INT64_MIN));
    EXPECT_EQ(db::read_u64(neg_inf, 0), 0u);
}

TEST_F(SqliteReaders, TextReaders) {
    struct Case {
        const char* key;
        std::optional<std::string> text;  // none: NULL
        std::string blob;
    };
    const Case cases[] = {
        {"null", std::nullopt, ""},
        {"empty", "", ""},
        {"abc", "abc", "abc"},
        {"int", "7", "7"},
        {"small_real", "0.25", "0.25"},
        {"real", "12.9", "12.9"},
        {"bad_utf8",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD",
         "a\xFF"
         "b\xE2\x82"},
        {"nul", "a", std::string("a\0bc", 4)},
        {"blob", "", std::string("\0\xFF\x10", 3)},
        {"empty_blob", "", ""},
    };
    for (const Case& c : cases) {
        const auto statement = at(c.key);
        const auto text = statement.column_text(0);
        const auto optional = statement.column_optional_text(0);
        ASSERT_TRUE(optional) << c.key;
        EXPECT_EQ(*optional, c.text) << c.key;
        if (c.text) {
            EXPECT_EQ(text, *c.text) << c.key;
        } else {
            EXPECT_EQ(text.error(), db::DbError::layer("cannot read a text column"));
        }
        EXPECT_EQ(statement.column_blob(0), c.blob) << c.key;
        std::string reused = "left over";
        EXPECT_EQ(statement.column_text_into(0, reused).has_value(), c.text.has_value()) << c.key;
        EXPECT_EQ(reused, c.text.value_or("")) << c.key;
    }
}

TEST_F(SqliteReaders, PositionsOutsideTheResultFail) {
    const auto statement = at("int");
    EXPECT_EQ(statement.column_count(), 2);
    EXPECT_THAT(statement.column_names(), ElementsAre("x", "k"));
    EXPECT_EQ(statement.column_index("k"), 1);
    EXPECT_EQ(statement.column_index("nope"), std::nullopt);
    for (const int index : {2, -1}) {
        const auto expected = db::DbError::layer("the index is out of range (" + std::to_string(index) + ")");
        EXPECT_EQ(statement.column_text(index).error(), expected);
        EXPECT_EQ(statement.column_optional_text(index).error(), expected);
        EXPECT_EQ(statement.column_i64(index).error(), expected);
        EXPECT_EQ(statement.column_f64(index).error(), expected);
        EXPECT_EQ(statement.column_blob(index).error(), expected);
        EXPECT_EQ(db::read_u64(statement, index), 0u);
        EXPECT_EQ(db::read_f64(statement, index), std::nullopt);
    }
}

TEST_F(SqliteReaders, StatementKeepsItsConnectionOpen) {
    auto statement = prepared(*connection_, "SELECT k FROM v ORDER BY rowid");
    connection_.reset();
    std::vector<std::string> keys;
    while (statement.step() == StepResult::row) keys.push_back(*statement.column_text(0));
    EXPECT_EQ(keys, rows_);
    EXPECT_EQ(keys.size(), 18u);
}

TEST(SqliteSchema, TableQuestions) {
    meterly_test::TempDir dir;
    meterly_test::write_db(dir.path() / "s.db",
                           "CREATE TABLE message(id TEXT, session_id TEXT, data TEXT);"
                           "CREATE VIEW session_message AS SELECT * FROM message;"
                           "CREATE INDEX idx ON message(id);"
                           "CREATE TABLE sessions(id, updated_at, created_at);");
    auto connection = db::Connection::open_read_only(dir.path() / "s.db");
    ASSERT_TRUE(connection);
    EXPECT_EQ(db::table_exists(*connection, "message"), true);
    EXPECT_EQ(db::table_exists(*connection, "session_message"), false);  // a view
    EXPECT_EQ(db::table_exists(*connection, "idx"), false);              // an index
    EXPECT_EQ(db::table_exists(*connection, "nothing' OR '1'='1"), false);

    const auto columns = db::table_columns(*connection, "message");
    ASSERT_TRUE(columns);
    EXPECT_THAT(*columns, ElementsAre("data", "id", "session_id"));
    const auto missing = db::table_columns(*connection, "session");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "no such table: session (code 1)");

    EXPECT_TRUE(db::has_column(*connection, "sessions", "updated_at"));
    EXPECT_FALSE(db::has_column(*connection, "sessions", "model"));
    EXPECT_FALSE(db::has_column(*connection, "session", "updated_at"));
}

TEST(SqliteSchema, QuestionsOnAFileThatIsNotADatabaseAreErrors) {
    meterly_test::TempDir dir;
    dir.write("x.db", std::string(4096, 'x'));
    auto connection = db::Connection::open_read_only(dir.path() / "x.db");
    ASSERT_TRUE(connection);
    EXPECT_FALSE(db::table_exists(*connection, "message"));
    EXPECT_FALSE(db::table_columns(*connection, "message"));
    EXPECT_FALSE(db::has_column(*connection, "message", "id"));
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\x80"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong lead bytes are never valid
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBDx"},                                         // truncated sequence: one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(meterly_adapter_common::utf8_lossy(in), out);
}

}  // namespace
