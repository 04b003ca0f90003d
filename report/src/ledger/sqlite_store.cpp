#include "sqlite_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "sqlite_ledger.hpp"

namespace vela_report::sqlite_store {

namespace {

// The columns of an event row after its id, as step 1 made them.
const std::string kEventColumns =
    " at_ms INTEGER NOT NULL,"
    " tool TEXT NOT NULL,"
    " model TEXT,"
    " session BLOB NOT NULL,"
    " input INTEGER NOT NULL,"
    " output INTEGER NOT NULL,"
    " cache_read INTEGER NOT NULL,"
    " cache_write INTEGER NOT NULL,"
    " reasoning INTEGER NOT NULL,"
    " cost_micros INTEGER,"
    " machine TEXT NOT NULL,"
    " first_seen_ms INTEGER NOT NULL,"
    " last_seen_ms INTEGER NOT NULL";

// Each step takes the schema from version i to i + 1, run in the transaction
// that sets the new version. A later version appends a step; none is changed.
const std::array<std::string, kLedgerSchemaVersion> kMigrations = {
    // 1: the events, keyed by id (the digests kept as 32 bytes, see Digest),
    // and the range of their times.
    "CREATE TABLE events ( id BLOB PRIMARY KEY NOT NULL," + kEventColumns +
        ") WITHOUT ROWID;"
        "CREATE TABLE time_range (first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL);",
    // 2: the events in the order they were added (row numbers), the id in a
    // unique index beside them. The reader prints each source in time order,
    // so a run recorded again meets the rows it added before one after the
    // other: a recording reads them in that order and seeks an id only where
    // the order breaks (see sqlite_recording.cpp). Events already held go in
    // the order of machine, tool and time, the nearest to the reader's.
    "CREATE TABLE events_in_order ( id BLOB NOT NULL," + kEventColumns +
        ");"
        "INSERT INTO events_in_order SELECT id, at_ms, tool, model, session, input, output, cache_read, cache_write,"
        " reasoning, cost_micros, machine, first_seen_ms, last_seen_ms FROM events ORDER BY machine, tool, at_ms, id;"
        "DROP TABLE events;"
        "ALTER TABLE events_in_order RENAME TO events;"
        "CREATE UNIQUE INDEX events_by_id ON events (id);",
};

// How long a recording waits for another one to finish with the ledger.
constexpr std::chrono::milliseconds kBusyTimeout{60'000};

// The value of each lowercase hex digit, -1 for any other byte: two lines of
// a run are unpacked per event, and branches per digit took 7% of a recording.
constexpr std::array<signed char, 256> kHexValue = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
    return values;
}();

std::unexpected<std::string> cannot_open(const std::string& path, int code) {
    return std::unexpected("cannot open the ledger " + path + ": " + sqlite3_errstr(code) +
                           " (use --no-ledger to report without the ledger)");
}

}  // namespace

int bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
    return sqlite3_bind_text(stmt, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
}

Digest::Digest(std::string_view text) : text_(text) {
    if (text.size() != 64) return;
    int invalid = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = kHexValue[static_cast<unsigned char>(text[2 * i])];
        const int low = kHexValue[static_cast<unsigned char>(text[2 * i + 1])];
        invalid |= high | low;  // negative when either is not a digit
        bytes_[i] = static_cast<unsigned char>(high * 16 + low);
    }
    packed_ = invalid >= 0;
}

int Digest::bind(sqlite3_stmt* stmt, int index) const {
    if (packed_) return sqlite3_bind_blob(stmt, index, bytes_.data(), 32, SQLITE_TRANSIENT);
    return bind_text(stmt, index, text_);
}

bool Digest::equals(sqlite3_stmt* stmt, int column) const {
    const int type = sqlite3_column_type(stmt, column);
    if (type != (packed_ ? SQLITE_BLOB : SQLITE_TEXT)) return false;
    const void* data = sqlite3_column_blob(stmt, column);
    const std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
    if (packed_) return size == 32 && std::memcmp(data, bytes_.data(), 32) == 0;
    return std::string_view(static_cast<const char*>(data), size) == text_;
}

std::string column_digest(sqlite3_stmt* stmt, int column) {
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    if (sqlite3_column_type(stmt, column) != SQLITE_BLOB) return std::string(reinterpret_cast<const char*>(data), size);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < size; ++i) {
        text.push_back(kHex[data[i] >> 4]);
        text.push_back(kHex[data[i] & 15]);
    }
    return text;
}

std::string column_text(sqlite3_stmt* stmt, int column) {
    const auto* data = sqlite3_column_text(stmt, column);
    return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data));
}

