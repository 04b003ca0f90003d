// What the host reads of the entries a fuzzed input gave: the entries kept in
// the reader's store and handed to its own run as the only source's, and its whole output checked as
// the host parses it. Every line ends in a newline and is one JSON object;
// all but the last are events of that source, the last is the closing status,
// whose event count is the number of event lines.

#pragma once

#include <simdjson.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meterly_core/types.hpp"
#include "output.hpp"
#include "run.hpp"

namespace vela_fuzz {

class EntrySource final : public vela::Sources {
public:
    void prepare() override {}
    meterly_core::Result<meterly_core::EntryStore> load(std::string_view) override { return std::move(entries); }

    std::vector<meterly_core::types::LoadedEntry> entries;
};

// The store the driver reads gives every entry back as it went in (costs bit
// for bit).
inline void check_store(const std::vector<meterly_core::types::LoadedEntry>& entries) {
    const auto kept = meterly_core::EntryStore(std::vector(entries)).entries();
    if (kept.size() != entries.size()) std::abort();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(kept[i].cost_usd) != std::bit_cast<std::uint64_t>(entries[i].cost_usd))
            std::abort();
        auto got = kept[i];
        auto want = entries[i];
        got.cost_usd = want.cost_usd = 0.0;
        if (!(got == want)) std::abort();
    }
}

inline void check_output(std::string_view source, std::vector<meterly_core::types::LoadedEntry> entries) {
    static simdjson::dom::parser parser;
    check_store(entries);
    EntrySource sources;
    sources.entries = std::move(entries);
    vela::StringSink sink;
    const std::string_view args[] = {"--source", source};
    if (!vela::run(args, sources, sink)) std::abort();

    std::string_view rest = sink.text;
    if (rest.empty() || rest.back() != '\n') std::abort();
    std::int64_t events = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const simdjson::padded_string line(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        simdjson::dom::object object;
        std::string_view type;
        if (parser.parse(line).get(object) != simdjson::SUCCESS || object["type"].get(type) != simdjson::SUCCESS)
            std::abort();
        if (!rest.empty()) {
            std::string_view tool;
            if (type != "event" || object["tool"].get(tool) != simdjson::SUCCESS || tool != source) std::abort();
            ++events;
            continue;
        }
        std::int64_t counted = -1;
        if (type != "status" || object.at_pointer("/sources/0/events").get(counted) != simdjson::SUCCESS ||
            counted != events)
            std::abort();
    }
}

}  // namespace vela_fuzz
