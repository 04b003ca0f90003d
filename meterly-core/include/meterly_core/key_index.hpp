#pragma once
// A hash index from 64-bit keys to item numbers, for finding an item again
// without a string-keyed table: the caller keeps the items, derives a key from
// each, and confirms a key match by comparing the items in full.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace meterly_core {

class KeyIndex {
public:
    explicit KeyIndex(std::size_t expected = 0) { grow_to(expected); }

    // The first item under `key` for which same(item) holds, or none.
    template <class Same>
    std::optional<std::uint32_t> find(std::uint64_t key, Same&& same) const {
        if (slots_.empty()) return std::nullopt;
        for (std::size_t i = home(key);; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.item == kEmpty) return std::nullopt;
            if (slot.key == key && same(slot.item)) return slot.item;
        }
    }

    // Files `item` under `key` (after any item already there).
    void insert(std::uint64_t key, std::uint32_t item) {
        if ((size_ + 1) * 2 > slots_.size()) grow_to(size_ + 1);
        place(key, item);
        ++size_;
    }

    // find, and insert `item` when nothing matched.
    template <class Same>
    std::optional<std::uint32_t> find_or_insert(std::uint64_t key, std::uint32_t item, Same&& same) {
        if (auto found = find(key, same)) return found;
        insert(key, item);
        return std::nullopt;
    }

    std::size_t size() const noexcept { return size_; }

private:
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t item = kEmpty;
    };

    std::size_t mask() const noexcept { return slots_.size() - 1; }
    // Keys may be weak hashes: their bits are mixed before choosing a slot.
    std::size_t home(std::uint64_t key) const noexcept {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask();
    }
    void place(std::uint64_t key, std::uint32_t item) {
        std::size_t i = home(key);
        while (slots_[i].item != kEmpty) i = (i + 1) & mask();
        slots_[i] = Slot{key, item};
    }
    // At most half full after holding `count` items.
    void grow_to(std::size_t count) {
        const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(16, count * 2));
        if (wanted <= slots_.size()) return;
        std::vector<Slot> old(wanted);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.item != kEmpty) place(slot.key, slot.item);
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

// A 64-bit key of a text, for KeyIndex.
inline std::uint64_t text_key(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

}  // namespace meterly_core
