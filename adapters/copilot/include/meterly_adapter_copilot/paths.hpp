#pragma once
// Where the GitHub Copilot command-line agent keeps its telemetry exports and
// its per-session event logs.

#include <filesystem>
#include <vector>

#include "meterly_core/error.hpp"

namespace meterly_adapter_copilot::paths {

// The agent's base directory, replacing ~/.copilot when set and not blank.
inline constexpr const char* kHomeVariable = "COPILOT_HOME";
// One more telemetry export file, read when it exists.
inline constexpr const char* kExporterFileVariable = "COPILOT_OTEL_FILE_EXPORTER_PATH";

enum class CopilotSourceKind { Otel, SessionState };

struct CopilotSourceFile {
    std::filesystem::path path;
    CopilotSourceKind kind = CopilotSourceKind::Otel;
    bool operator==(const CopilotSourceFile&) const = default;
};

// Every "*.jsonl" below <base>/otel, every <base>/session-state/<dir>/events.jsonl
// and the exporter file, sorted component by component. Directories that are
// missing or unreadable give fewer files; there is no error of its own.
meterly_core::Result<std::vector<CopilotSourceFile>> paths();

}  // namespace meterly_adapter_copilot::paths
