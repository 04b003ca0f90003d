#pragma once
// Read-only access to the agents' SQLite databases.
//
// A Connection is opened strictly read-only: it never creates or changes a file
// beside the database, and issues no PRAGMA beyond the options asked for. Statements share ownership of their
// connection, so the database is closed only after every statement prepared on
// it has been finalised. SQL text is fixed by the caller; outside values enter
// only through bound parameters, and table names only as compile-time TableName
// constants. A connection and its statements are used by one thread at a time
// (they take no lock of their own).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace meterly_adapter_common::sqlite {

// A failed database operation: an SQLite result code with SQLite's message, or
// (without a code) an error of the access layer itself.
struct DbError {
    std::optional<int> code;
    std::string message;

    static DbError layer(std::string text) { return {std::nullopt, std::move(text)}; }
    // The code with the connection's latest message (none without a connection).
    static DbError of(sqlite3* db, int code);

    // "<message> (code <n>)", "an SQLite error (code <n>)" when SQLite gave no
    // message, or the access layer's own text.
    std::string display() const;
    bool operator==(const DbError&) const = default;
};

template <class T>
using DbResult = std::expected<T, DbError>;

// The access layer's own error texts.
inline constexpr std::string_view kBadPath = "failed to process a path";
inline constexpr std::string_view kBadString = "failed to process a string";
inline constexpr std::string_view kNotText = "cannot read a text column";

enum class StepResult { row, done };

// How the file was opened so that reading it changes nothing on disk; the
// policy is in readonly_open.hpp.
enum class OpenMode {
    read_only,     // a plain read-only open
    immutable,     // WAL mode without a log: the file alone, no locks
    shared_index,  // WAL mode with log and index: the index used read-only
    private_copy,  // a copy read in a private temporary directory
};

// Per-connection options an adapter may ask for.
struct OpenOptions {
    // How long to wait for a lock held by the agent; zero fails at once.
    std::chrono::milliseconds busy_timeout{0};
    // Make the connection refuse every statement that would write.
    bool query_only = false;
};

// A table name known at compile time (letters, digits and "_", not starting with
// a digit). Data can never become a table name.
class TableName {
public:
    consteval TableName(const char* name) : name_(name) {
        std::string_view text(name);
        if (text.empty() || (text.front() >= '0' && text.front() <= '9')) throw "not a table name";
        for (const char c : text) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            if (!ok) throw "not a table name";
        }
    }
    constexpr std::string_view view() const noexcept { return name_; }

private:
    std::string_view name_;
};

using ColumnSet = std::set<std::string, std::less<>>;
using TableSet = std::set<std::string, std::less<>>;

class Statement;

class Connection {
public:
    // Opens the file for reading without changing anything on disk, in the way
    // chosen from the files beside it (readonly_open.hpp). A path that is not
    // valid UTF-8 fails with kBadPath.
    static DbResult<Connection> open_read_only(const std::filesystem::path& path, const OpenOptions& options = {});

    // Runs SQL that returns no rows (connection PRAGMAs). SQL holding a NUL byte
    // fails with kBadString.
    DbResult<void> execute(std::string_view sql);

    // Prepares the text as one statement.
    DbResult<Statement> prepare(std::string_view sql);

    OpenMode mode() const noexcept { return mode_; }

private:
    Connection(std::shared_ptr<sqlite3> db, OpenMode mode) : db_(std::move(db)), mode_(mode) {}
    DbError last_error(int code) const;

    std::shared_ptr<sqlite3> db_;
    OpenMode mode_ = OpenMode::read_only;
};

// One prepared statement. Column readers take a position counted from 0; a
// position outside the result fails with "the index is out of range (<n>)".
// Parameter positions count from 1.
class Statement {
public:
    DbResult<void> bind_text(int position, std::string_view text);
    DbResult<void> bind_i64(int position, std::int64_t value);

    // Advances to the next row.
    DbResult<StepResult> step();

    // Steps through the remaining rows, calling on_row() at each. A failed step
    // ends the scan: its error is returned, the rows before it stay handled.
    template <class OnRow>
    DbResult<void> for_each_row(OnRow&& on_row) {
        while (true) {
            auto result = step();
            if (!result) return std::unexpected(std::move(result.error()));
            if (*result == StepResult::done) return {};
            on_row();
        }
    }

    int column_count() const noexcept { return static_cast<int>(names_.size()); }
    // The result's column names in result order, as learnt at preparation.
    const std::vector<std::string>& column_names() const noexcept { return names_; }
    std::optional<int> column_index(std::string_view name) const;

    // The value as text, as SQLite renders it, up to its first NUL byte, with
    // bytes that are not UTF-8 replaced by U+FFFD. NULL fails with kNotText.
    DbResult<std::string> column_text(int index) const;
    // The same into `out` (replacing its content, reusing its capacity), for
    // columns read on every row and dropped after use.
    DbResult<void> column_text_into(int index, std::string& out) const;
    // NULL is absent; anything else reads as column_text.
    DbResult<std::optional<std::string>> column_optional_text(int index) const;
    // The same into `out`, reusing its text's capacity; on an error `out` is absent.
    DbResult<void> column_optional_text_into(int index, std::optional<std::string>& out) const;
    // SQLite's own conversions: NULL 0, a real truncated toward zero, text its
    // leading integer.
    DbResult<std::int64_t> column_i64(int index) const;
    // SQLite's own conversion to a real (NULL 0.0).
    DbResult<double> column_f64(int index) const;
    // The bytes of a blob read: a blob as stored, text as its bytes, a number as
    // the bytes of its text rendering; NULL and empty values give no bytes. They
    // are viewed where SQLite holds them, without a copy: valid until the
    // statement steps again, is reset or ends.
    DbResult<std::string_view> column_blob(int index) const;

private:
    friend class Connection;
    struct Finalize {
        void operator()(sqlite3_stmt* stmt) const noexcept;
    };
    Statement(std::shared_ptr<sqlite3> db, sqlite3_stmt* stmt);
    DbResult<void> check_index(int index) const;
    DbError last_error(int code) const;

    std::shared_ptr<sqlite3> db_;  // keeps the connection open while the statement lives
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
    std::vector<std::string> names_;
};

// A count column: column_i64 with negatives as 0. An invalid position reads 0.
std::uint64_t read_u64(const Statement& statement, int index);

// A money column: column_f64 when finite, else column_i64 as a real. Present
// whenever the position is valid (a NULL reads as a present 0.0).
std::optional<double> read_f64(const Statement& statement, int index);

// Whether the schema holds a table (not a view or index) of that name.
// Callers decide what an error means for them.
DbResult<bool> table_exists(Connection& connection, std::string_view name);

// The names of every table (not view or index) in the schema, for a caller
// with several tables to ask about: one schema question answers them all.
DbResult<TableSet> table_names(Connection& connection);

// The column names of a table, from a statement selecting every column with
// LIMIT 0 that is prepared but never stepped.
DbResult<ColumnSet> table_columns(Connection& connection, TableName table);

// Whether the table has a column of that name: true only when the schema
// question answers exactly 1; every failure answers false.
bool has_column(Connection& connection, TableName table, std::string_view column);

}  // namespace meterly_adapter_common::sqlite
