/*
 * Wraps the SQLite C API in Connection and Statement objects that report failures as DbError
 * values through DbResult. Connection::open_read_only checks the path and lets open_unchanged
 * choose how to open the database without altering it, then applies the busy timeout and
 * query_only. Statements share ownership of the connection pointer, so the connection stays open
 * while any statement lives. Every column reader checks its index first. The free functions at the
 * end build on these to read clamped numbers and to ask which tables and columns exist.
 */
#include "meterly_adapter_common/sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "meterly_adapter_common/readonly_open.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_common::sqlite {

namespace fs = std::filesystem;

namespace {

std::unexpected<DbError> layer_error(std::string_view text) {
    return std::unexpected(DbError::layer(std::string(text)));
}

}  // namespace

DbError DbError::of(sqlite3* db, int code) {
    // A null connection gives an empty message.
    const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    return DbError{code, message != nullptr ? std::string(message) : std::string()};
}

std::string DbError::display() const {
    // An error with no SQLite code shows its message alone. With a code, for example 5 and
    // "database is locked", the result is "database is locked (code 5)".
    if (!code) return message;
    if (message.empty()) return "an SQLite error (code " + std::to_string(*code) + ")";
    return message + " (code " + std::to_string(*code) + ")";
}

// --- Connection ---------------------------------------------------------------

DbResult<Connection> Connection::open_read_only(const fs::path& path, const OpenOptions& options) {
    const std::string& native = path.native();
    // SQLite takes file names as NUL-terminated UTF-8, so an embedded NUL would silently shorten
    // the path.
    if (native.find('\0') != std::string::npos || !meterly_core::utils::is_valid_utf8(native))
        return layer_error(kBadPath);
    auto opened = open_unchanged(path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    Connection connection(std::move(opened->db), opened->mode);
    if (options.busy_timeout.count() > 0) {
        // sqlite3_busy_timeout takes an int, so longer waits are clamped to INT_MAX ms. A zero or
        // negative timeout installs no handler, so a locked database fails at once with
        // SQLITE_BUSY.
        const auto ms = std::min<std::chrono::milliseconds::rep>(options.busy_timeout.count(), INT_MAX);
        sqlite3_busy_timeout(connection.db_.get(), static_cast<int>(ms));
    }
    if (options.query_only) {
        // If query_only cannot be set, the connection is closed as the error returns.
        if (auto ok = connection.execute("PRAGMA query_only = ON"); !ok) return std::unexpected(std::move(ok.error()));
    }
    return connection;
}

DbError Connection::last_error(int code) const { return DbError::of(db_.get(), code); }

DbResult<void> Connection::execute(std::string_view sql) {
    // sqlite3_exec reads up to the first NUL and would drop the rest of the SQL; the copy below
    // supplies the terminator it needs.
    if (sql.find('\0') != std::string_view::npos) return layer_error(kBadString);
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    // SQLite allocates the message, so it is copied and then released with sqlite3_free.
    DbError error{rc, message != nullptr ? std::string(message) : std::string()};
    sqlite3_free(message);
    return std::unexpected(std::move(error));
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
    // SQLite stops at a NUL even when given a length, so text after it would be ignored. The
    // length must also fit the int parameter.
    if (sql.find('\0') != std::string_view::npos || sql.size() > static_cast<std::size_t>(INT_MAX))
        return layer_error(kBadString);
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // On failure stmt is normally null, and finalizing null does nothing.
        sqlite3_finalize(stmt);
        return std::unexpected(last_error(rc));
    }
    // Text without any statement (only white space or comments) prepares to nothing.
    if (stmt == nullptr) return layer_error(kBadString);
    // The statement holds a copy of the shared connection pointer, so the connection outlives it.
    return Statement(db_, stmt);
}

// --- Statement ----------------------------------------------------------------

void Statement::Finalize::operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }

Statement::Statement(std::shared_ptr<sqlite3> db, sqlite3_stmt* stmt) : db_(std::move(db)), stmt_(stmt) {
    // Names are copied once so that column_index can search them without calling SQLite. A null
    // name is stored as "".
    const int count = sqlite3_column_count(stmt);
    names_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        names_.emplace_back(name != nullptr ? name : "");
    }
}

DbError Statement::last_error(int code) const { return DbError::of(db_.get(), code); }

DbResult<void> Statement::check_index(int index) const {
    // Turns an out-of-range index into a DbError before it reaches SQLite's column functions.
    if (index < 0 || index >= column_count())
        return std::unexpected(DbError::layer("the index is out of range (" + std::to_string(index) + ")"));
    return {};
}

DbResult<void> Statement::bind_text(int position, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return layer_error(kBadString);
    const int rc =
        sqlite3_bind_text(stmt_.get(), position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return {};
}

DbResult<void> Statement::bind_i64(int position, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_.get(), position, static_cast<sqlite3_int64>(value));
    if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    return {};
}

DbResult<StepResult> Statement::step() {
    // Any other code, SQLITE_BUSY included, is returned as an error with the connection's message.
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return StepResult::row;
    if (rc == SQLITE_DONE) return StepResult::done;
    return std::unexpected(last_error(rc));
}

