#include "meterly_adapter_common/sqlite.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_common::sqlite {

namespace fs = std::filesystem;

namespace {

struct CloseDb {
    void operator()(sqlite3* db) const noexcept {
        if (db == nullptr) return;
        sqlite3_busy_handler(db, nullptr, nullptr);
        sqlite3_close(db);
    }
};

DbError error_of(sqlite3* db, int code) {
    const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    return DbError{code, message != nullptr ? std::string(message) : std::string()};
}

std::unexpected<DbError> layer_error(std::string_view text) {
    return std::unexpected(DbError::layer(std::string(text)));
}

// The first bytes of every SQLite database file.
constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// The real file behind `path` when its header says WAL mode (file format
// read and write versions both 2) and its write-ahead log does not exist, i.e.
// no process has it open for writing. SQLite keeps the log beside the real file,
// symbolic links resolved, so that is where it is looked for.
std::optional<fs::path> wal_database_without_log(const fs::path& path) {
    std::error_code ec;
    fs::path target = fs::canonical(path, ec);
    if (ec) return std::nullopt;

    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    unsigned char header[20];
    struct stat st {};
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do {
            got = ::pread(fd, header, sizeof header, 0);
        } while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof header)) return std::nullopt;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || header[18] != 2 || header[19] != 2) return std::nullopt;

    const std::string wal = target.native() + "-wal";
    struct stat wal_st {};
    if (::stat(wal.c_str(), &wal_st) == 0 || errno != ENOENT) return std::nullopt;
    return target;
}

// "file:<path>?immutable=1" with every byte of the path other than unreserved
// characters and "/" percent-encoded.
std::string immutable_uri(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path.native()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri.push_back(c);
        } else {
            const auto b = static_cast<unsigned char>(c);
            uri.push_back('%');
            uri.push_back(kHex[b >> 4]);
            uri.push_back(kHex[b & 0xF]);
        }
    }
    uri += "?immutable=1";
    return uri;
}

}  // namespace

std::string DbError::display() const {
    if (!code) return message;
    if (message.empty()) return "an SQLite error (code " + std::to_string(*code) + ")";
    return message + " (code " + std::to_string(*code) + ")";
}

// --- Connection ---------------------------------------------------------------

DbResult<Connection> Connection::open_read_only(const fs::path& path) {
    const std::string& native = path.native();
    if (native.find('\0') != std::string::npos || !meterly_core::utils::is_valid_utf8(native))
        return layer_error(kBadPath);

    OpenMode mode = OpenMode::read_only;
    std::string name = native;
    int flags = SQLITE_OPEN_READONLY;
    if (const auto target = wal_database_without_log(path)) {
        name = immutable_uri(*target);
        flags |= SQLITE_OPEN_URI;
        mode = OpenMode::immutable;
    }

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    std::shared_ptr<sqlite3> db(raw, CloseDb{});
    if (rc != SQLITE_OK) return std::unexpected(error_of(raw, rc));
    if (raw == nullptr) return std::unexpected(DbError{SQLITE_NOMEM, {}});
    return Connection(std::move(db), mode);
}

std::expected<Connection, OpenFailure> Connection::open_read_only(const fs::path& path,
                                                                  const ConnectionOptions& options) {
    auto connection = open_read_only(path);
    if (!connection) return std::unexpected(OpenFailure{OpenStep::open, std::move(connection.error())});
    if (options.busy_timeout) {
        const auto ms = std::clamp<std::chrono::milliseconds::rep>(options.busy_timeout->count(), 0, INT_MAX);
        if (auto set = connection->execute("PRAGMA busy_timeout = " + std::to_string(ms)); !set)
            return std::unexpected(OpenFailure{OpenStep::busy_timeout, std::move(set.error())});
    }
    if (options.query_only) {
        if (auto set = connection->execute("PRAGMA query_only = ON"); !set)
            return std::unexpected(OpenFailure{OpenStep::query_only, std::move(set.error())});
    }
    return std::move(*connection);
}

