#include "meterly_adapter_copilot/paths.hpp"

#include <algorithm>
#include <system_error>

#include "meterly_adapter_common/env_paths.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_core/home.hpp"

namespace meterly_adapter_copilot::paths {

namespace fs = std::filesystem;

void add_file(std::vector<CopilotSourceFile>& files, fs::path path, CopilotSourceKind kind) {
    const bool listed = std::any_of(files.begin(), files.end(), [&](const CopilotSourceFile& file) {
        return meterly_adapter_common::same_path(file.path, path);
    });
    if (!listed) files.push_back({std::move(path), kind});
}

meterly_core::Result<std::vector<CopilotSourceFile>> paths() {
    std::vector<CopilotSourceFile> files;
    std::optional<fs::path> base = meterly_adapter_common::env_single_path(kHomeVariable);
    if (!base) {
        if (auto home = meterly_core::home::home_dir()) base = *home / ".copilot";
    }
    if (base) {
        std::error_code ec;
        const fs::path otel = *base / "otel";
        if (fs::is_directory(otel, ec)) {
            std::vector<fs::path> found;
            meterly_adapter_common::collect_files_with_extension(otel, "jsonl", found);
            for (auto& path : found) add_file(files, std::move(path), CopilotSourceKind::Otel);
        }
        // Each session directory (not a link to one) holds its events.jsonl.
        fs::directory_iterator it(*base / "session-state", ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code entry_ec;
            if (!it->is_directory(entry_ec) || it->is_symlink(entry_ec)) continue;
            fs::path events = it->path() / "events.jsonl";
            if (fs::exists(events, entry_ec)) add_file(files, std::move(events), CopilotSourceKind::SessionState);
        }
    }
    if (auto exporter = meterly_adapter_common::env_single_path(kExporterFileVariable)) {
        std::error_code ec;
        if (fs::is_regular_file(*exporter, ec)) add_file(files, std::move(*exporter), CopilotSourceKind::Otel);
    }
    meterly_adapter_common::sort_by_path(files,
                                         [](const CopilotSourceFile& file) -> const fs::path& { return file.path; });
    return files;
}

}  // namespace meterly_adapter_copilot::paths
