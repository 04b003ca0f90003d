#pragma once
// The end of every load: per-file results joined in file order, and one item
// of each key kept (the first, or the one the source prefers, in the first's
// place). The driver orders the entries.
//
// A load whose files give entries straight away appends each file's entries
// to an EntryStore as soon as the file is read, so that only one file's list
// exists at a time; sources that work on whole lists across files join them
// here and hand the list over as a store at the end.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "meterly_core/entry_store.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/key_index.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_common {

// Moves the items of every per-file result into one list, in file order. A
// result is a std::vector<T>, a meterly_core::Result<std::vector<T>> or, for a
// file that gives at most one item, a meterly_core::Result<std::optional<T>>;
// a failed one contributes nothing.
template <class PerFile>
auto flatten_results(std::vector<PerFile>&& results);

// Keeps the first item of each key, in order. key_of(const T&) gives a
// std::string_view, or a std::optional<std::string_view> where none means "no
// key": such items are always kept. The views must stay valid during the call.
template <class T, class KeyOf>
void keep_first_by_key(std::vector<T>& items, KeyOf&& key_of);

// The same, except that a later item of a key takes the place of the one kept
// so far when replaces(const T& kept, const T& later) holds: one item per key
// stays, at the place of the key's first item.
template <class T, class KeyOf, class Replaces>
void keep_first_by_key(std::vector<T>& items, KeyOf&& key_of, Replaces&& replaces);

// Appends the entries of one file's result (a std::vector<LoadedEntry> or a
// meterly_core::Result of one; a failed one appends nothing) to `store`.
template <class PerFile>
void append_entries(PerFile&& result, meterly_core::EntryStore& store);

// Calls read_one for each file in order and appends the entries of each to one
// store as soon as the file is read.
template <class File, class ReadOne>
meterly_core::EntryStore entries_of_each(const std::vector<File>& files, ReadOne&& read_one);

// The same, each id kept once (its first entry): the load of a source whose
// files may hold the same call more than once.
template <class File, class ReadOne>
meterly_core::EntryStore first_entry_of_each_id(const std::vector<File>& files, ReadOne&& read_one);

// ---------------------------------------------------------------------------

namespace detail {

template <class T>
struct PerFileItems;
template <class T>
struct PerFileItems<std::vector<T>> {
    using type = T;
};
template <class T>
struct PerFileItems<meterly_core::Result<std::vector<T>>> {
    using type = T;
};
template <class T>
struct PerFileItems<meterly_core::Result<std::optional<T>>> {
    using type = T;
};

}  // namespace detail

template <class PerFile>
auto flatten_results(std::vector<PerFile>&& results) {
    using T = typename detail::PerFileItems<PerFile>::type;
    if constexpr (std::is_same_v<PerFile, meterly_core::Result<std::optional<T>>>) {
        std::vector<T> items;
        items.reserve(results.size());
        for (PerFile& result : results) {
            if (result && *result) items.push_back(std::move(**result));
        }
        return items;
    } else {
        std::size_t total = 0;
        for (const PerFile& result : results) {
            if constexpr (std::is_same_v<PerFile, std::vector<T>>) {
                total += result.size();
            } else if (result) {
                total += result->size();
            }
        }
        // The first file's list becomes the whole list (no copy of it, and no second
        // list of its size at once); the others are moved onto its end.
        std::vector<T> items;
        for (PerFile& result : results) {
            std::vector<T>* list = nullptr;
            if constexpr (std::is_same_v<PerFile, std::vector<T>>) {
                list = &result;
            } else if (result) {
                list = &*result;
            } else {
                continue;
            }
            if (items.empty()) {
                items = std::move(*list);
                items.reserve(total);
            } else {
                std::move(list->begin(), list->end(), std::back_inserter(items));
            }
        }
        return items;
    }
}

template <class T, class KeyOf, class Replaces>
void keep_first_by_key(std::vector<T>& items, KeyOf&& key_of, Replaces&& replaces) {
    const auto key_text = [&](std::size_t i) -> std::optional<std::string_view> {
        const auto key = key_of(std::as_const(items[i]));
        if constexpr (std::is_convertible_v<decltype(key), std::string_view>) {
            return std::string_view(key);
        } else {
            if (!key) return std::nullopt;
            return std::string_view(*key);
        }
    };
    // Keys are marked before anything moves, so that the texts compared stay
    // valid; the index holds a 64-bit key of each text and the item's number.
    // source[i] is the item that ends up at the place of item i: i itself, a
    // later item of the same key, or kDropped when i is not its key's first.
    constexpr std::uint32_t kDropped = std::numeric_limits<std::uint32_t>::max();
    meterly_core::KeyIndex seen(items.size());
    std::vector<std::uint32_t> source(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto item = static_cast<std::uint32_t>(i);
        const auto text = key_text(i);
        if (!text) {
            source[i] = item;
            continue;
        }
        const auto same = [&](std::uint32_t earlier) { return key_text(earlier) == text; };
        const auto first = seen.find_or_insert(meterly_core::text_key(*text), item, same);
        if (!first) {
            source[i] = item;
            continue;
        }
        source[i] = kDropped;
        std::uint32_t& kept = source[*first];
        if (replaces(std::as_const(items[kept]), std::as_const(items[i]))) kept = item;
    }
    // Places are filled from the front; an item moved is never behind the place
    // it fills, nor needed again.
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (source[i] == kDropped) continue;
        if (out != source[i]) items[out] = std::move(items[source[i]]);
        ++out;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(out), items.end());
}

template <class T, class KeyOf>
void keep_first_by_key(std::vector<T>& items, KeyOf&& key_of) {
    keep_first_by_key(items, std::forward<KeyOf>(key_of), [](const T&, const T&) { return false; });
}

template <class PerFile>
void append_entries(PerFile&& result, meterly_core::EntryStore& store) {
    if constexpr (std::is_same_v<std::remove_cvref_t<PerFile>, std::vector<meterly_core::types::LoadedEntry>>) {
        for (const meterly_core::types::LoadedEntry& entry : result) store.append(entry);
    } else if (result) {
        for (const meterly_core::types::LoadedEntry& entry : *result) store.append(entry);
    }
}

template <class File, class ReadOne>
meterly_core::EntryStore entries_of_each(const std::vector<File>& files, ReadOne&& read_one) {
    meterly_core::EntryStore store;
    for (const File& file : files) append_entries(read_one(file), store);
    return store;
}

template <class File, class ReadOne>
meterly_core::EntryStore first_entry_of_each_id(const std::vector<File>& files, ReadOne&& read_one) {
    meterly_core::EntryStore store = entries_of_each(files, std::forward<ReadOne>(read_one));
    store.keep_first_of_each_id();
    return store;
}

}  // namespace meterly_adapter_common
