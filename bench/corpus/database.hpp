#pragma once
// Agent databases built in memory, and the agents' own table definitions.

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "fixture_schemas.hpp"

namespace vela_bench::corpus {

// ---------------------------------------------------------------------------
// Agent databases: built in memory with the agent's own tables and handed to the
// sink as the bytes of the database file. Long text lives in the tables the
// reader does not query, as it does in the agents' own databases.

// Bytes bound as a BLOB rather than as text.
struct Blob {
    std::string_view bytes;
};

class MemoryDatabase {
public:
    // The tables of `schemas`, in order, each the SQL text of one schema file.
    explicit MemoryDatabase(std::initializer_list<std::string_view> schemas) {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("cannot open a memory database");
        exec("PRAGMA page_size = 4096;");
        for (const std::string_view schema : schemas) exec(std::string(schema).c_str());
        exec("BEGIN;");
    }
    ~MemoryDatabase() {
        for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    MemoryDatabase(const MemoryDatabase&) = delete;
    MemoryDatabase& operator=(const MemoryDatabase&) = delete;

    // A statement kept for the life of the database.
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
        statements_.push_back(statement);
        return statement;
    }

    // Runs `statement` once with the values bound in order: integers, reals,
    // texts, blobs, or nullptr for NULL.
    template <class... Values>
    void insert(sqlite3_stmt* statement, const Values&... values) {
        int position = 0;
        (bind(statement, ++position, values), ...);
        if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_reset(statement);
    }

    std::uint64_t size() {
        sqlite3_int64 pages = 0;
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db_, "PRAGMA page_count", -1, &count, nullptr);
        if (sqlite3_step(count) == SQLITE_ROW) pages = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        return static_cast<std::uint64_t>(pages) * 4096;
    }

    // The file's bytes, every row committed.
    std::string bytes() {
        exec("COMMIT;");
        sqlite3_int64 size = 0;
        unsigned char* data = sqlite3_serialize(db_, "main", &size, 0);
        if (data == nullptr) throw std::runtime_error("cannot serialize a memory database");
        std::string out(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
        sqlite3_free(data);
        return out;
    }

private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    static void bind(sqlite3_stmt* statement, int position, std::int64_t value) {
        sqlite3_bind_int64(statement, position, value);
    }
    static void bind(sqlite3_stmt* statement, int position, const char* text) {
        bind(statement, position, std::string_view(text));
    }
    static void bind(sqlite3_stmt* statement, int position, std::uint64_t value) {
        sqlite3_bind_int64(statement, position, static_cast<sqlite3_int64>(value));
    }
    static void bind(sqlite3_stmt* statement, int position, std::string_view text) {
        sqlite3_bind_text(statement, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    static void bind(sqlite3_stmt* statement, int position, std::nullptr_t) { sqlite3_bind_null(statement, position); }
    static void bind(sqlite3_stmt* statement, int position, const Blob& blob) {
        sqlite3_bind_blob(statement, position, blob.bytes.data(), static_cast<int>(blob.bytes.size()),
                          SQLITE_TRANSIENT);
    }
    static void bind(sqlite3_stmt* statement, int position, double value) {
        sqlite3_bind_double(statement, position, value);
    }

    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
};

// Calls add_session() until the database holds about `budget` bytes, then hands
// its bytes to the sink under `relative`.
template <class AddSession>
Totals fill_database(MemoryDatabase& db, std::uint64_t budget, const fs::path& relative, const FileSink& sink,
                     AddSession&& add_session) {
    Totals totals;
    while (db.size() < budget) add_session(totals);
    const std::string bytes = db.bytes();
    sink(relative, bytes);
    totals.files = 1;
    totals.bytes = bytes.size();
    return totals;
}

}  // namespace vela_bench::corpus
