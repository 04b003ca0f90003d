// Copilot CLI: ~/.copilot/session-state/<session>/events.jsonl (the session's
// events, its usage in one "session.shutdown" snapshot per run) and telemetry
// exports under ~/.copilot/otel (one chat span, one inference event and one
// invoke-agent span per model call).

#include "generators.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kCopilotKnown[] = {"claude-sonnet-4.5", "claude-sonnet-4", "gpt-5", "gpt-5-mini",
                                              "claude-haiku-4.5"};
constexpr std::string_view kCopilotUnknown[] = {"copilot-internal-preview", "oswe-vscode-prime"};

// Holds one session's state that write, event and telemetry share: the caller's Rng, a clock that
// every event moves forward, and a Context whose prompt size sets each call's token counts. It
// keeps references to the Rng and the Pools, so both must outlive it.
class CopilotSession {
public:
    CopilotSession(Rng& rng, const Pools& pools, std::int64_t start_ms, std::string_view model)
        : rng_(rng), pools_(pools), id_(uuid(rng)), now_ms_(start_ms), model_(model) {}

    // The same id names the session's directory in make_copilot and is the conversation id on
    // every telemetry record of the session.
    const std::string& id() const { return id_; }

    // The session-state log; the telemetry of its calls is appended to `otel`.
    std::string write(std::size_t target, std::string& otel, Totals& totals) {
        std::string out;
        // The loop checks the size only between events, so the last messages can run past
        // `target`; the extra reserve covers that overshoot.
        out.reserve(target + 300'000);
        event(out, "session.start", "{\"sessionId\":\"" + id_ + "\",\"version\":1,\"producer\":\"copilot-agent\"}");
        // These sums cover the whole session and are never reset, so each session.shutdown repeats
        // the totals so far rather than one run's share.
        std::uint64_t input = 0, output = 0, cache_read = 0, requests = 0;
        std::uint64_t runs = 0;
        while (out.size() < target) {
            const auto text = pools_.prose.slice(rng_, user_text_length(rng_));
            context_.grow(rng_, text.size());
            event(out, "user.message", "{\"content\":\"" + std::string(text) + "\"}");
            ++totals.records;
            // Each user message gets one to eight assistant rounds, cut short once the log reaches
            // `target`.
            const auto rounds = rng_.between(1, 8);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) {
                const auto reply = pools_.prose.slice(rng_, assistant_text_length(rng_));
                // A fixed 7000 tokens sits on top of the conversation. For example, a context of
                // 10,000 gives a prompt of 17,000, and a draw of 60 makes 10,200 of them cached.
                const std::uint64_t prompt = context_.prompt + 7000;
                const std::uint64_t cached = prompt * rng_.between(40, 95) / 100;
                // Output is about one token per four bytes of reply, plus up to 299.
                const std::uint64_t produced = reply.size() / 4 + rng_.below(300);
                input += prompt;
                cache_read += cached;
                output += produced;
                ++requests;
                event(out, "assistant.message", "{\"content\":\"" + std::string(reply) + "\"}");
                const auto tool = pools_.code.slice(rng_, tool_output_length(rng_));
                // The context grows only after this call's numbers are taken, so the next round's
                // prompt includes this reply and its tool output.
                context_.grow(rng_, reply.size() + tool.size());
                event(
                    out, "tool.execution_complete",
                    "{\"toolName\":\"bash\",\"success\":true,\"result\":{\"content\":\"" + std::string(tool) + "\"}}");
                // Two records: the assistant message and the tool result. The user message was
                // counted when it was written.
                totals.records += 2;
                // The telemetry carries the same three numbers that feed the snapshot sums, so
                // both sources agree call by call.
                telemetry(otel, prompt, cached, produced, totals);
            }
            // Each run of the agent ends with a cumulative snapshot.
            if (rng_.chance(300) || out.size() >= target) {
                std::string data = "{\"modelMetrics\":{\"";
                data += model_;
                data += "\":{\"requests\":{\"count\":";
                append_num(data, requests);
                data += ",\"cost\":1},\"usage\":{\"inputTokens\":";
                append_num(data, input);
                data += ",\"outputTokens\":";
                append_num(data, output);
                data += ",\"cacheReadTokens\":";
                append_num(data, cache_read);
                data += ",\"cacheWriteTokens\":0}}},\"totalPremiumRequests\":";
                append_num(data, requests);
                data += '}';
                event(out, "session.shutdown", data);
                ++totals.records;
                // One usage record per snapshot; telemetry adds one more per model call.
                ++totals.usage_records;
                ++runs;
            }
        }
        return out;
    }

private:
    void event(std::string& out, std::string_view type, const std::string& data) {
        // A roughly log-uniform step of 200 ms to 60 s keeps timestamps strictly rising. Telemetry
        // reads the clock as the latest event left it.
        now_ms_ += static_cast<std::int64_t>(rng_.spread(200, 60'000));
        out += "{\"type\":\"";
        out += type;
        out += "\",\"data\":";
        out += data;
        out += ",\"id\":\"" + uuid(rng_) + "\",\"timestamp\":\"" + timestamp_text(now_ms_) + "\",\"parentId\":null}\n";
    }

    void telemetry(std::string& otel, std::uint64_t prompt, std::uint64_t cached, std::uint64_t produced,
                   Totals& totals) {
        // All three records of one call share this trace id, and each one gets its own span id.
        std::string trace;
        append_hex(trace, rng_, 32);
        // The time is in whole seconds, and spans start three seconds before it.
        const std::uint64_t end_s = static_cast<std::uint64_t>(now_ms_ / 1000);
        std::string usage = ",\"gen_ai.usage.input_tokens\":";
        append_num(usage, prompt);
        usage += ",\"gen_ai.usage.output_tokens\":";
        append_num(usage, produced);
        usage += ",\"gen_ai.usage.cache_read.input_tokens\":";
        append_num(usage, cached);
        const std::string common =
            ",\"gen_ai.conversation.id\":\"" + id_ + "\",\"gen_ai.response.model\":\"" + std::string(model_) + "\"";
        // The inference record takes the shape of a log event (hrTime, body). Chat and
        // invoke_agent are spans named by operation and model, such as "chat gpt-5". All three
        // carry the same usage and conversation attributes.
        for (const char* kind : {"chat", "inference", "invoke_agent"}) {
            std::string span;
            append_hex(span, rng_, 16);
            const std::string_view k = kind;
            if (k == "inference") {
                otel += "{\"hrTime\":[" + std::to_string(end_s) + ",0],\"spanContext\":{\"traceId\":\"" + trace +
                        "\",\"spanId\":\"" + span +
                        "\"},\"body\":\"GenAI inference\",\"attributes\":{\"event.name\":"
                        "\"gen_ai.client.inference.operation.details\"" +
                        common + usage + "}}\n";
            } else {
                otel += "{\"type\":\"span\",\"traceId\":\"" + trace + "\",\"spanId\":\"" + span + "\",\"name\":\"" +
                        std::string(k) + " " + std::string(model_) + "\",\"kind\":1,\"startTime\":[" +
                        std::to_string(end_s - 3) + ",0],\"endTime\":[" + std::to_string(end_s) +
                        ",0],\"attributes\":{\"gen_ai.operation.name\":\"" + std::string(k) + "\"" + common + usage +
                        "},\"status\":{\"code\":0}}\n";
            }
            ++totals.records;
        }
        // The call's three lines count as three records but as only one usage record.
        ++totals.usage_records;
    }

    Rng& rng_;
    const Pools& pools_;
    std::string id_;
    std::int64_t now_ms_;
    std::string_view model_;
    Context context_;
};

}  // namespace

// Writes sessions until the written bytes plus the buffered telemetry reach the budget. Each
// session's log becomes its own file, and its telemetry collects in a buffer that is shared across
// sessions.
Totals make_copilot(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    // About one session in eight (125 per mille) takes a model name from the unknown list.
    const ModelMix models{kCopilotKnown, kCopilotUnknown, 125};
    Totals totals;
    std::string otel;
    std::uint64_t otel_files = 0;
    // Writes the buffered telemetry as the next numbered file (copilot-otel-0.jsonl, then -1, and
    // so on) and counts its bytes. An empty buffer writes nothing.
    const auto flush_otel = [&] {
        if (otel.empty()) return;
        sink(fs::path(".copilot") / "otel" / ("copilot-otel-" + std::to_string(otel_files++) + ".jsonl"), otel);
        ++totals.files;
        totals.bytes += otel.size();
        otel.clear();
    };
    while (totals.bytes + otel.size() < budget) {
        const std::int64_t start = session_start(rng);
        CopilotSession session(rng, pools, start, models.pick(rng));
        // The std::min turns an overrun budget into zero bytes left instead of wrapping around. 16
        // << 20 caps large sessions at 16 MiB.
        const std::uint64_t target =
            session_target(rng, 16 << 20, budget - std::min(budget, totals.bytes + otel.size()), shape);
        const std::string bytes = session.write(target, otel, totals);
        sink(fs::path(".copilot") / "session-state" / session.id() / "events.jsonl", bytes);
        ++totals.files;
        totals.bytes += bytes.size();
        // The buffer is flushed only after it passes 8 MiB, so each telemetry file holds the calls
        // of several sessions.
        if (otel.size() > (8u << 20)) flush_otel();
    }
    // The final flush writes whatever telemetry remains below the 8 MiB threshold.
    flush_otel();
    return totals;
}

}  // namespace vela_bench::corpus
