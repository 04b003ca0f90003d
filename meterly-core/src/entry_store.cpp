/*
 * Stores loaded usage entries compactly and reads them back one at a time. Each entry becomes a
 * fixed Head (timestamp and a 64-bit place) in blocks of kHeadsPerBlock, plus a variable-length
 * record packed into 1 MiB chunks. Session and model texts are kept once in TextTables and
 * referred to by number, and an id may be written as a shared prefix of the last inline id. Every
 * append overload funnels into append_record, which encodes into scratch_ and copies it into a
 * chunk. Cursor::read decodes a record into an EntryView whose views point into the store or the
 * cursor, and entry() copies that into an owning LoadedEntry.
 */
#include "meterly_core/entry_store.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace meterly_core {

using types::CostOrigin;
using types::LoadedEntry;

namespace {

// 1 MiB chunks: a million entries of a few dozen bytes fill a few dozen, and
// an untouched chunk's pages cost nothing.
constexpr std::size_t kChunkSize = std::size_t{1} << 20;

// An id is written as the beginning of the last inline id and its own end when
// they share at least this much and its own end is at most kMaxOwnEnd bytes.
constexpr std::size_t kMinSharedPrefix = 8;
constexpr std::size_t kMaxOwnEnd = 16;

// The byte after a record's session and model numbers holds the cost origin in its low two bits,
// then one bit for each optional part that follows.
enum Flags : std::uint8_t {
    kOriginMask = 0x03,
    // When set, the split's two counts follow the five main counts.
    kCacheSplit = 0x04,
    kCost = 0x08,      // the cost's 8 bytes follow (its bits are not all zero)
    kSharedId = 0x10,  // the id is a prefix of an earlier record's id and its own end
};

// Base 128, low bits first: seven bits per byte, with the high bit set on every byte but the last.
// 300 becomes 0xAC 0x02, and values below 128 take one byte.
void put_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(value) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Writes the length as a varint, then the raw bytes; an empty text is a single zero byte.
void put_text(std::string& out, std::string_view text) {
    put_varint(out, text.size());
    out.append(text);
}

// Advances p past the varint it decodes, reading until a byte below 0x80, so p must point at a
// varint written by put_varint.
std::uint64_t get_varint(const char*& p) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<std::uint8_t>(*p++);
        value |= std::uint64_t{byte & 0x7fu} << shift;
        if (byte < 0x80) return value;
    }
}

// The view points into the chunk itself, so it lives as long as the store's chunks.
std::string_view get_text(const char*& p) {
    const auto size = static_cast<std::size_t>(get_varint(p));
    const std::string_view text(p, size);
    p += size;
    return text;
}

// The texts of a record that come before its counts.
struct RecordStart {
    std::uint32_t session = 0;
    std::uint32_t model = 0;  // model number + 1; 0: none
    std::uint8_t flags = 0;
};

// Reads the parts in the order they were put: session, model, flags. Cursor::read also calls it on
// a base record just to step past them to its id.
RecordStart get_start(const char*& p) {
    RecordStart start;
    start.session = static_cast<std::uint32_t>(get_varint(p));
    start.model = static_cast<std::uint32_t>(get_varint(p));
    start.flags = static_cast<std::uint8_t>(*p++);
    return start;
}

// The low 32 bits of a place are the byte offset in its chunk; the high 32 bits are the chunk's
// index.
constexpr std::uint64_t kOffsetMask = 0xffffffffULL;

}  // namespace

namespace detail {

// Takes at least 16 slots and at least one and a half times count plus one, rounded up to a power
// of two so that mask_ can replace a modulo. For example, 100 keys give 151, then 256 slots and
// mask 255.
FirstOfKey::FirstOfKey(std::size_t count) {
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(16, count + count / 2 + 1));
    slots_.assign(wanted, 0);
    mask_ = wanted - 1;
}

}  // namespace detail

EntryStore::EntryStore() = default;
EntryStore::EntryStore(EntryStore&&) noexcept = default;
EntryStore& EntryStore::operator=(EntryStore&&) noexcept = default;
EntryStore::~EntryStore() = default;

// Appends each entry in order, then swaps with an empty vector to release the input's memory,
// which clear() would keep as capacity.
EntryStore::EntryStore(std::vector<LoadedEntry>&& entries) {
    for (const LoadedEntry& entry : entries) append(entry);
    std::vector<LoadedEntry>().swap(entries);
}

// A block is allocated only when size_ sits on a block boundary that no block covers yet; a size_
// equal to kHeadsPerBlock allocates the second block. Blocks are uninitialized, and each head is
// written here before size_ counts it.
void EntryStore::push_head(Head h) {
    if (size_ % kHeadsPerBlock == 0 && size_ / kHeadsPerBlock == heads_.size()) {
        heads_.push_back(std::make_unique_for_overwrite<Head[]>(kHeadsPerBlock));
    }
    head(size_) = h;
    ++size_;
}

