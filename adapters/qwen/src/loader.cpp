#include "meterly_adapter_qwen/loader.hpp"

#include "meterly_adapter_qwen/parser.hpp"

namespace meterly_adapter_qwen::loader {

meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing) {
    return parser::load_entries(pricing);
}

}  // namespace meterly_adapter_qwen::loader
