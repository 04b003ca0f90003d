#include "meterly_adapter_qwen/loader.hpp"

#include "meterly_adapter_qwen/parser.hpp"
#include "meterly_core/progress.hpp"

namespace meterly_adapter_qwen::loader {

meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_cli::types::SharedArgs& args) {
    return meterly_core::progress::track_usage_load("Qwen", args.quiet, [&] { return parser::load_entries(args); });
}

}  // namespace meterly_adapter_qwen::loader
