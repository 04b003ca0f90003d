/*
 * Checks the read-only SQLite layer. Connection::open_read_only refuses anything but a regular
 * file and refuses paths that are not UTF-8. For a database it reports the OpenMode it chose from
 * the files beside the database (read_only, immutable, shared_index or private_copy). Opening and
 * reading must never change, add or leave files, either beside the database or in TMPDIR. listing
 * snapshots a directory before and after to prove this. The other tests cover column readers that
 * convert values the way SQLite does, read_u64/read_f64 fallbacks, errors for column positions
 * outside the result, schema questions on tables and columns, and the lossy UTF-8 repair.
 */
#include "meterly_adapter_common/sqlite.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "meterly_adapter_common/readonly_open.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "test_db.hpp"

namespace {

namespace fs = std::filesystem;
namespace db = meterly_adapter_common::sqlite;
using db::StepResult;
using ::testing::ElementsAre;

// Every entry of a directory with its content, modification time and status
// change time (which a change of owner or mode moves), for before/after
// comparisons.
struct Entry {
    std::string content;
    // These are nanoseconds (seconds × 1e9 plus the nanosecond part), so two changes within the
    // same second still compare unequal.
    long long mtime_ns = 0;
    long long ctime_ns = 0;
    bool operator==(const Entry&) const = default;
};

// Each entry is keyed by its file name. lstat describes a symbolic link itself rather than its
// target, and only regular files have their bytes read, so FIFOs and sockets are never opened.
std::map<std::string, Entry> listing(const fs::path& dir) {
    std::map<std::string, Entry> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::string content;
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(entry.path(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), {});
        }
        out[entry.path().filename().string()] = {std::move(content),
                                                 st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                                                 st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
    }
    return out;
}

db::Statement prepared(db::Connection& connection, std::string_view sql) {
    // Records a test failure with the error's display text when preparation fails.
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement) << (statement ? "" : statement.error().display());
    return std::move(*statement);
}

TEST(SqliteError, DisplayForms) {
    // The display is the message followed by " (code N)". An empty message falls back to generic
    // text, and a layer error carries no code.
    EXPECT_EQ((db::DbError{5, "database is locked"}).display(), "database is locked (code 5)");
    EXPECT_EQ((db::DbError{11, ""}).display(), "an SQLite error (code 11)");
    EXPECT_EQ(db::DbError::layer("cannot read a text column").display(), "cannot read a text column");
}

TEST(SqliteOpen, MissingFileFailsAndIsNotCreated) {
    meterly_test::TempDir dir;
    const auto connection = db::Connection::open_read_only(dir.path() / "absent.db");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().code, SQLITE_CANTOPEN);
    // Code 14 is SQLITE_CANTOPEN. The empty directory afterwards shows that no file was created.
    EXPECT_EQ(connection.error().display(), "unable to open database file (code 14)");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Only a regular file can hold a database. SQLite would wait forever opening a
// FIFO that no process writes to; a socket, a device or a directory is refused
// as well, before SQLite opens it.
TEST(SqliteOpen, SomethingOtherThanAFileFailsAtOnce) {
    meterly_test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.db").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir.path() / "socket.db").string();
    // sun_path must hold the path plus a terminating NUL. The zero-initialised address supplies
    // that NUL after copy.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_directory(dir.path() / "directory.db");
    fs::create_symlink(dir.path() / "fifo.db", dir.path() / "link-to-fifo.db");
    const auto before = listing(dir.path());
    // Each of these must fail with code 14: a FIFO, a bound socket, a directory, a link to the
    // FIFO, and a character device. None may block.
    for (const fs::path& path : {dir.path() / "fifo.db", dir.path() / "socket.db", dir.path() / "directory.db",
                                 dir.path() / "link-to-fifo.db", fs::path("/dev/null")}) {
        const auto connection = db::Connection::open_read_only(path);
        ASSERT_FALSE(connection) << path;
        EXPECT_EQ(connection.error().display(), "unable to open database file (code 14)") << path;
    }
    // SQLite's own opens do not wait either (a FIFO put in a file's place after the check).
    sqlite3* raw = nullptr;
    // Opening through read_only_vfs directly, bypassing the wrapper's own check, must also refuse
    // the FIFO with SQLITE_CANTOPEN.
    EXPECT_EQ(sqlite3_open_v2((dir.path() / "fifo.db").c_str(), &raw, SQLITE_OPEN_READONLY, db::read_only_vfs()),
              SQLITE_CANTOPEN);
    sqlite3_close(raw);
    ::close(sock);
    // Nothing in the directory was created, removed or touched, the FIFO and socket included.
    EXPECT_EQ(listing(dir.path()), before);
}