std::optional<int> Statement::column_index(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return static_cast<int>(i);
    }
    return std::nullopt;
}

DbResult<std::string> Statement::column_text(int index) const {
    std::string text;
    if (auto ok = column_text_into(index, text); !ok) return std::unexpected(std::move(ok.error()));
    return text;
}

DbResult<void> Statement::column_text_into(int index, std::string& out) const {
    // Clearing first leaves out empty on every error path.
    out.clear();
    if (auto ok = check_index(index); !ok) return ok;
    // NULL is refused rather than read as empty text; callers that accept NULL use the optional
    // readers.
    if (sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL) return layer_error(kNotText);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
    if (text == nullptr) {
        // An empty value may come back as no pointer; only a failed conversion is an error.
        if (sqlite3_errcode(db_.get()) == SQLITE_NOMEM) return layer_error(kNotText);
        return {};
    }
    // strlen stops at the first NUL, so a stored value containing NULs is cut short there.
    append_utf8_lossy(out, std::string_view(text, std::strlen(text)));
    return {};
}

DbResult<std::optional<std::string>> Statement::column_optional_text(int index) const {
    if (auto ok = check_index(index); !ok) return std::unexpected(std::move(ok.error()));
    if (sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL) return std::optional<std::string>();
    auto text = column_text(index);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

DbResult<void> Statement::column_optional_text_into(int index, std::optional<std::string>& out) const {
    if (auto ok = check_index(index); !ok) {
        out.reset();
        return ok;
    }
    if (sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL) {
        out.reset();
        return {};
    }
    // An existing string is reused so its buffer survives from row to row; on failure out is reset
    // rather than left half set.
    if (!out) out.emplace();
    auto ok = column_text_into(index, *out);
    if (!ok) out.reset();
    return ok;
}

DbResult<std::int64_t> Statement::column_i64(int index) const {
    if (auto ok = check_index(index); !ok) return std::unexpected(std::move(ok.error()));
    // SQLite converts other types here: NULL reads as 0 and text is parsed as a number.
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), index));
}

DbResult<double> Statement::column_f64(int index) const {
    if (auto ok = check_index(index); !ok) return std::unexpected(std::move(ok.error()));
    return sqlite3_column_double(stmt_.get(), index);
}

DbResult<std::string_view> Statement::column_blob(int index) const {
    if (auto ok = check_index(index); !ok) return std::unexpected(std::move(ok.error()));
    const void* data = sqlite3_column_blob(stmt_.get(), index);
    const int size = sqlite3_column_bytes(stmt_.get(), index);
    // NULL and a zero-length blob both give an empty view. The view points into SQLite's memory
    // and stays valid only until the next step or reset.
    if (data == nullptr || size <= 0) return std::string_view();
    return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// --- Derived readers and schema questions --------------------------------------

std::uint64_t read_u64(const Statement& statement, int index) {
    const auto value = statement.column_i64(index);
    // A failed read or a negative value gives 0 instead of wrapping; -1 would otherwise become
    // 18446744073709551615.
    if (!value || *value < 0) return 0;
    return static_cast<std::uint64_t>(*value);
}

std::optional<double> read_f64(const Statement& statement, int index) {
    const auto value = statement.column_f64(index);
    if (!value) return std::nullopt;
    // NaN or infinity is replaced by the column read as an integer, or by 0 if that read fails.
    if (std::isfinite(*value)) return *value;
    return static_cast<double>(statement.column_i64(index).value_or(0));
}

DbResult<bool> table_exists(Connection& connection, std::string_view name) {
    auto statement = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 LIMIT 1");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_text(1, name); !bound) return std::unexpected(std::move(bound.error()));
    const auto step = statement->step();
    // The query stops at one row, so row means the table exists and done means it does not.
    if (!step) return std::unexpected(step.error());
    return *step == StepResult::row;
}

DbResult<TableSet> table_names(Connection& connection) {
    auto statement = connection.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!statement) return std::unexpected(std::move(statement.error()));
    TableSet names;
    std::string name;
    while (true) {
        const auto step = statement->step();
        if (!step) return std::unexpected(step.error());
        if (*step == StepResult::done) return names;
        // A row whose name cannot be read as text is skipped rather than failing the whole
        // listing.
        if (statement->column_text_into(0, name)) names.insert(name);
    }
}

DbResult<ColumnSet> table_columns(Connection& connection, TableName table) {
    // LIMIT 0 returns no rows, but the prepared statement still reports the result's column names.
    const auto statement = connection.prepare("SELECT * FROM \"" + std::string(table.view()) + "\" LIMIT 0");
    if (!statement) return std::unexpected(statement.error());
    return ColumnSet(statement->column_names().begin(), statement->column_names().end());
}

bool has_column(Connection& connection, TableName table, std::string_view column) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2");
    // Any failure to prepare, bind or step reports the column as absent.
    if (!statement || !statement->bind_text(1, table.view()) || !statement->bind_text(2, column)) return false;
    const auto step = statement->step();
    if (!step || *step != StepResult::row) return false;
    return statement->column_i64(0).value_or(0) == 1;
}

}  // namespace meterly_adapter_common::sqlite
