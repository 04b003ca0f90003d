#pragma once
// The end of every load: per-file results joined in file order, the first item
// of each key kept, and the entries ordered by time (stable, so that entries of
// the same moment stay in file and line order).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/key_index.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_common {

// Moves the items of every per-file result into one list, in file order. A
// result is a std::vector<T> or a meterly_core::Result<std::vector<T>>; for a
// failed one, on_failure(std::size_t file_index, const meterly_core::CliError&)
// is called and the file contributes nothing.
template <class PerFile, class OnFailure>
auto flatten_results(std::vector<PerFile>&& results, OnFailure&& on_failure);

// The same, failed files dropped silently.
template <class PerFile>
auto flatten_results(std::vector<PerFile>&& results);

// Keeps the first item of each key, in order. key_of(const T&) gives a
// std::string_view, or a std::optional<std::string_view> where none means "no
// key": such items are always kept. The views must stay valid during the call.
template <class T, class KeyOf>
void keep_first_by_key(std::vector<T>& items, KeyOf&& key_of);

// Stable sort by timestamp_ms, through an index: each entry moves once.
void sort_by_time(std::vector<meterly_core::types::LoadedEntry>& entries);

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

}  // namespace detail

template <class PerFile, class OnFailure>
auto flatten_results(std::vector<PerFile>&& results, OnFailure&& on_failure) {
    using T = typename detail::PerFileItems<PerFile>::type;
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
    for (std::size_t i = 0; i < results.size(); ++i) {
        PerFile& result = results[i];
        std::vector<T>* list = nullptr;
        if constexpr (std::is_same_v<PerFile, std::vector<T>>) {
            list = &result;
        } else if (result) {
            list = &*result;
        } else {
            on_failure(i, result.error());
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

template <class PerFile>
auto flatten_results(std::vector<PerFile>&& results) {
    return flatten_results(std::move(results), [](std::size_t, const auto&) {});
}

template <class T, class KeyOf>
void keep_first_by_key(std::vector<T>& items, KeyOf&& key_of) {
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
    meterly_core::KeyIndex seen(items.size());
    std::vector<bool> keep(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto text = key_text(i);
        if (!text) {
            keep[i] = true;
            continue;
        }
        const auto same = [&](std::uint32_t earlier) { return key_text(earlier) == text; };
        keep[i] = !seen.find_or_insert(meterly_core::text_key(*text), static_cast<std::uint32_t>(i), same);
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!keep[i]) continue;
        if (out != i) items[out] = std::move(items[i]);
        ++out;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(out), items.end());
}

}  // namespace meterly_adapter_common
