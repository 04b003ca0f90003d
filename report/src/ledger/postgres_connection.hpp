#pragma once
// One libpq connection to a shared ledger, opened from a postgresql:// URL as
// given (so sslmode and every other libpq option, PGPASSFILE and PGSERVICE work
// as they do for psql). Statements take their values only as parameters, never
// spliced into the SQL text. Every error is one line that names the ledger by
// its URL with the password masked; libpq's own messages never hold it.

#include <libpq-fe.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_report::ledger {

// The URL with the password (in the user part or a `password` parameter)
// replaced by "***".
std::string mask_password(std::string_view url);

// A statement's values, as text; nullopt is SQL NULL.
class Params {
public:
    Params& text(std::string_view value);
    Params& integer(std::int64_t value);
    Params& null();
    int size() const { return static_cast<int>(values_.size()); }
    std::vector<const char*> pointers() const;

private:
    std::vector<std::optional<std::string>> values_;
};

struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

class Connection {
public:
    static std::expected<Connection, std::string> open(std::string_view url);

    // Runs one statement (or, without params, a fixed text of several); a result
    // that is neither rows nor done is an error.
    std::expected<Result, std::string> exec(const char* sql, const Params& params = {});
    // COPY ... FROM STDIN, its data (COPY's text format) sent in pieces as it
    // is made: copy_begin, any number of copy_put, then copy_end. Until the
    // end, no other statement may run on the connection; copy_abort ends it
    // with an error instead, which fails the transaction.
    std::expected<void, std::string> copy_begin(const char* sql);
    std::expected<void, std::string> copy_put(std::string_view data);
    std::expected<void, std::string> copy_end();
    void copy_abort();

    // Error text: "ledger <masked url>: <what> (<libpq's message, one line>)".
    std::string error(std::string_view what) const;
    const std::string& masked_url() const { return masked_url_; }

private:
    struct Finish {
        void operator()(PGconn* conn) const { PQfinish(conn); }
    };
    Connection(std::unique_ptr<PGconn, Finish> conn, std::string masked_url)
        : conn_(std::move(conn)), masked_url_(std::move(masked_url)) {}

    std::unique_ptr<PGconn, Finish> conn_;
    std::string masked_url_;
    std::vector<std::string> secrets_;  // masked in every error, should libpq echo one
};

// A column of a result row as a number (0 when NULL) or as text.
std::int64_t get_int(const PGresult* result, int row, int column);
std::optional<std::int64_t> get_optional_int(const PGresult* result, int row, int column);
std::string_view get_text(const PGresult* result, int row, int column);

// COPY's text format: one row per line, tab between columns, \N for NULL.
class CopyRows {
public:
    CopyRows& text(std::string_view value);
    CopyRows& integer(std::int64_t value);
    CopyRows& null();
    void end_row();
    const std::string& data() const { return data_; }
    void clear() { data_.clear(); }

private:
    void separate();
    std::string data_;
    bool row_open_ = false;
};

}  // namespace vela_report::ledger
