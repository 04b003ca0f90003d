// Kimi: ~/.kimi/sessions/<workspace>/<session>/wire.jsonl, one wire message a
// line; every model step ends with a StatusUpdate carrying its token usage.
// Sub-agents write .../<session>/agents/<agent>/wire.jsonl.

#include "generators.hpp"

namespace vela_bench::corpus {

namespace {

// Builds one wire.jsonl text: an uncounted metadata line, then turns until `out` reaches `target`.
// A turn is a TurnBegin and up to its drawn number of steps. Each step is a StepBegin and a
// ContentPart, then a ToolResult on every step but the last, then a StatusUpdate. Size is checked
// only before each turn and each step, so the text can run past `target` by one step's events.
std::string kimi_wire(Rng& rng, const Pools& pools, std::int64_t start_ms, std::size_t target, Totals& totals) {
    std::string out = "{\"type\":\"metadata\",\"protocol_version\":\"1.3\"}\n";
    double now = static_cast<double>(start_ms) / 1000.0;
    Context context;
    // Each event moves the clock forward by rng.spread(300, 90'000) milliseconds and prints it as
    // seconds with six decimals, so 6500 ms reads "6.500000". The payload callback appends
    // straight into `out`, between the braces of "payload", so it must write only bare fields.
    const auto event = [&](std::string_view type, const auto& payload) {
        now += static_cast<double>(rng.spread(300, 90'000)) / 1000.0;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.6f", now);
        out += "{\"timestamp\":";
        out += stamp;
        out += ",\"message\":{\"type\":\"";
        out += type;
        out += "\",\"payload\":{";
        payload();
        out += "}}}\n";
        ++totals.records;
    };
    while (out.size() < target) {
        const auto text = pools.prose.slice(rng, user_text_length(rng));
        // The prompt grows with user text and tool output but not with replies. That running size
        // is what each StatusUpdate splits into cached and uncached input.
        context.grow(rng, text.size());
        event("TurnBegin", [&] {
            out += "\"user_input\":\"";
            out += text;
            out += '"';
        });
        const auto steps = rng.between(1, 8);
        for (std::uint64_t step = 0; step < steps && out.size() < target; ++step) {
            event("StepBegin", [&] {
                out += "\"n\":";
                append_num(out, step + 1);
            });
            const auto reply = pools.prose.slice(rng, assistant_text_length(rng));
            event("ContentPart", [&] {
                out += "\"type\":\"text\",\"text\":\"";
                out += reply;
                out += '"';
            });
            // Only steps before the last read a file. Tool call ids count from 0 while StepBegin's
            // "n" counts from 1.
            if (step + 1 < steps) {
                const auto result = pools.code.slice(rng, tool_output_length(rng));
                context.grow(rng, result.size());
                event("ToolResult", [&] {
                    out += "\"tool_call_id\":\"ReadFile:";
                    append_num(out, step);
                    out += "\",\"return_value\":{\"is_error\":false,\"output\":\"";
                    out += result;
                    out += "\"}";
                });
            }
            // input_other plus input_cache_read always equals context.prompt. For example, a
            // prompt of 10000 with a draw of 70 gives 7000 cached and 3000 other. Output tokens
            // are about a quarter of the reply's bytes plus up to 400.
            const std::uint64_t cached = context.prompt * rng.between(40, 95) / 100;
            const std::uint64_t output = reply.size() / 4 + rng.below(400);
            const std::uint64_t other = context.prompt - cached;
            event("StatusUpdate", [&] {
                // Gluing "0." to a draw from rng.between(10, 99) makes a two-digit fraction, such
                // as 0.37.
                out += "\"context_usage\":0.";
                append_num(out, rng.between(10, 99));
                out += ",\"message_id\":\"chatcmpl-";
                append_hex(out, rng, 24);
                out += "\",\"token_usage\":{\"input_other\":";
                append_num(out, other);
                out += ",\"output\":";
                append_num(out, output);
                out += ",\"input_cache_read\":";
                append_num(out, cached);
                out += ",\"input_cache_creation\":0}";
            });
            ++totals.usage_records;
        }
    }
    return out;
}

}  // namespace

// Each pass writes one session under a fresh 32-hex workspace and a session uuid. The config file
// goes out only on the first pass and is left out of `files` and `bytes`.
Totals make_kimi(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    Totals totals;
    std::size_t workspaces = 0;
    while (totals.bytes < budget) {
        const fs::path root = fs::path(".kimi") / "sessions";
        std::string workspace;
        append_hex(workspace, rng, 32);
        if (workspaces++ == 0) sink(fs::path(".kimi") / "config.json", "{\"model\":\"kimi-for-coding\"}");
        const std::int64_t start = session_start(rng);
        const std::string session = uuid(rng);
        // The loop condition keeps totals.bytes below budget here, so the unsigned subtraction
        // cannot wrap.
        std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes, shape);
        std::string bytes = kimi_wire(rng, pools, start, target, totals);
        sink(root / workspace / session / "wire.jsonl", bytes);
        ++totals.files;
        totals.bytes += bytes.size();
        // The budget is checked again because the main session may already have passed it, and the
        // subtraction on the next line would then wrap.
        if (rng.chance(200) && totals.bytes < budget) {
            target = session_target(rng, 2 << 20, budget - totals.bytes, shape);
            // The sub-agent reuses the parent's start time and directory. Its records and usage
            // also land in `totals`.
            bytes = kimi_wire(rng, pools, start, target, totals);
            sink(root / workspace / session / "agents" / ("agent-" + std::to_string(rng.below(100))) / "wire.jsonl",
                 bytes);
            ++totals.files;
            totals.bytes += bytes.size();
        }
    }
    return totals;
}

}  // namespace vela_bench::corpus
