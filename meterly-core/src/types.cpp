/*
 * Out-of-line members of the usage types: cache-write totals built with saturating_add, and
 * SharedText, whose default instances all share one lazily built empty string.
 */
#include "meterly_core/types.hpp"

#include "meterly_core/saturating.hpp"

namespace meterly_core::types {

namespace {

const std::shared_ptr<const std::string>& empty_text() {
    static const auto empty = std::make_shared<const std::string>();
    return empty;
}
}  // namespace

std::uint64_t CacheCreationSplit::total() const noexcept {
    return saturating_add(ephemeral_5m_input_tokens, ephemeral_1h_input_tokens);
}

std::uint64_t TokenUsage::cache_writes() const noexcept {
    // A present split replaces the flat cache_creation_input_tokens count, even when the split
    // sums to 0.
    return cache_creation ? cache_creation->total() : cache_creation_input_tokens;
}

SharedText::SharedText() : ptr_(empty_text()) {}
SharedText::SharedText(std::string text) : ptr_(std::make_shared<const std::string>(std::move(text))) {}

}  // namespace meterly_core::types
