#pragma once
// The entries of one load held compactly: what the driver sorts and turns into
// events, at a few dozen bytes an entry instead of a LoadedEntry's 176 and its
// texts. Entries are appended as each file is read, so that only one file's
// LoadedEntry list exists at a time; every value comes back exactly as it went
// in (counts of any size, costs bit for bit, texts byte for byte, an absent
// model apart from an empty one, a cache split present or absent).
//
// Each entry is a fixed head (its time, for sorting, and where its record is)
// and a record in a chunked byte arena: session and model as numbers in tables
// of their distinct texts, counts as variable-length integers, the cost's bits
// only when not zero, and the id inline or, when it begins like the id of an
// entry shortly before it (a file's "physical:<path>:<line>" ids), as that
// entry's prefix and its own few last bytes. Nothing is ever reallocated and
// copied whole, so appending costs no second copy of what is held.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_core/date_utils.hpp"
#include "meterly_core/key_index.hpp"
#include "meterly_core/types.hpp"

namespace meterly_core {

// One entry as the store gives it back: the texts are borrowed from the store
// and from the cursor that read it, until the cursor reads again.
struct EntryView {
    date_utils::TimestampMs timestamp_ms = 0;
    std::string_view session;
    std::string_view id;
    std::optional<std::string_view> model;
    types::TokenUsage usage;
    std::uint64_t reasoning_tokens = 0;
    double cost_usd = 0.0;
    types::CostOrigin cost_origin = types::CostOrigin::none;
};

class EntryStore {
public:
    EntryStore();
    // The entries of a list, in its order (for sources that build whole lists).
    EntryStore(std::vector<types::LoadedEntry>&& entries);  // NOLINT(google-explicit-constructor)
    EntryStore(EntryStore&&) noexcept;
    EntryStore& operator=(EntryStore&&) noexcept;
    ~EntryStore();

    void append(const types::LoadedEntry& entry);
    // The same from borrowed texts, copied into the store as they are encoded
    // (nothing is allocated per entry); `session`, when given, holds the same
    // text as entry.session and is shared instead of copied when it is new.
    void append(const EntryView& entry, const types::SharedText* session = nullptr);

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    date_utils::TimestampMs timestamp(std::size_t i) const noexcept { return head(i).timestamp_ms; }

    // Reads entries into a view, keeping the bytes of a rebuilt id.
    class Cursor {
    public:
        const EntryView& read(const EntryStore& store, std::size_t i);

    private:
        friend class EntryStore;
        EntryView view_;
        std::string id_;
        std::uint32_t session_ = 0;  // the session's number in the store
    };

    // The entry as a LoadedEntry (its session shared with the store's).
    types::LoadedEntry entry(std::size_t i) const;
    // Every entry, in order: for tests and for callers that need a list.
    std::vector<types::LoadedEntry> entries() const;

    // Keeps the first entry of each key, in order. key_of(const EntryView&,
    // std::string& scratch) gives the key's text: a view into the entry or into
    // `scratch`, valid until the next call with the same scratch.
    template <class KeyOf>
    void keep_first_by_key(KeyOf&& key_of);
    // The same by id (an empty id is a key like any other); afterwards no two
    // entries share an id, until the next append.
    void keep_first_of_each_id();
    bool ids_unique() const noexcept { return ids_unique_; }

private:
    struct Head {
        date_utils::TimestampMs timestamp_ms = 0;
        std::uint64_t where = 0;  // chunk number << 32 | offset in the chunk
    };
    static constexpr std::size_t kHeadsPerBlock = 4096;

    const Head& head(std::size_t i) const noexcept { return heads_[i / kHeadsPerBlock][i % kHeadsPerBlock]; }
    Head& head(std::size_t i) noexcept { return heads_[i / kHeadsPerBlock][i % kHeadsPerBlock]; }
    void push_head(Head head);
    // Room for `size` record bytes; a record never spans two chunks.
    std::uint64_t reserve_record(std::size_t size);
    const char* record(std::uint64_t where) const noexcept;
    // append's encoding of a LoadedEntry or an EntryView, given its texts.
    template <class Entry>
    void append_record(const Entry& entry, std::string_view session, const types::SharedText* shared_session,
                       std::optional<std::string_view> model_text);
    // Drops every entry for which drop(i) holds (called in order), keeping the
    // others in order. drop may read entries up to i.
    template <class Drop>
    void drop_if(Drop&& drop);

    std::vector<std::unique_ptr<Head[]>> heads_;
    std::size_t size_ = 0;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t chunk_used_ = 0;
    std::size_t chunk_size_ = 0;

    // Distinct texts by number, added as they come.
    struct TextTable {
        std::vector<types::SharedText> texts;
        KeyIndex index;
        std::uint32_t last = 0;  // the number found last, tried first

        // The number of `text`, added when new (sharing `shared` when given).
        std::uint32_t number_of(std::string_view text, const types::SharedText* shared = nullptr);
    };
    TextTable sessions_;
    TextTable models_;

    // The id last written inline, which later ids may begin like.
    std::string base_id_;
    std::uint64_t base_where_ = 0;
    bool has_base_ = false;

    std::string scratch_;  // the record being encoded
    bool ids_unique_ = false;
};

// ---------------------------------------------------------------------------

namespace detail {

// The entries seen so far by a 32-bit tag of their key's hash and their place:
// eight bytes a slot, at most two thirds full, sized once for `count` entries.
class FirstOfKey {
public:
    explicit FirstOfKey(std::size_t count);
    // The place of an earlier entry of the same key (same(place) confirms it),
    // or none, and then `place` is filed under the key.
    template <class Same>
    std::optional<std::uint32_t> find_or_insert(std::uint64_t key, std::uint32_t place, Same&& same) {
        // Keys may be weak hashes: the slot comes from their bits mixed.
        const auto tag = static_cast<std::uint32_t>(key);
        std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
        for (;; i = (i + 1) & mask_) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0) break;
            const auto item = static_cast<std::uint32_t>(slot) - 1;
            if (static_cast<std::uint32_t>(slot >> 32) == tag && same(item)) return item;
        }
        slots_[i] = (std::uint64_t{tag} << 32) | (std::uint64_t{place} + 1);
        return std::nullopt;
    }

private:
    std::vector<std::uint64_t> slots_;  // tag << 32 | place + 1; 0: empty
    std::size_t mask_ = 0;
};

}  // namespace detail

template <class Drop>
void EntryStore::drop_if(Drop&& drop) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < size_; ++i) {
        if (drop(i, out)) continue;
        if (out != i) head(out) = head(i);
        ++out;
    }
    // Whole blocks past the end are let go; the last one kept may have room.
    size_ = out;
    heads_.resize((out + kHeadsPerBlock - 1) / kHeadsPerBlock);
}

template <class KeyOf>
void EntryStore::keep_first_by_key(KeyOf&& key_of) {
    detail::FirstOfKey seen(size_);
    Cursor cursor;
    Cursor earlier;
    std::string scratch;
    std::string earlier_scratch;
    // Kept entries move to the front as they are found, so that the places
    // filed are where the kept entries are by the time they are compared.
    drop_if([&](std::size_t i, std::size_t out) {
        const std::string_view key = key_of(cursor.read(*this, i), scratch);
        const auto same = [&](std::uint32_t place) {
            return key_of(earlier.read(*this, place), earlier_scratch) == key;
        };
        return seen.find_or_insert(text_key(key), static_cast<std::uint32_t>(out), same).has_value();
    });
    ids_unique_ = false;
}

}  // namespace meterly_core