// Returns the text's number, adding the text when it is new. `last` remembers the previous answer,
// so a run of equal texts skips the hash. A new text keeps the caller's SharedText when one is
// given; otherwise one is built from the view.
std::uint32_t EntryStore::TextTable::number_of(std::string_view text, const types::SharedText* shared) {
    // Entries of one session (or model) mostly come one after another.
    if (!texts.empty() && texts[last].view() == text) return last;
    const std::uint64_t key = text_key(text);
    const auto same = [&](std::uint32_t n) { return texts[n].view() == text; };
    // The index is looked up by key, and `same` compares the stored text itself.
    if (const auto found = index.find(key, same)) {
        last = *found;
    } else {
        last = static_cast<std::uint32_t>(texts.size());
        index.insert(key, last);
        texts.push_back(shared != nullptr ? *shared : types::SharedText(text));
    }
    return last;
}

// Returns the record's place, with the chunk index in the high 32 bits and the offset in the low
// 32. When the current chunk lacks room, its tail is left unused and a new chunk of kChunkSize, or
// of size when larger, is started.
std::uint64_t EntryStore::reserve_record(std::size_t size) {
    if (chunks_.empty() || chunk_size_ - chunk_used_ < size) {
        chunk_size_ = std::max(kChunkSize, size);
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk_size_));
        chunk_used_ = 0;
    }
    const std::uint64_t where = (std::uint64_t{chunks_.size() - 1} << 32) | chunk_used_;
    chunk_used_ += size;
    return where;
}

// Returns a pointer to the record's first byte; the place must come from reserve_record.
const char* EntryStore::record(std::uint64_t where) const noexcept {
    return chunks_[where >> 32].get() + (where & kOffsetMask);
}

void EntryStore::append(const LoadedEntry& entry) {
    std::optional<std::string_view> model;
    if (entry.model) model = *entry.model;
    // Passes the entry's own SharedText, so the table can keep it when the session is new.
    append_record(entry, entry.session.view(), &entry.session, model);
}

// session may be null; the table then builds a SharedText from the view.
void EntryStore::append(const EntryView& entry, const types::SharedText* session) {
    append_record(entry, entry.session, session, entry.model);
}

template <class Entry>
void EntryStore::append_record(const Entry& entry, std::string_view session_text,
                               const types::SharedText* shared_session, std::optional<std::string_view> model_text) {
    const std::uint32_t session = sessions_.number_of(session_text, shared_session);
    // Model numbers are offset by one so that 0 can mean no model; the first model stored is
    // written as 1.
    const std::uint32_t model = model_text ? models_.number_of(*model_text) + 1 : 0;
    const std::string_view id = entry.id;
    const types::TokenUsage& usage = entry.usage;

    std::uint8_t flags = static_cast<std::uint8_t>(entry.cost_origin) & kOriginMask;
    if (usage.cache_creation) flags |= kCacheSplit;
    std::uint64_t cost_bits = 0;
    static_assert(sizeof cost_bits == sizeof entry.cost_usd);
    // The cost is tested by its bits: only +0.0 leaves them all zero, so a cost of -0.0 is still
    // written.
    std::memcpy(&cost_bits, &entry.cost_usd, sizeof cost_bits);
    if (cost_bits != 0) flags |= kCost;

    // The shared beginning with the last inline id, when it is in this chunk
    // (the record's place is then the chunk's next byte, if the record fits).
    std::size_t shared = 0;
    // Only a base in the current chunk can be referred to, because the back distance is subtracted
    // from the offset part of a place.
    if (has_base_ && !chunks_.empty() && (base_where_ >> 32) == chunks_.size() - 1) {
        const std::size_t limit = std::min(id.size(), base_id_.size());
        shared = static_cast<std::size_t>(
            std::mismatch(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(limit), base_id_.begin()).first -
            id.begin());
        // Ids sharing 10 bytes with 4 more of their own are written shared; sharing 7, or having
        // 17 more, writes the id inline.
        if (shared < kMinSharedPrefix || id.size() - shared > kMaxOwnEnd) shared = 0;
    }

    // Encodes the record into scratch_ in the order Cursor::read decodes it. A shared id is
    // written as the distance back to the base record, the shared length and the id's own end.
    const auto encode = [&](bool shared_id) {
        scratch_.clear();
        put_varint(scratch_, session);
        put_varint(scratch_, model);
        scratch_.push_back(static_cast<char>(shared_id ? flags | kSharedId : flags));
        if (shared_id) {
            // The record will start at chunk_used_ as long as it fits in the current chunk, which
            // is checked after encoding.
            put_varint(scratch_, chunk_used_ - (base_where_ & kOffsetMask));
            put_varint(scratch_, shared);
            put_text(scratch_, id.substr(shared));
        } else {
            put_text(scratch_, id);
        }
        for (const std::uint64_t count : {usage.input_tokens, usage.output_tokens, usage.cache_creation_input_tokens,
                                          usage.cache_read_input_tokens, entry.reasoning_tokens}) {
            put_varint(scratch_, count);
        }
        if (usage.cache_creation) {
            put_varint(scratch_, usage.cache_creation->ephemeral_5m_input_tokens);
            put_varint(scratch_, usage.cache_creation->ephemeral_1h_input_tokens);
        }
        if (cost_bits != 0) scratch_.append(reinterpret_cast<const char*>(&cost_bits), sizeof cost_bits);
    };
    encode(shared != 0);
    // A record that starts a new chunk cannot refer back to the last one.
    if (shared != 0 && chunk_size_ - chunk_used_ < scratch_.size()) {
        // The inline encoding is longer, but reserve_record then starts a new chunk for it.
        shared = 0;
        encode(false);
    }
    const std::uint64_t where = reserve_record(scratch_.size());
    std::memcpy(chunks_[where >> 32].get() + (where & kOffsetMask), scratch_.data(), scratch_.size());
    // Only inline ids become the base, so a shared id always refers to a record whose id is
    // written whole, never to another shared one.
    if (shared == 0) {
        base_id_.assign(id);
        base_where_ = where;
        has_base_ = true;
    }
    push_head(Head{entry.timestamp_ms, where});
    // Any append may add a repeated id, so keep_first_of_each_id must run again before ids count
    // as unique.
    ids_unique_ = false;
}

