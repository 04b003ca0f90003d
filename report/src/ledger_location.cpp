#include "ledger_location.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vela_report {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::expected<std::string, std::string> ledger_location(const std::optional<std::string>& given) {
    if (given) return *given;
    if (std::string set = variable("VELA_LEDGER"); !set.empty()) return set;
    std::filesystem::path data = variable("XDG_DATA_HOME");
    if (!data.is_absolute()) {
        const std::string home = variable("HOME");
        if (home.empty()) {
            return std::unexpected(std::string(
                "no place for the usage ledger: HOME is not set (set VELA_LEDGER, or use --ledger or --no-ledger)"));
        }
        data = std::filesystem::path(home) / ".local" / "share";
    }
    const std::filesystem::path directory = data / "vela";
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        return std::unexpected("cannot make the ledger's directory " + directory.string() + ": " + ec.message() +
                               " (use --no-ledger to report without the ledger)");
    }
    return (directory / "usage-ledger.db").string();
}

std::string this_machine() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return name;
}

}  // namespace vela_report
