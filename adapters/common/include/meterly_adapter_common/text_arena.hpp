#pragma once
// Texts kept beyond the buffer they were read from, laid end to end in blocks
// that never move: a view handed out stays valid until the arena is cleared or
// destroyed, and keeping a text allocates only when a block fills up, not once
// per text.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace meterly_adapter_common {

class TextArena {
public:
    // A copy of `text` that lives as long as the arena (until clear()).
    std::string_view keep(std::string_view text);
    // Forgets every text, keeping the first block for the texts that follow.
    void clear();

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t first_size_ = 0;  // the size of blocks_[0]
    char* free_ = nullptr;        // the unused end of the last block
    std::size_t left_ = 0;
};

}  // namespace meterly_adapter_common
