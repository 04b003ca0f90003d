#include "meterly_adapter_qwen/loader.hpp"

#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_qwen/parser.hpp"
#include "meterly_adapter_qwen/paths.hpp"

namespace meterly_adapter_qwen::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;

meterly_core::Result<meterly_core::EntryStore> load_entries(const meterly_core::pricing::PricingMap& pricing) {
    auto files = paths::discover_chat_files();
    if (!files) return std::unexpected(files.error());

    parser::ChatFileReader reader(pricing);
    // The id is the line's place in the file: a file listed twice is counted once.
    return common::first_entry_of_each_id(*files, [&](const fs::path& path) { return reader.read(path); });
}

}  // namespace meterly_adapter_qwen::loader