std::expected<std::unique_ptr<File>, std::string> File::open(const std::string& path) {
    std::unique_ptr<File> file(new File(path));
    struct stat st {};
    if (!path.empty() && path != ":memory:" && ::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        // Pending, in a directory that can take it.
        std::filesystem::path directory = std::filesystem::path(path).parent_path();
        if (directory.empty()) directory = ".";
        if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            ::access(directory.c_str(), W_OK | X_OK) != 0) {
            return cannot_open(path, SQLITE_CANTOPEN);
        }
        return file;
    }
    if (auto connected = file->connect(); !connected) return std::unexpected(connected.error());
    return file;
}

File::~File() { sqlite3_close(db_); }

std::expected<void, std::string> File::make() {
    if (db_ != nullptr) return {};
    const int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return connect();
}

std::expected<void, std::string> File::connect() {
    const int rc =
        sqlite3_open_v2(name_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return cannot_open(name_, rc);
    return set_up();
}

std::expected<void, std::string> File::set_up() {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(kBusyTimeout.count()));
    // Reading the version reads the header: a file that is not a database,
    // or is shorter than its header says, fails here before anything is written.
    auto version = user_version();
    if (!version) return std::unexpected(version.error());
    if (*version > kLedgerSchemaVersion) return newer(*version);
    if (*version < kLedgerSchemaVersion) {
        if (*version == 0) {
            // Tables without a version are another program's, unless another
            // report made the ledger between the two reads.
            auto tables = count("SELECT count(*) FROM sqlite_schema");
            if (!tables) return std::unexpected(tables.error());
            if (*tables != 0) {
                version = user_version();
                if (!version) return std::unexpected(version.error());
                if (*version == 0) return std::unexpected(name_ + " is not a usage ledger (it holds other tables)");
            } else if (auto wal = use_wal(); !wal) {
                return wal;
            }
        }
        if (auto migrated = migrate(); !migrated) return migrated;
    }
    // A recording's pages stay in memory until it commits: with SQLite's
    // 2 MiB default they spilled, and recording 56,000 events took 0.8 s of
    // CPU instead of 0.45 s.
    if (auto cache = exec("PRAGMA cache_size=-32768"); !cache) return cache;
    return exec("PRAGMA synchronous=NORMAL");
}

std::expected<void, std::string> File::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return failure();
    return {};
}

std::expected<void, std::string> File::prepare(std::string_view sql, Statement& stmt) {
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), stmt.out(), nullptr) != SQLITE_OK) {
        return failure();
    }
    return {};
}

std::unexpected<std::string> File::failure() const { return std::unexpected(name_ + ": " + sqlite3_errmsg(db_)); }

std::unexpected<std::string> File::newer(std::int64_t version) const {
    return std::unexpected(name_ + " was written by a newer vela_usage_report (ledger version " +
                           std::to_string(version) + ", this one knows up to " + std::to_string(kLedgerSchemaVersion) +
                           "); it is left as it is");
}

// The journal mode stays with the file: set once, outside a transaction,
// before the first tables. Two reports making the same new ledger both set
// it, and SQLite refuses one of them at once rather than let both wait for
// each other: that one tries again until the other is done.
std::expected<void, std::string> File::use_wal() {
    const auto give_up = std::chrono::steady_clock::now() + kBusyTimeout;
    while (true) {
        const int result = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (result == SQLITE_OK) return {};
        if ((result & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= give_up) return failure();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::expected<std::int64_t, std::string> File::count(const char* sql) {
    Statement stmt;
    if (auto ok = prepare(sql, stmt); !ok) return std::unexpected(ok.error());
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return failure();
    return sqlite3_column_int64(stmt.get(), 0);
}

std::expected<std::int64_t, std::string> File::user_version() {
    auto version = count("PRAGMA user_version");
    if (version) return version;
    const std::string why = sqlite3_errmsg(db_);
    if ((sqlite3_extended_errcode(db_) & 0xff) == SQLITE_CORRUPT) {
        return std::unexpected(name_ + " is damaged (" + why + "); it is left as it is");
    }
    return std::unexpected(name_ + " is not a usage ledger (" + why + ")");
}

// Another process may migrate at the same time: the version is read again
// once this one holds the write lock.
std::expected<void, std::string> File::migrate() {
    if (auto begun = exec("BEGIN IMMEDIATE"); !begun) return begun;
    auto done = [&]() -> std::expected<void, std::string> {
        auto version = user_version();
        if (!version) return std::unexpected(version.error());
        if (*version > kLedgerSchemaVersion) return newer(*version);
        for (auto step = *version; step < kLedgerSchemaVersion; ++step) {
            if (auto ok = exec(kMigrations[static_cast<std::size_t>(step)].c_str()); !ok) return ok;
        }
        const std::string set = "PRAGMA user_version=" + std::to_string(kLedgerSchemaVersion);
        if (auto ok = exec(set.c_str()); !ok) return ok;
        return exec("COMMIT");
    }();
    if (!done) exec("ROLLBACK");
    return done;
}

}  // namespace vela_report::sqlite_store
