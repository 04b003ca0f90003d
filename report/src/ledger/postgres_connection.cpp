/*
 * Wraps one libpq connection for the PostgreSQL ledger: opening it from a URL, running statements
 * with parameters, streaming COPY data and reading result columns. Every error goes through
 * Connection::error. That function prefixes the URL with its password masked and replaces each
 * password text found at open, as written and percent-decoded, wherever it appears in libpq's
 * message. Params holds a statement's values as text for PQexecParams. CopyRows builds the COPY
 * text that copy_put sends, and between copy_begin and copy_end or copy_abort no other statement
 * may run.
 */
#include "postgres_connection.hpp"

#include <algorithm>
#include <charconv>

namespace vela_report::ledger {

namespace {

constexpr std::string_view kMask = "***";

// Where the user part of a URL ends, read as libpq reads it: the first '@'
// before any '/' ends "user[:password]"; npos when there is none.
struct UrlParts {
    std::size_t authority = std::string_view::npos;  // after "://"
    std::size_t user_end = std::string_view::npos;   // the '@'
    std::size_t rest = std::string_view::npos;       // the host on
};

UrlParts url_parts(std::string_view url) {
    UrlParts parts;
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return parts;
    parts.authority = parts.rest = scheme + 3;
    const std::size_t stop = url.find_first_of("@/", parts.authority);
    if (stop != std::string_view::npos && url[stop] == '@') {
        parts.user_end = stop;
        parts.rest = stop + 1;
    }
    return parts;
}

// An '@' in the host or path means a user part libpq would not see as one (a
// password holding an unencoded '/'): libpq could then echo a piece of it.
bool user_part_unencoded(std::string_view url) {
    const UrlParts parts = url_parts(url);
    if (parts.rest == std::string_view::npos) return false;
    const std::string_view rest = url.substr(parts.rest);
    return rest.substr(0, rest.find('?')).find('@') != std::string_view::npos;
}

// The password texts of a URL as written: in the user part and in `password=`
// parameters.
std::vector<std::pair<std::size_t, std::size_t>> password_spans(std::string_view url) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const UrlParts parts = url_parts(url);
    if (parts.rest == std::string_view::npos) return spans;
    if (parts.user_end != std::string_view::npos) {
        // The colon is searched for from the authority on, so a user without a password, or a
        // colon that only comes after the '@' (a port), gives no span.
        const std::size_t colon = url.find(':', parts.authority);
        if (colon < parts.user_end) spans.emplace_back(colon + 1, parts.user_end);
    }
    const std::size_t query = url.find('?', parts.rest);
    if (query == std::string_view::npos) return spans;
    // Walks the parameters from '?' to each '&'. "?sslmode=require&password=x" marks only the "x".
    for (std::size_t pos = query; pos < url.size();) {
        const std::size_t name = pos + 1;
        std::size_t end = url.find('&', name);
        if (end == std::string_view::npos) end = url.size();
        constexpr std::string_view kKey = "password=";
        if (url.substr(name, end - name).starts_with(kKey)) spans.emplace_back(name + kKey.size(), end);
        pos = end;
    }
    return spans;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void replace_all(std::string& text, std::string_view secret) {
    if (secret.empty()) return;
    // The search resumes after the mask just inserted, so each occurrence of the secret is masked
    // and the "***" itself is never searched again.
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size())) {
        text.replace(at, secret.size(), kMask);
    }
}

// libpq's message on one line: its lines joined by "; ", without the trailing newline.
std::string one_line(const char* message) {
    std::string out;
    bool pending = false;
    // "could not connect\n\tIs the server running?\n" becomes "could not connect; Is the server
    // running?". A newline marks a separator as pending and the indent after it is dropped; a
    // trailing newline, or one before any text, adds nothing.
    for (const char* p = message; p != nullptr && *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r') {
            pending = !out.empty();
        } else if (pending && (*p == ' ' || *p == '\t')) {
            continue;  // the indent of a continued line
        } else {
            if (pending) out += "; ";
            pending = false;
            out += *p == '\t' ? ' ' : *p;
        }
    }
    return out;
}

void ignore_notice(void*, const char*) {}

}  // namespace

std::string mask_password(std::string_view url) {
    if (user_part_unencoded(url)) {
        // Everything up to the last '@' before the query may be the password.
        const std::size_t authority = url_parts(url).authority;
        const std::size_t at = url.substr(0, url.find('?', authority)).rfind('@');
        return std::string(url.substr(0, authority)) + std::string(kMask) + std::string(url.substr(at));
    }
    std::string out(url);
    const auto spans = password_spans(url);
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) out.replace(it->first, it->second - it->first, kMask);
    return out;
}

Params& Params::text(std::string_view value) {
    values_.emplace_back(std::string(value));
    return *this;
}

Params& Params::integer(std::int64_t value) {
    values_.emplace_back(std::to_string(value));
    return *this;
}

Params& Params::null() {
    values_.emplace_back(std::nullopt);
    return *this;
}

std::vector<const char*> Params::pointers() const {
    std::vector<const char*> out;
    // The pointers point into values_, so they stay valid only while this Params lives unchanged.
    // A nullopt value becomes a null pointer, which PQexecParams takes as SQL NULL.
    for (const auto& value : values_) out.push_back(value ? value->c_str() : nullptr);
    return out;
}

