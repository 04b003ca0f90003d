/*
 * Finds the OpenClaw roots and the files inside them. paths resolves the roots from OPENCLAW_DIR
 * or from the default home directories through data_roots. agent_databases and
 * collect_session_files look inside a root without following links and return their paths sorted.
 * The database search skips anything it cannot read, while the session walk stops at its first
 * error.
 */
#include "meterly_adapter_openclaw/paths.hpp"

#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_openclaw::paths {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

namespace {

// symlink_status treats a link to a directory as not a directory, and an error also gives false.
bool is_directory_no_follow(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// Recurses into real directories only. Links have neither a directory nor a regular-file status
// here, so they are skipped.
meterly_core::Result<void> collect_session_files_inner(const fs::path& directory, std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) return std::unexpected(meterly_core::CliError::from_io(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return std::unexpected(meterly_core::CliError::from_io(ec));
        if (fs::is_directory(status)) {
            if (auto walked = collect_session_files_inner(it->path(), out); !walked) return walked;
        } else if (fs::is_regular_file(status) && is_session_file_name(it->path().filename().native())) {
            out.push_back(it->path());
        }
    }
    // An error from increment ends the loop; it is reported here.
    if (ec) return std::unexpected(meterly_core::CliError::from_io(ec));
    return {};
}

}  // namespace

std::vector<fs::path> paths() {
    static constexpr common::DataRootsRule kRoots{
        .variable = kDirVariable,
        .list_rules = {common::NonUtf8Value::unset, common::EmptyValue::unset_when_blank},
        .defaults = {".openclaw", ".clawdbot", ".moltbot", ".moldbot"},
        .missing_home = common::MissingHome::no_roots,
        .identity = common::PathIdentity::components,
    };
    auto roots = common::data_roots(kRoots);
    // A failure to resolve the roots gives no roots.
    return roots ? std::move(*roots) : std::vector<fs::path>{};
}

bool is_session_file_name(std::string_view name) {
    if (!meterly_core::utils::is_valid_utf8(name)) return false;
    // Only the first ".jsonl" counts. "a.jsonl.reset.1" matches, while "a.jsonl.bak" and
    // "x.jsonlfoo.jsonl" do not.
    const std::size_t at = name.find(".jsonl");
    if (at == std::string_view::npos) return false;
    const std::string_view rest = name.substr(at);
    return rest == ".jsonl" || rest.starts_with(".jsonl.deleted.") || rest.starts_with(".jsonl.reset.");
}

std::vector<fs::path> agent_databases(const fs::path& root) {
    std::vector<fs::path> databases;
    const fs::path agents = root / "agents";
    if (!is_directory_no_follow(agents)) return databases;
    std::error_code ec;
    fs::directory_iterator it(agents, ec);
    if (ec) return databases;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        // Entries that are not real directories, or whose status cannot be read, are skipped.
        if (!fs::is_directory(it->symlink_status(type_ec)) || type_ec) continue;
        const fs::path agent = it->path() / "agent";
        if (!is_directory_no_follow(agent)) continue;
        fs::path file = agent / "openclaw-agent.sqlite";
        std::error_code file_ec;
        if (fs::is_regular_file(fs::symlink_status(file, file_ec)) && !file_ec) databases.push_back(std::move(file));
    }
    // Sorting fixes the order in which databases are read, and so the order of their entries.
    common::sort_paths(databases);
    return databases;
}

meterly_core::Result<std::vector<fs::path>> collect_session_files(const fs::path& root) {
    std::vector<fs::path> files;
    if (auto walked = collect_session_files_inner(root, files); !walked) return std::unexpected(walked.error());
    // The walk order follows the directory listing, so sorting makes the result stable.
    common::sort_paths(files);
    return files;
}

}  // namespace meterly_adapter_openclaw::paths