TEST(SqliteOpen, PathThatIsNotUtf8Fails) {
    meterly_test::TempDir dir;
    // The 0xFF byte makes the path invalid UTF-8, so it is refused as a layer error before SQLite
    // sees it.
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
    // Opening does not read the pages. The first prepare does, and it reports code 26, "file is
    // not a database".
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
        // With no -wal file present the database is opened immutable, so no -wal or -shm file is
        // created.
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
        // immutable is chosen because the check for a -wal file looks beside the real file in
        // "real", where none exists.
        EXPECT_EQ(connection->mode(), db::OpenMode::immutable);
        auto statement = prepared(*connection, "SELECT x FROM t");
        EXPECT_EQ(statement.step(), StepResult::row);
    }
    EXPECT_EQ(listing(dir.path() / "real"), before);
    // Only the link itself remains in "links", so no log or index was created next to it.
    EXPECT_THAT(listing(dir.path() / "links"), ::testing::SizeIs(1));
}

TEST(SqliteOpen, WalDatabaseWithLiveWriterIsReadThroughTheLog) {
    meterly_test::TempDir dir;
    const fs::path path = dir.path() / "live.db";
    meterly_test::write_db(path, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    // A writer keeps the log open with one committed and one uncommitted row.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    // With autocheckpointing off, the committed row 2 stays in the log. Row 3 is in an open,
    // uncommitted transaction.
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA wal_autocheckpoint = 0; INSERT INTO t VALUES (2); BEGIN; INSERT INTO t "
                           "VALUES (3);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(fs::exists(path.string() + "-wal"));
    {
        auto connection = db::Connection::open_read_only(path);
        ASSERT_TRUE(connection);
        // A live log with its -shm index is read through that shared index.
        EXPECT_EQ(connection->mode(), db::OpenMode::shared_index);
        auto statement = prepared(*connection, "SELECT COUNT(*) FROM t");
        ASSERT_EQ(statement.step(), StepResult::row);
        // The count is 2 because rows 1 and 2 are committed, while uncommitted row 3 is not seen.
        EXPECT_EQ(statement.column_i64(0), 2);
    }
    // The writer's transaction is rolled back and the writer closed, so the temporary directory
    // can be removed cleanly.
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

TEST(SqliteOpen, ExclusivelyLockedDatabaseFailsAtOnce) {
    meterly_test::TempDir dir;
    const fs::path path = dir.path() / "locked.db";
    meterly_test::write_db(path, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    const meterly_test::DatabaseHolder holder(path, "BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);");
    ASSERT_TRUE(holder.ready());
    auto connection = db::Connection::open_read_only(path);
    ASSERT_TRUE(connection);
    // The exclusive lock does not stop the open itself. It stops the first read, so prepare
    // reports SQLITE_BUSY.
    EXPECT_EQ(connection->mode(), db::OpenMode::read_only);
    const auto statement = connection->prepare("SELECT x FROM t");
    ASSERT_FALSE(statement);
    EXPECT_EQ(statement.error().code, SQLITE_BUSY);
}

// TMPDIR pointed at a directory of the test's own while the object lives.
class PrivateTmp {
public:
    // Remembers any earlier TMPDIR so the destructor can restore it, or unset it if there was
    // none. Tests can then check that nothing was left in the temporary directory.
    PrivateTmp() {
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) old_ = old;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~PrivateTmp() {
        if (old_) {
            ::setenv("TMPDIR", old_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    const fs::path& path() const { return dir_.path(); }

private:
    meterly_test::TempDir dir_;
    std::optional<std::string> old_;
};

// Returns -1 when the open fails or when SUM(x) cannot be read as an integer. The chosen mode is
// also checked against expected_mode.
std::int64_t sum_of_x(const fs::path& path, db::OpenMode expected_mode) {
    auto connection = db::Connection::open_read_only(path);
    EXPECT_TRUE(connection) << connection.error().display();
    if (!connection) return -1;
    EXPECT_EQ(connection->mode(), expected_mode);
    auto statement = prepared(*connection, "SELECT SUM(x) FROM t");
    const auto step = statement.step();
    EXPECT_EQ(step, StepResult::row) << (step ? "" : step.error().display());
    return statement.column_i64(0).value_or(-1);
}

// The files a killed agent leaves behind: those of `writer` (an open connection
// on "home/a.db" that has run its SQL) copied into "home" of `to`.
void leave_behind(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    // The files are copied while the writer is still open, so the copy shows the mid-transaction
    // state that a killed process would leave on disk.
    for (const auto& entry : fs::directory_iterator(from)) fs::copy_file(entry.path(), to / entry.path().filename());
}

struct LeftBehind {
    const char* name;
    const char* schema;     // run and closed before the agent starts
    const char* agent_sql;  // run by the agent, which is then killed
    const char* drop;       // a file the agent's files lose (nullptr: none)
    // The mode open_read_only is expected to choose for the files left behind.
    db::OpenMode mode;
    std::int64_t sum;  // SUM(x) of the committed rows
};

// The rows an agent committed are read, whatever state it left its files in,
// and nothing beside the database changes, appears or stays in the temporary
// directory.
TEST(SqliteOpen, EveryStateAnAgentLeavesIsReadWithoutAChange) {
    constexpr const char* kWal =
        "PRAGMA journal_mode = WAL; CREATE TABLE t(x, pad); INSERT INTO t VALUES (1, ''), (2, '');";
    constexpr const char* kLog =
        "PRAGMA wal_autocheckpoint = 0; INSERT INTO t VALUES (10, ''); INSERT INTO t VALUES (20, '');";
    // 400 rows of 300 bytes over about 30 pages; a two-page cache makes the
    // open transaction write changed pages into the database file.
    constexpr const char* kRollback =
        "CREATE TABLE t(x, pad); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
        "INSERT INTO t SELECT i, hex(zeroblob(150)) FROM n;";
    // The expected sums: 1 + ... + 400 = 80200; the WAL schema gives 1 + 2 = 3; the log adds 10 +
    // 20 for 33. A truncated checkpoint empties the log, so that case is back to 3 and immutable.
    // The hot journal still reads 80200 because its uncommitted +1000 update is not seen.
    const LeftBehind cases[] = {
        {"rollback journal, none left", kRollback, "", nullptr, db::OpenMode::read_only, 80200},
        {"WAL without a log", kWal, "", nullptr, db::OpenMode::immutable, 3},
        {"WAL with log and index", kWal, kLog, nullptr, db::OpenMode::shared_index, 33},
        {"WAL log without index", kWal, kLog, "a.db-shm", db::OpenMode::private_copy, 33},
        {"empty WAL log without index", kWal, "PRAGMA wal_checkpoint(TRUNCATE);", "a.db-shm", db::OpenMode::immutable,
         3},
        {"hot rollback journal", kRollback, "PRAGMA cache_size = 2; BEGIN; UPDATE t SET x = x + 1000, pad = 'y';",
         nullptr, db::OpenMode::private_copy, 80200},
    };
    for (const LeftBehind& c : cases) {
        SCOPED_TRACE(c.name);
        meterly_test::TempDir dir;
        const PrivateTmp tmp;
        const fs::path agent = dir.path() / "agent";
        fs::create_directory(agent);
        meterly_test::write_db(agent / "a.db", c.schema);
        const auto committed = listing(agent);
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open(fs::path(agent / "a.db").c_str(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer, c.agent_sql, nullptr, nullptr, nullptr), SQLITE_OK);
        const fs::path home = dir.path() / "home";
        leave_behind(agent, home);
        sqlite3_close(writer);
        // Deleting the -shm file from the copy leaves a log without its index.
        if (c.drop != nullptr) fs::remove(home / c.drop);
        // For the hot-journal case, this proves the setup really changed the database bytes and
        // left a journal behind. Otherwise reading 80200 would show nothing.
        if (c.mode == db::OpenMode::private_copy && c.drop == nullptr) {
            // The killed transaction has changed the database file itself.
            ASSERT_TRUE(fs::exists(home / "a.db-journal"));
            ASSERT_NE(listing(home).at("a.db").content, committed.at("a.db").content);
        }

        const auto before = listing(home);
        // Reading must return the committed sum in the expected mode.
        EXPECT_EQ(sum_of_x(home / "a.db", c.mode), c.sum);
        // The database directory must be byte-for-byte and timestamp-for-timestamp unchanged after
        // reading.
        EXPECT_EQ(listing(home), before);
        // TMPDIR must be empty afterwards, so any private copy made for reading was removed.
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

// A writer in exclusive locking mode keeps its log without an index: the
// database is not copied under it but fails as a locked one.
TEST(SqliteOpen, LogWithoutIndexOfALockedDatabaseIsNotCopied) {
    meterly_test::TempDir dir;
    const PrivateTmp tmp;
    const fs::path path = dir.path() / "a.db";
    meterly_test::write_db(path, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    // In exclusive locking mode the writer keeps a -wal file without any -shm file. The asserts
    // below confirm that state.
    const meterly_test::DatabaseHolder writer(path, "PRAGMA locking_mode = EXCLUSIVE; INSERT INTO t VALUES (2);");
    ASSERT_TRUE(writer.ready());
    ASSERT_TRUE(fs::exists(path.string() + "-wal"));
    ASSERT_FALSE(fs::exists(path.string() + "-shm"));
    const auto before = listing(dir.path());
    const auto connection = db::Connection::open_read_only(path);
    ASSERT_FALSE(connection);
    // A locked database is reported as SQLITE_BUSY rather than being copied, and neither the
    // directory nor TMPDIR changes.
    EXPECT_EQ(connection.error().code, SQLITE_BUSY);
    EXPECT_EQ(listing(dir.path()), before);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(SqliteOpen, OptionsAskedForApplyToTheConnection) {
    meterly_test::TempDir dir;
    meterly_test::write_db(dir.path() / "a.db", "CREATE TABLE t(x);");
    auto connection = db::Connection::open_read_only(dir.path() / "a.db", {std::chrono::milliseconds(5000), true});
    ASSERT_TRUE(connection);
    auto timeout = prepared(*connection, "PRAGMA busy_timeout");
    ASSERT_EQ(timeout.step(), StepResult::row);
    EXPECT_EQ(timeout.column_i64(0), 5000);
    auto query_only = prepared(*connection, "PRAGMA query_only");
    ASSERT_EQ(query_only.step(), StepResult::row);
    EXPECT_EQ(query_only.column_i64(0), 1);
}

class SqliteReaders : public ::testing::Test {
protected:
    void SetUp() override {
        // One row per value kind: integers, reals, numeric and non-numeric text, NULL, invalid
        // UTF-8, text with a NUL, blobs, infinities, 1e300 and INT64_MAX. That makes 18 rows keyed
        // by k.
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
        // The open connection is kept for the tests, so every at() call reads through it.
        connection_.emplace(std::move(*connection));
    }

    // A statement positioned on the row with the given key.
    db::Statement at(const std::string& key) {
        // The value is selected first, so column 0 is x and column 1 is the key.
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
    // Text converts by its leading number: "17 apples" gives 17, and "1.5" gives 1 as an integer
    // but 1.5 as a real. Reals truncate (12.9 gives 12), 1e300 clamps to INT64_MAX, and read_u64
    // gives 0 for a negative value.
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
    // SQLite's integer reading of +∞ is INT64_MAX, and read_f64 returns that as a double instead
    // of infinity.
    EXPECT_EQ(db::read_f64(inf, 0), static_cast<double>(INT64_MAX));
    const auto neg_inf = at("neg_inf");
    EXPECT_EQ(db::read_f64(neg_inf, 0), static_cast<double>(INT64_MIN));
    // The integer reading of −∞ is INT64_MIN, which is negative, so read_u64 gives 0.
    EXPECT_EQ(db::read_u64(neg_inf, 0), 0u);
}

TEST_F(SqliteReaders, TextReaders) {
    struct Case {
        const char* key;
        std::optional<std::string> text;  // none: NULL
        std::string blob;
    };
    // NULL has no text, and column_text reports an error for it. Invalid UTF-8 is repaired with
    // U+FFFD, while the blob keeps the raw bytes. The text reading stops at an embedded NUL ("a")
    // where the blob keeps all 4 bytes. A blob read as text gives "".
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
        // column_text_into overwrites the buffer. For NULL it leaves the buffer empty and returns
        // no value, so "left over" never survives.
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
    // Index 2 is one past the last column, and -1 is below the first. Both give a layer error
    // naming the index.
    for (const int index : {2, -1}) {
        const auto expected = db::DbError::layer("the index is out of range (" + std::to_string(index) + ")");
        EXPECT_EQ(statement.column_text(index).error(), expected);
        EXPECT_EQ(statement.column_optional_text(index).error(), expected);
        EXPECT_EQ(statement.column_i64(index).error(), expected);
        EXPECT_EQ(statement.column_f64(index).error(), expected);
        EXPECT_EQ(statement.column_blob(index).error(), expected);
        // The read_* helpers do not report the error. They fall back to 0 and nullopt.
        EXPECT_EQ(db::read_u64(statement, index), 0u);
        EXPECT_EQ(db::read_f64(statement, index), std::nullopt);
    }
}

TEST_F(SqliteReaders, StatementKeepsItsConnectionOpen) {
    auto statement = prepared(*connection_, "SELECT k FROM v ORDER BY rowid");
    // The statement must keep its connection alive after the Connection object is destroyed.
    connection_.reset();
    std::vector<std::string> keys;
    while (statement.step() == StepResult::row) keys.push_back(*statement.column_text(0));
    EXPECT_EQ(keys, rows_);
    // All 18 inserted rows are read after the reset, in rowid order.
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
    // Only real tables count, so views and indexes are not tables.
    EXPECT_EQ(db::table_exists(*connection, "session_message"), false);  // a view
    EXPECT_EQ(db::table_exists(*connection, "idx"), false);              // an index
    // The quoted text is treated as a name, not as SQL, so it matches no table.
    EXPECT_EQ(db::table_exists(*connection, "nothing' OR '1'='1"), false);
    const auto tables = db::table_names(*connection);
    ASSERT_TRUE(tables);
    EXPECT_THAT(*tables, ElementsAre("message", "sessions"));  // no view, no index

    const auto columns = db::table_columns(*connection, "message");
    ASSERT_TRUE(columns);
    // The columns were declared as id, session_id, data, but they come back sorted by name.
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
    // Opening 4096 bytes of 'x' succeeds. Each schema question then answers false or carries an
    // error.
    dir.write("x.db", std::string(4096, 'x'));
    auto connection = db::Connection::open_read_only(dir.path() / "x.db");
    ASSERT_TRUE(connection);
    EXPECT_FALSE(db::table_exists(*connection, "message"));
    EXPECT_FALSE(db::table_names(*connection));
    EXPECT_FALSE(db::table_columns(*connection, "message"));
    EXPECT_FALSE(db::has_column(*connection, "message", "id"));
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
    // Each maximal ill-formed subpart becomes one U+FFFD. A truncated but valid prefix such as E2
    // 82 is one subpart. Bytes that can never start a valid sequence, such as C0, ED A0 (a
    // surrogate) or F4 90 (above U+10FFFF), are replaced one byte each.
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
