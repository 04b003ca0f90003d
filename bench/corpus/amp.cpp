// Amp: ~/.local/share/amp/threads/T-<id>.json, one JSON document per thread.

#include "generators.hpp"

namespace vela_bench::corpus {

namespace {

// These names and kAmpUnknown below are the two lists ModelMix in make_amp draws from.
// "claude-sonnet-4-5" appears twice in the array.
constexpr std::string_view kAmpKnown[] = {
    "claude-sonnet-4-5", "claude-sonnet-4-5", "claude-sonnet-4", "claude-opus-4-1", "gpt-5",
    "gpt-5-codex",       "claude-3-5-haiku",  "claude-haiku-4-5"};
constexpr std::string_view kAmpUnknown[] = {"amp-router-large", "frontier-preview-x", "internal-oracle-1",
                                            "sonnet-next-experimental"};

// AmpThread builds one thread document in memory. It borrows the generator and pools by reference,
// so both must outlive it, and every draw advances the caller's shared generator. Its own state is
// the clock, the last tool id, the pending ledger and the growing context.
class AmpThread {
public:
    AmpThread(Rng& rng, const Pools& pools, std::int64_t start_ms, std::string_view model)
        : rng_(rng), pools_(pools), now_ms_(start_ms), model_(model) {}

    // The header is written first, then messages in rounds until the text reaches target, then env
    // and the optional ledger. Size is checked only between messages, so the result overshoots
    // target. If target is no larger than the header, the loop never runs and "messages" stays an
    // empty array.
    std::string write(const std::string& id, std::size_t target, Totals& totals) {
        // This is chosen once per thread. With a ledger, usage is counted from ledger events;
        // without one, it is counted from each message's usage object. Either way, each reply that
        // carries usage adds exactly one usage record.
        const bool has_ledger = rng_.chance(500);
        std::string out;
        // The headroom covers the last round, which may run past target before the size check
        // stops the loop.
        out.reserve(target + 300'000);
        out += "{\"v\":";
        append_num(out, rng_.between(20, 900));
        out += ",\"id\":\"";
        out += id;
        out += "\",\"created\":";
        append_num(out, static_cast<std::uint64_t>(now_ms_));
        out += ",\"title\":\"";
        out += pools_.prose.slice(rng_, 40);
        out += "\",\"messages\":[";
        std::uint64_t message_id = 0;
        bool first = true;
        while (out.size() < target) {
            // The first flag puts commas only between array elements, never before the first.
            if (!first) out += ',';
            first = false;
            user_message(out, message_id++);
            ++totals.records;
            const auto rounds = rng_.between(1, 10);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) {
                // Every round but the last calls a tool, and the last does so only sometimes. A
                // tool result always follows its call at once, so no tool_use is left without a
                // result even when the inner loop stops on size.
                const bool calls_tool = r + 1 < rounds || rng_.chance(200);
                out += ',';
                assistant_message(out, message_id++, calls_tool, has_ledger, totals);
                ++totals.records;
                if (calls_tool) {
                    out += ',';
                    tool_result(out, message_id++);
                    ++totals.records;
                }
            }
        }
        // This comes after all messages because ledger_ is filled while they are written.
        out +=
            "],\"env\":{\"initial\":{\"trees\":[{\"displayName\":\"workspace\",\"uri\":\"file:///home/dev/"
            "workspace\"}],\"platform\":{\"os\":\"linux\",\"client\":\"CLI\"}}}";
        if (has_ledger) {
            out += ",\"usageLedger\":{\"events\":[";
            out += ledger_;
            out += "]}";
        }
        out += "}\n";
        return out;
    }

private:
    void user_message(std::string& out, std::uint64_t id) {
        // The clock moves before sentAt is written, so timestamps rise through the thread.
        now_ms_ += static_cast<std::int64_t>(rng_.spread(2'000, 600'000));
        const auto text = pools_.prose.slice(rng_, user_text_length(rng_));
        // Context grows with every user, tool and reply text. assistant_message reads
        // context_.prompt for the cache-read count, so later replies report larger reads.
        context_.grow(rng_, text.size());
        out += "{\"role\":\"user\",\"messageId\":";
        append_num(out, id);
        out += ",\"content\":[{\"type\":\"text\",\"text\":\"";
        out += text;
        out += "\"}],\"meta\":{\"sentAt\":";
        append_num(out, static_cast<std::uint64_t>(now_ms_));
        out += "}}";
    }

