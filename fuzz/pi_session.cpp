// The Pi session-file reader (which also makes each entry's identity) over a
// fuzzed sessions/<project>/<time>_<id>.jsonl, then what the loader does with a
// file's data: the replay of a fork against its parent (here the file against
// itself); the entries then go through the driver (event_output.hpp).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "event_output.hpp"
#include "fuzz_file.hpp"
#include "loaded_entries.hpp"
#include "meterly_adapter_pi/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meterly_adapter_pi::parser;
    static vela_fuzz::FuzzFile file("sessions/fuzz/2025-01-02T03-00-00_fuzz.jsonl");

    auto read = read_session_file_data(file.write(data, size), vela_fuzz::embedded_catalog());
    if (!read) return 0;
    const PiSessionData& session = *read;
    const std::size_t records = session.usage_records.size();
    if (session.entries.size() != records) std::abort();
    for (const std::size_t index : session.replay_path.records) {
        if (index >= records) std::abort();
    }

    const auto prefix =
        PiSessionData::matching_replay_prefix(session, session, std::numeric_limits<TimestampMs>::max());
    // Without an event tree a file repeats all of its own usage.
    if (session.replay_path.kind == ReplayPath::Kind::linear && (!prefix || *prefix != records)) std::abort();
    if (prefix && *prefix > records) std::abort();

    vela_fuzz::check_output("pi", std::move(read->entries));
    return 0;
}
