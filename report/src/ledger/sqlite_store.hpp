#pragma once
// The pieces the SQLite ledger's queries and its recordings share: the file
// with its connection (opened, made, migrated), statements, and how an event's
// texts are kept. Internal to the SQLite store.

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vela_report::sqlite_store {

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }
    sqlite3_stmt** out() { return &stmt_; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// An empty view may have no data pointer, which SQLite would take for NULL.
int bind_text(sqlite3_stmt* stmt, int index, std::string_view text);

// An id or session as kept: the reader's digests (64 lowercase hex digits) as
// their 32 bytes, which halves the ledger; any other text as it is.
class Digest {
public:
    explicit Digest(std::string_view text);
    int bind(sqlite3_stmt* stmt, int index) const;
    // The column holds this id or session.
    bool equals(sqlite3_stmt* stmt, int column) const;
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
    std::array<unsigned char, 32> bytes_{};
    bool packed_ = false;
};

// A kept digest as its text again.
std::string column_digest(sqlite3_stmt* stmt, int column);
std::string column_text(sqlite3_stmt* stmt, int column);

// The columns an event line sets, in this order wherever a statement lists them.
inline constexpr std::string_view kLineColumns =
    "at_ms, tool, model, session, input, output, cache_read, cache_write, reasoning, cost_micros";
inline constexpr int kLineColumnCount = 10;

// The ledger's file and its connection. A path that does not exist yet is a
// pending file: nothing is made until make(), which its first recording calls
// as it commits, so that a run refused whole leaves nothing behind.
class File {
public:
    // "" is an unnamed temporary file, which lives as long as the object.
    static std::expected<std::unique_ptr<File>, std::string> open(const std::string& path);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // nullptr while the file is pending.
    sqlite3* db() const { return db_; }
    const std::string& name() const { return name_; }

    // Makes a pending file, readable and writable by its owner alone (SQLite
    // gives its -wal and -shm files the same mode), and opens it. Another
    // process may have made it meanwhile: that one is opened as it is.
    std::expected<void, std::string> make();

    std::expected<void, std::string> exec(const char* sql);
    std::expected<void, std::string> prepare(std::string_view sql, Statement& stmt);
    std::unexpected<std::string> failure() const;

private:
    explicit File(std::string name) : name_(std::move(name)) {}
    std::expected<void, std::string> connect();
    std::expected<void, std::string> set_up();
    std::expected<void, std::string> use_wal();
    std::expected<void, std::string> migrate();
    std::expected<std::int64_t, std::string> count(const char* sql);
    std::expected<std::int64_t, std::string> user_version();
    std::unexpected<std::string> newer(std::int64_t version) const;

    sqlite3* db_ = nullptr;
    std::string name_;
};

}  // namespace vela_report::sqlite_store