std::expected<Connection, std::string> Connection::open(std::string_view url) {
    if (user_part_unencoded(url)) {
        return std::unexpected("ledger " + mask_password(url) +
                               ": the user and password in the URL must be percent-encoded ('/' as %2F, '@' as %40)");
    }
    // The PGconn is owned from here on, so PQfinish runs on every return below, including returns
    // after a failed connection.
    Connection connection(std::unique_ptr<PGconn, Finish>(PQconnectdb(std::string(url).c_str())), mask_password(url));
    // Secrets to keep out of any message: the password as written and as meant.
    for (const auto& [begin, end] : password_spans(url)) {
        connection.secrets_.emplace_back(url.substr(begin, end - begin));
        // libpq uses the password decoded, so both forms are kept: for example, "p%40ss" is also
        // kept as "p@ss".
        connection.secrets_.push_back(percent_decoded(url.substr(begin, end - begin)));
    }
    if (!connection.conn_) return std::unexpected("ledger " + connection.masked_url_ + ": out of memory");
    if (PQstatus(connection.conn_.get()) != CONNECTION_OK) {
        return std::unexpected(connection.error("cannot connect"));
    }
    // Notices ("relation already exists, skipping") are not for the user.
    PQsetNoticeProcessor(connection.conn_.get(), ignore_notice, nullptr);
    return connection;
}

std::string Connection::error(std::string_view what) const {
    std::string text = "ledger " + masked_url_ + ": " + std::string(what);
    const std::string detail = conn_ ? one_line(PQerrorMessage(conn_.get())) : std::string();
    if (!detail.empty()) text += " (" + detail + ")";
    // Masking runs after libpq's detail is appended, so a password echoed there becomes "***" too.
    for (const std::string& secret : secrets_) replace_all(text, secret);
    return text;
}

std::expected<Result, std::string> Connection::exec(const char* sql, const Params& params) {
    // Without values, the text may hold several statements (the schema's).
    const auto values = params.pointers();
    // With null types, lengths and formats, the server infers each parameter's type from the SQL
    // text and the values go as text. The final 0 asks for results in text.
    Result result(params.size() == 0
                      ? PQexec(conn_.get(), sql)
                      : PQexecParams(conn_.get(), sql, params.size(), nullptr, values.data(), nullptr, nullptr, 0));
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        return std::unexpected(
            error(PQstatus(conn_.get()) == CONNECTION_OK ? "a statement failed" : "the connection was lost"));
    }
    return result;
}

std::expected<void, std::string> Connection::copy_begin(const char* sql) {
    Result start(PQexec(conn_.get(), sql));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) return std::unexpected(error("cannot copy"));
    return {};
}

std::expected<void, std::string> Connection::copy_put(std::string_view data) {
    // libpq takes at most INT_MAX bytes at a time.
    constexpr std::size_t kChunk = 1 << 20;
    // Example: 2.5 MiB goes in three calls of 1 MiB, 1 MiB and 0.5 MiB; empty data sends nothing.
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, data.size() - at);
        if (PQputCopyData(conn_.get(), data.data() + at, static_cast<int>(n)) != 1) {
            return std::unexpected(error("the connection was lost"));
        }
    }
    return {};
}

std::expected<void, std::string> Connection::copy_end() {
    if (PQputCopyEnd(conn_.get(), nullptr) != 1) return std::unexpected(error("the connection was lost"));
    // The COPY's own result comes first. The loop then reads every remaining result up to the null
    // that ends them, which libpq needs before the connection takes another statement.
    Result end(PQgetResult(conn_.get()));
    const bool done = end && PQresultStatus(end.get()) == PGRES_COMMAND_OK;
    while (Result more{PQgetResult(conn_.get())}) {
    }
    if (!done) {
        return std::unexpected(
            error(PQstatus(conn_.get()) == CONNECTION_OK ? "cannot copy" : "the connection was lost"));
    }
    return {};
}

void Connection::copy_abort() {
    // Ending the COPY with an error message makes the server fail it, and with it the transaction.
    // The results are then drained as in copy_end; if the end cannot be sent, nothing is read.
    if (PQputCopyEnd(conn_.get(), "the run was not recorded") == 1) {
        while (Result more{PQgetResult(conn_.get())}) {
        }
    }
}

std::int64_t get_int(const PGresult* result, int row, int column) {
    return get_optional_int(result, row, column).value_or(0);
}

std::optional<std::int64_t> get_optional_int(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column)) return std::nullopt;
    const char* text = PQgetvalue(result, row, column);
    std::int64_t value = 0;
    std::from_chars(text, text + PQgetlength(result, row, column), value);
    return value;
}

std::string_view get_text(const PGresult* result, int row, int column) {
    // The view points into the result's memory and lives only as long as the PGresult.
    return {PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column))};
}

void CopyRows::separate() {
    // A tab goes before every column of a row except the first, and end_row resets this:
    // integer(1).text("x").end_row() gives "1\tx\n".
    if (row_open_) data_ += '\t';
    row_open_ = true;
}

CopyRows& CopyRows::text(std::string_view value) {
    separate();
    for (const char c : value) {
        switch (c) {
            // Backslashes are doubled, so a text "\N" goes as "\\N" and COPY reads it as two
            // characters, not NULL. Tabs, newlines and returns become escapes so they cannot split
            // columns or rows.
            case '\\':
                data_ += "\\\\";
                break;
            case '\t':
                data_ += "\\t";
                break;
            case '\n':
                data_ += "\\n";
                break;
            case '\r':
                data_ += "\\r";
                break;
            default:
                data_ += c;
        }
    }
    return *this;
}

CopyRows& CopyRows::integer(std::int64_t value) {
    separate();
    data_ += std::to_string(value);
    return *this;
}

CopyRows& CopyRows::null() {
    separate();
    data_ += "\\N";
    return *this;
}

void CopyRows::end_row() {
    data_ += '\n';
    row_open_ = false;
}

}  // namespace vela_report::ledger
