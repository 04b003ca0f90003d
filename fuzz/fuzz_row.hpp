// Fuzz inputs cut into fields, and one database row made of them for row
// conversions that read a sqlite::Statement.
//
// An input is split on its first `count - 1` newlines; the last field takes the
// rest (newlines included), and fields the input does not reach are missing.
//
// A row field's first byte says how the column holds the rest: 'n' NULL, 'i'
// SQLite's integer of the text, 'r' its real, 'b' the bytes as a blob; 't' (or
// any other byte) the bytes as text, invalid UTF-8 and NUL bytes kept. An empty
// field is empty text and a missing one NULL. So a row reads, one line a column:
//
//   tsess-1
//   i1736000000
//   n

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_file.hpp"
#include "meterly_adapter_common/sqlite.hpp"

namespace vela_fuzz {

inline std::vector<std::string_view> split_fields(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < count) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) break;
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (count > 0) fields.push_back(rest);
    return fields;
}

// The field, or `fallback` when the input does not reach it.
inline std::string_view field_or(const std::vector<std::string_view>& fields, std::size_t index,
                                 std::string_view fallback = {}) {
    return index < fields.size() ? fields[index] : fallback;
}

// One row of `columns` columns over an empty database file opened through the
// reader's own read-only access layer; SELECT needs no table.
class FuzzRow {
public:
    explicit FuzzRow(int columns) : columns_(columns), file_("row.db") {
        file_.write(nullptr, 0);
        auto connection = meterly_adapter_common::sqlite::Connection::open_read_only(file_.path());
        if (!connection) std::abort();
        connection_.emplace(std::move(*connection));
        sql_ = "SELECT ";
        for (int column = 0; column < columns; ++column) {
            const std::string kind = "?" + std::to_string(2 * column + 1);
            const std::string value = "?" + std::to_string(2 * column + 2);
            if (column > 0) sql_ += ", ";
            sql_ += "CASE " + kind + " WHEN 1 THEN NULL WHEN 2 THEN CAST(" + value + " AS INTEGER) WHEN 3 THEN CAST(" +
                    value + " AS REAL) WHEN 4 THEN CAST(" + value + " AS BLOB) ELSE " + value + " END";
        }
    }

    // The statement standing on the row the input makes. A bound statement
    // cannot be bound again, so each input prepares its own.
    const meterly_adapter_common::sqlite::Statement& row(const std::uint8_t* data, std::size_t size) {
        auto prepared = connection_->prepare(sql_);
        if (!prepared) std::abort();
        statement_.emplace(std::move(*prepared));
        const auto fields = split_fields(data, size, static_cast<std::size_t>(columns_));
        for (int column = 0; column < columns_; ++column) {
            const auto index = static_cast<std::size_t>(column);
            std::int64_t kind = 1;
            std::string_view value;
            if (index < fields.size()) {
                value = fields[index];
                kind = 0;
                if (!value.empty()) {
                    kind = kind_of(value.front());
                    value.remove_prefix(1);
                }
            }
            if (!statement_->bind_i64(2 * column + 1, kind) || !statement_->bind_text(2 * column + 2, value))
                std::abort();
        }
        const auto step = statement_->step();
        if (!step || *step != meterly_adapter_common::sqlite::StepResult::row) std::abort();
        return *statement_;
    }

private:
    static std::int64_t kind_of(char c) {
        switch (c) {
            case 'n':
                return 1;
            case 'i':
                return 2;
            case 'r':
                return 3;
            case 'b':
                return 4;
            default:
                return 0;
        }
    }

    int columns_;
    FuzzFile file_;
    std::optional<meterly_adapter_common::sqlite::Connection> connection_;
    std::optional<meterly_adapter_common::sqlite::Statement> statement_;
    std::string sql_;
};

}  // namespace vela_fuzz
