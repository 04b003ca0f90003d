/*
 * Finds the path of the usage ledger and the host name that runs are recorded under.
 * ledger_location tries an explicit path first, then VELA_LEDGER, then the XDG data directory,
 * then HOME. Only in the last two cases does it call make_private_directories to create the vela
 * directory before returning the file path.
 */
#include "ledger_location.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace vela_report {

namespace {

// An unset variable and an empty one both give the empty string, so callers need only test
// empty().
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Makes `directory` and any missing parent, each readable by its owner alone
// (as the XDG base-directory rules ask); directories that exist stay as they are.
void make_private_directories(const std::filesystem::path& directory, std::error_code& ec) {
    // Recursion stops at an existing directory or at the root, whose parent_path() is itself.
    // Parents are therefore made from the top down, and each mkdir makes one level.
    if (std::filesystem::is_directory(directory, ec) || directory == directory.parent_path()) return;
    make_private_directories(directory.parent_path(), ec);
    if (ec) return;
    // EEXIST is not an error: another process may have made the path between the check and mkdir.
    // The is_directory test that follows then tells a directory from a file of that name.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        ec = std::error_code(errno, std::generic_category());
    } else if (!std::filesystem::is_directory(directory, ec) && !ec) {
        ec = std::make_error_code(std::errc::not_a_directory);
    }
}

}  // namespace

std::expected<std::string, std::string> ledger_location(const std::optional<std::string>& given) {
    // An explicit path wins over the environment, and an empty VELA_LEDGER counts as unset.
    if (given) return *given;
    if (std::string set = variable("VELA_LEDGER"); !set.empty()) return set;
    std::filesystem::path data = variable("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored. For example, with it unset and HOME=/home/u,
    // the result is /home/u/.local/share/vela/usage-ledger.db.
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
    make_private_directories(directory, ec);
    if (ec) {
        return std::unexpected("cannot make the ledger's directory " + directory.string() + ": " + ec.message() +
                               " (use --no-ledger to report without the ledger)");
    }
    return (directory / "usage-ledger.db").string();
}

std::string this_machine() {
    char name[256] = {};
    // One byte is held back, so the zero-filled buffer stays terminated even when gethostname
    // truncates the name. An empty name also gives "unknown".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return name;
}

}  // namespace vela_report