    void assistant_message(std::string& out, std::uint64_t id, bool calls_tool, bool has_ledger, Totals& totals) {
        now_ms_ += static_cast<std::int64_t>(rng_.spread(500, 90'000));
        out += "{\"role\":\"assistant\",\"messageId\":";
        append_num(out, id);
        out += ",\"content\":[";
        // An optional thinking block ends with its own comma, since the text block always follows
        // it.
        if (rng_.chance(500)) {
            out += "{\"type\":\"thinking\",\"thinking\":\"";
            out += pools_.prose.slice(rng_, thinking_length(rng_));
            out += "\",\"signature\":\"";
            append_hex(out, rng_, 96);
            out += "\"},";
        }
        const auto text = pools_.prose.slice(rng_, assistant_text_length(rng_));
        out += "{\"type\":\"text\",\"text\":\"";
        out += text;
        out += "\"}";
        if (calls_tool) {
            tool_id_ = "toolu_";
            append_hex(tool_id_, rng_, 24);
            out += ",{\"type\":\"tool_use\",\"id\":\"";
            out += tool_id_;
            out += "\",\"name\":\"Read\",\"input\":{\"path\":\"/home/dev/workspace/";
            out += rng_.pick(kFileNames);
            out += "\"}}";
        }
        out += "],\"state\":{\"type\":\"complete\",\"stopReason\":\"";
        out += calls_tool ? "tool_use" : "end_turn";
        out += "\"}";
        const std::uint64_t input = rng_.between(3, 40);
        const std::uint64_t cache_write = rng_.spread(200, 12'000);
        // Cache reads track the context plus a fixed 8000. Output is about one token per four
        // bytes: a 2,000-byte reply gives 500 plus up to 599.
        const std::uint64_t cache_read = context_.prompt + 8000;
        const std::uint64_t output = text.size() / 4 + rng_.below(600);
        // The timestamp is taken once, so the message usage and its ledger event show the same
        // time.
        const std::string when = timestamp_text(now_ms_);
        // Interrupted replies carry no usage.
        const bool usage = !rng_.chance(40);
        if (usage) {
            out += ",\"usage\":{\"model\":\"";
            out += model_;
            out += "\",\"maxInputTokens\":168000,\"inputTokens\":";
            append_num(out, input);
            out += ",\"outputTokens\":";
            append_num(out, output);
            out += ",\"cacheCreationInputTokens\":";
            append_num(out, cache_write);
            out += ",\"cacheReadInputTokens\":";
            append_num(out, cache_read);
            out += ",\"totalInputTokens\":";
            // totalInputTokens is the sum of the three inputs, e.g. 10 + 500 + 20,000 = 20,510.
            append_num(out, input + cache_write + cache_read);
            if (rng_.chance(100)) {
                out += ",\"totalTokens\":";
                // When present, totalTokens adds output and up to 899 more, so it can exceed the
                // sum of input and output.
                append_num(out, input + cache_write + cache_read + output + rng_.below(900));
            }
            out += ",\"timestamp\":\"";
            out += when;
            out += "\"}";
            // With a ledger, the count is taken by the ledger event below instead, so no reply is
            // counted twice.
            if (!has_ledger) ++totals.usage_records;
        }
        out += '}';
        // A reply without usage gets no ledger event either.
        if (has_ledger && usage) {
            if (!ledger_.empty()) ledger_ += ',';
            ledger_ += "{\"id\":\"evt_";
            append_hex(ledger_, rng_, 20);
            ledger_ += "\",\"timestamp\":\"";
            ledger_ += when;
            ledger_ += "\",\"model\":\"";
            ledger_ += model_;
            ledger_ += "\",\"credits\":";
            append_num(ledger_, rng_.between(1, 90));
            ledger_ += ",\"tokens\":{\"input\":";
            append_num(ledger_, input);
            ledger_ += ",\"output\":";
            append_num(ledger_, output);
            ledger_ += ",\"total\":";
            append_num(ledger_, input + output);
            ledger_ += "},\"operationType\":\"inference\",\"fromMessageId\":";
            // The guard maps id 0 to 0 instead of letting the unsigned subtraction wrap.
            append_num(ledger_, id == 0 ? 0 : id - 1);
            ledger_ += ",\"toMessageId\":";
            append_num(ledger_, id);
            ledger_ += '}';
            ++totals.usage_records;
        }
        // Context grows after the usage is written, so this reply's text shows up in the next
        // reply's cache read.
        context_.grow(rng_, text.size());
    }

    void tool_result(std::string& out, std::uint64_t id) {
        // The tool output comes from the code pool. It reuses tool_id_ from the assistant message
        // just written, which ties the result to its call.
        const auto output = pools_.code.slice(rng_, tool_output_length(rng_));
        context_.grow(rng_, output.size());
        out += "{\"role\":\"user\",\"messageId\":";
        append_num(out, id);
        out += ",\"content\":[{\"type\":\"tool_result\",\"toolUseID\":\"";
        out += tool_id_;
        out += "\",\"run\":{\"status\":\"done\",\"result\":\"";
        out += output;
        out += "\"}}]}";
    }

    Rng& rng_;
    const Pools& pools_;
    std::int64_t now_ms_;
    std::string_view model_;
    std::string tool_id_;
    // Comma-separated event objects collected over the whole thread. They are written into
    // usageLedger only once all messages are done.
    std::string ledger_;
    Context context_;
};

}  // namespace

// Whole threads are written until the byte total reaches budget, so the last one may overshoot.
// budget - totals.bytes cannot underflow because the loop runs only while below budget. 16 << 20
// (16 MiB) is the size cap handed to session_target.
Totals make_amp(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    const ModelMix models{kAmpKnown, kAmpUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string id = "T-" + uuid(rng);
        const std::int64_t start = session_start(rng);
        // All threads share rng, so each thread's content depends on those drawn before it, in
        // order.
        AmpThread thread(rng, pools, start, models.pick(rng));
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes, shape);
        const std::string bytes = thread.write(id, target, totals);
        sink(fs::path(".local") / "share" / "amp" / "threads" / (id + ".json"), bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

// This sample builds its own pools and generator from seed and "amp-sample", with a fixed start
// and model. It reads no shared generator, and its counts are discarded.
std::string amp_thread_file(std::uint64_t seed, std::size_t size) {
    const Pools pools = make_pools(seed);
    Rng rng = source_rng(seed, "amp-sample");
    AmpThread thread(rng, pools, kBaseMs, "claude-sonnet-4-5");
    Totals totals;
    return thread.write("T-" + uuid(rng), size, totals);
}

}  // namespace vela_bench::corpus
