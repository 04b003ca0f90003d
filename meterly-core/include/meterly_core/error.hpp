#pragma once
// The error of a failed load: one human-readable message, never shown by the reader.

#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace meterly_core {

struct CliError {
    std::string message;

    CliError() = default;
    explicit CliError(std::string msg) : message(std::move(msg)) {}

    // An operating-system error converts to its own display text, nothing added.
    static CliError from_io(const std::error_code& ec) { return CliError(ec.message()); }

    const std::string& display() const noexcept { return message; }
    bool operator==(const CliError&) const = default;
};

template <class T>
using Result = std::expected<T, CliError>;

inline std::unexpected<CliError> fail(std::string message) {
    return std::unexpected<CliError>(CliError(std::move(message)));
}

}  // namespace meterly_core