// Decodes record i into this cursor's view. Session and model views point into the store's tables,
// an inline id into the chunk, and a shared id into id_, so the next read on the same cursor
// overwrites the returned view.
const EntryView& EntryStore::Cursor::read(const EntryStore& store, std::size_t i) {
    const Head& h = store.head(i);
    const char* p = store.record(h.where);
    const RecordStart start = get_start(p);
    session_ = start.session;
    view_.timestamp_ms = h.timestamp_ms;
    view_.session = store.sessions_.texts[start.session].view();
    view_.model.reset();
    if (start.model != 0) view_.model = store.models_.texts[start.model - 1].view();
    if (start.flags & kSharedId) {
        const std::uint64_t back = get_varint(p);
        const auto shared = static_cast<std::size_t>(get_varint(p));
        const std::string_view own_end = get_text(p);
        // The base is in the same chunk and earlier, so subtracting the distance from the whole
        // place only lowers its offset.
        const char* base = store.record(h.where - back);
        // Steps past the base's session, model and flags to reach its inline id.
        get_start(base);
        id_.assign(get_text(base).substr(0, shared)).append(own_end);
        view_.id = id_;
    } else {
        view_.id = get_text(p);
    }
    types::TokenUsage& usage = view_.usage;
    usage.input_tokens = get_varint(p);
    usage.output_tokens = get_varint(p);
    usage.cache_creation_input_tokens = get_varint(p);
    usage.cache_read_input_tokens = get_varint(p);
    view_.reasoning_tokens = get_varint(p);
    usage.cache_creation.reset();
    if (start.flags & kCacheSplit) {
        types::CacheCreationSplit split;
        split.ephemeral_5m_input_tokens = get_varint(p);
        split.ephemeral_1h_input_tokens = get_varint(p);
        usage.cache_creation = split;
    }
    std::uint64_t cost_bits = 0;
    // Without the flag, the cost is all-zero bits, which is +0.0.
    if (start.flags & kCost) std::memcpy(&cost_bits, p, sizeof cost_bits);
    std::memcpy(&view_.cost_usd, &cost_bits, sizeof cost_bits);
    view_.cost_origin = static_cast<CostOrigin>(start.flags & kOriginMask);
    return view_;
}

// Copies the view into an owning entry. The session is the table's SharedText itself, found by the
// number the cursor kept.
LoadedEntry EntryStore::entry(std::size_t i) const {
    Cursor cursor;
    const EntryView& view = cursor.read(*this, i);
    LoadedEntry entry;
    entry.timestamp_ms = view.timestamp_ms;
    entry.session = sessions_.texts[cursor.session_];
    entry.id = std::string(view.id);
    if (view.model) entry.model = std::string(*view.model);
    entry.usage = view.usage;
    entry.reasoning_tokens = view.reasoning_tokens;
    entry.cost_usd = view.cost_usd;
    entry.cost_origin = view.cost_origin;
    return entry;
}

// Returns all entries in store order, each decoded by a fresh cursor through entry().
std::vector<LoadedEntry> EntryStore::entries() const {
    std::vector<LoadedEntry> all;
    all.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) all.push_back(entry(i));
    return all;
}

void EntryStore::keep_first_of_each_id() {
    // The key is the id's view, which is already text, so the scratch string goes unused.
    keep_first_by_key([](const EntryView& e, std::string&) { return e.id; });
    ids_unique_ = true;
}

}  // namespace meterly_core
