/*
 * Copies texts into blocks of memory it owns and returns views of the copies. A view stays valid
 * until clear, which drops every block but the first and reuses that one.
 */
#include "meterly_adapter_common/text_arena.hpp"

#include <algorithm>

namespace meterly_adapter_common {

std::string_view TextArena::keep(std::string_view text) {
    // When the current block cannot hold the text, a new block is started and whatever is left of
    // the old block goes unused.
    if (text.size() > left_) {
        // A text longer than a block gets a block of its own size.
        const std::size_t size = std::max(kBlockSize, text.size());
        free_ = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(size)).get();
        left_ = size;
        if (blocks_.size() == 1) first_size_ = size;
    }
    const std::string_view kept(free_, text.size());
    std::copy(text.begin(), text.end(), free_);
    free_ += text.size();
    left_ -= text.size();
    return kept;
}

void TextArena::clear() {
    if (blocks_.empty()) return;
    // The first block's size was recorded in first_size_ so that it can be refilled from its
    // start.
    blocks_.resize(1);
    free_ = blocks_.front().get();
    left_ = first_size_;
}

}  // namespace meterly_adapter_common
