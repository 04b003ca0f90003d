#pragma once
// How every agent database is read: opened read-only, one query chosen from
// what the connection holds, each row of its result turned into at most one
// item. A database that does not open, a query that is not chosen or does not
// prepare, and a failed step cost only the rows not read yet: the items read
// so far are kept.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "meterly_adapter_common/sqlite.hpp"

namespace meterly_adapter_common::sqlite {

// choose_query(Connection&) gives the SQL text to run (anything convertible to
// std::string_view, or an optional of it where none reads nothing);
// read_row(const Statement&) gives a std::optional<T> for each row.
template <class T, class ChooseQuery, class ReadRow>
std::vector<T> read_rows(const std::filesystem::path& database, const OpenOptions& options, ChooseQuery&& choose_query,
                         ReadRow&& read_row) {
    std::vector<T> items;
    auto connection = Connection::open_read_only(database, options);
    if (!connection) return items;
    const auto query = choose_query(*connection);
    std::string_view sql;
    if constexpr (std::is_convertible_v<decltype(query), std::string_view>) {
        sql = query;
    } else {
        if (!query) return items;
        sql = *query;
    }
    auto statement = connection->prepare(sql);
    if (!statement) return items;
    (void)statement->for_each_row([&] {
        if (auto item = read_row(std::as_const(*statement))) items.push_back(std::move(*item));
    });
    return items;
}

// The same with one fixed query and the default open options.
template <class T, class ReadRow>
std::vector<T> read_rows(const std::filesystem::path& database, std::string_view query, ReadRow&& read_row) {
    return read_rows<T>(
        database, OpenOptions{}, [query](Connection&) { return query; }, std::forward<ReadRow>(read_row));
}

// One query on a connection already open, for a database read with several
// queries: the items of its rows appended to `items`, as above.
template <class T, class ReadRow>
void append_rows(Connection& connection, std::string_view query, ReadRow&& read_row, std::vector<T>& items) {
    auto statement = connection.prepare(query);
    if (!statement) return;
    (void)statement->for_each_row([&] {
        if (auto item = read_row(std::as_const(*statement))) items.push_back(std::move(*item));
    });
}

// Where a read that gives up at the first failure stopped.
enum class FailedStep { prepare, step };

// For a reader that gives up a whole database at its first failure: every row
// of one query on an open connection, or that failure. read_row(const
// Statement&) reads one row and gives a std::expected<void, E>; the row's
// values stay valid only during that call. on_failure(FailedStep, const
// DbError&) gives the E of a query that does not prepare or a failed step.
template <class E, class ReadRow, class OnFailure>
std::expected<void, E> read_every_row(Connection& connection, std::string_view query, ReadRow&& read_row,
                                      OnFailure&& on_failure) {
    auto statement = connection.prepare(query);
    if (!statement) return std::unexpected(on_failure(FailedStep::prepare, statement.error()));
    while (true) {
        const auto stepped = statement->step();
        if (!stepped) return std::unexpected(on_failure(FailedStep::step, stepped.error()));
        if (*stepped == StepResult::done) return {};
        auto read = read_row(std::as_const(*statement));
        if (!read) return std::unexpected(std::move(read.error()));
    }
}

}  // namespace meterly_adapter_common::sqlite