DbError Connection::last_error(int code) const { return error_of(db_.get(), code); }

DbResult<void> Connection::execute(std::string_view sql) {
    if (sql.find('\0') != std::string_view::npos) return layer_error(kBadString);
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    DbError error{rc, message != nullptr ? std::string(message) : std::string()};
    sqlite3_free(message);
    return std::unexpected(std::move(error));
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
    if (sql.find('\0') != std::string_view::npos || sql.size() > static_cast<std::size_t>(INT_MAX))
        return layer_error(kBadString);
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(last_error(rc));
    }
    // Text without any statement (only white space or comments) prepares to nothing.
    if (stmt == nullptr) return layer_error(kBadString);
    return Statement(db_, stmt);
}

// --- Statement ----------------------------------------------------------------

void Statement::Finalize::operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }

Statement::Statement(std::shared_ptr<sqlite3> db, sqlite3_stmt* stmt) : db_(std::move(db)), stmt_(stmt) {
    const int count = sqlite3_column_count(stmt);
    names_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        names_.emplace_back(name != nullptr ? name : "");
    }
}

DbError Statement::last_error(int code) const { return error_of(db_.get(), code); }

DbResult<void> Statement::check_index(int index) const {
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
    out.clear();
    if (auto ok = check_index(index); !ok) return ok;
    if (sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL) return layer_error(kNotText);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
    if (text == nullptr) {
        // An empty value may come back as no pointer; only a failed conversion is an error.
        if (sqlite3_errcode(db_.get()) == SQLITE_NOMEM) return layer_error(kNotText);
        return {};
    }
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

DbResult<std::int64_t> Statement::column_i64(int index) const {
    if (auto ok = check_index(index); !ok) return std::unexpected(std::move(ok.error()));
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), index));
}

DbResult<double> Statement::column_f64(int index) const {
    if (auto ok = check_index(index); !ok) return std::unexpected(std::move(ok.error()));
    return sqlite3_column_double(stmt_.get(), index);
}

DbResult<std::string> Statement::column_blob(int index) const {
    if (auto ok = check_index(index); !ok) return std::unexpected(std::move(ok.error()));
    const void* data = sqlite3_column_blob(stmt_.get(), index);
    const int size = sqlite3_column_bytes(stmt_.get(), index);
    if (data == nullptr || size <= 0) return std::string();
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// --- Derived readers and schema questions --------------------------------------

std::uint64_t read_u64(const Statement& statement, int index) {
    const auto value = statement.column_i64(index);
    if (!value || *value < 0) return 0;
    return static_cast<std::uint64_t>(*value);
}

std::optional<double> read_f64(const Statement& statement, int index) {
    const auto value = statement.column_f64(index);
    if (!value) return std::nullopt;
    if (std::isfinite(*value)) return *value;
    return static_cast<double>(statement.column_i64(index).value_or(0));
}

DbResult<bool> table_exists(Connection& connection, std::string_view name) {
    auto statement = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 LIMIT 1");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_text(1, name); !bound) return std::unexpected(std::move(bound.error()));
    const auto step = statement->step();
    if (!step) return std::unexpected(step.error());
    return *step == StepResult::row;
}

DbResult<ColumnSet> table_columns(Connection& connection, TableName table) {
    const auto statement = connection.prepare("SELECT * FROM \"" + std::string(table.view()) + "\" LIMIT 0");
    if (!statement) return std::unexpected(statement.error());
    return ColumnSet(statement->column_names().begin(), statement->column_names().end());
}

bool has_column(Connection& connection, TableName table, std::string_view column) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2");
    if (!statement || !statement->bind_text(1, table.view()) || !statement->bind_text(2, column)) return false;
    const auto step = statement->step();
    if (!step || *step != StepResult::row) return false;
    return statement->column_i64(0).value_or(0) == 1;
}

}  // namespace meterly_adapter_common::sqlite
