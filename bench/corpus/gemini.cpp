// Gemini CLI: ~/.gemini/tmp/<project hash>/chats/session-<time>-<id>.json (a
// whole session) or, in newer versions, .jsonl (one message a line, metadata
// updates as "$set" lines, and a reply written again once its tokens arrive).

#include "generators.hpp"

namespace vela_bench::corpus {

namespace {

// Model pools for Gemini sessions; make_gemini hands both lists to ModelMix.
constexpr std::string_view kGeminiKnown[] = {"gemini-2.5-pro", "gemini-2.5-pro", "gemini-2.5-flash",
                                             "gemini-2.5-flash-lite", "gemini-3-pro-preview"};
constexpr std::string_view kGeminiUnknown[] = {"gemini-exp-internal", "gemma-local-ft"};

// Builds one Gemini CLI session in memory, either as a single JSON object with a messages array or
// as JSON lines, sharing one clock and Context across messages.
class GeminiSession {
public:
    GeminiSession(Rng& rng, const Pools& pools, std::int64_t start_ms, std::string_view model)
        : rng_(rng), pools_(pools), id_(uuid(rng)), start_ms_(start_ms), now_ms_(start_ms), model_(model) {}

    const std::string& id() const { return id_; }

    std::string write(std::size_t target, bool lines, Totals& totals) {
        std::string out;
        // The 300'000 bytes above target leave room for the message that crosses target, since
        // size is checked only between messages.
        out.reserve(target + 300'000);
        if (lines) {
            // projectHash is 64 'a' characters, unrelated to the random hex directory make_gemini
            // writes the file into.
            out += "{\"sessionId\":\"" + id_ + "\",\"projectHash\":\"" + std::string(64, 'a') + "\",\"startTime\":\"" +
                   timestamp_text(start_ms_) + "\",\"lastUpdated\":\"" + timestamp_text(start_ms_) +
                   "\",\"kind\":\"main\"}\n";
        } else {
            out += "{\"sessionId\":\"" + id_ + "\",\"projectHash\":\"" + std::string(64, 'a') + "\",\"startTime\":\"" +
                   timestamp_text(start_ms_) + "\",\"messages\":[";
        }
        // first only suppresses the comma before the array's first element in JSON form.
        bool first = true;
        while (out.size() < target) {
            message(out, lines, first, false, totals);
            first = false;
            const auto rounds = rng_.between(1, 6);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) message(out, lines, false, true, totals);
            // In JSON-lines form each user message and its replies are followed by a $set line
            // moving lastUpdated to the latest message time.
            if (lines) out += "{\"$set\":{\"lastUpdated\":\"" + timestamp_text(now_ms_) + "\"}}\n";
        }
        // Only the JSON form needs closing: the array ends and lastUpdated is added at the end of
        // the object.
        if (!lines) out += "],\"lastUpdated\":\"" + timestamp_text(now_ms_) + "\"}\n";
        return out;
    }

private:
    void message(std::string& out, bool lines, bool first, bool reply, Totals& totals) {
        now_ms_ += static_cast<std::int64_t>(rng_.spread(500, 120'000));
        const std::string id = uuid(rng_);
        // The head carries the message id and time, so a streamed placeholder and the full reply
        // written after it share both.
        std::string head = "{\"id\":\"" + id + "\",\"timestamp\":\"" + timestamp_text(now_ms_) + "\",\"type\":\"";
        head += reply ? "gemini" : "user";
        head += "\",\"content\":\"";
        const auto text = reply ? pools_.prose.slice(rng_, assistant_text_length(rng_))
                                : pools_.prose.slice(rng_, user_text_length(rng_));
        context_.grow(rng_, text.size());
        if (!lines && !first) out += ',';
        // A message counts as one record even when a streamed reply is written as two lines.
        ++totals.records;
        if (!reply) {
            out += head;
            out += text;
            out += lines ? "\"}\n" : "\"}";
            return;
        }
        // Streamed replies are first written without tokens.
        if (lines && rng_.chance(500)) {
            out += head;
            out += "\",\"model\":\"";
            out += model_;
            out += "\"}\n";
        }
        out += head;
        out += text;
        out += "\",\"thoughts\":[{\"subject\":\"Planning\",\"description\":\"";
        out += pools_.prose.slice(rng_, thinking_length(rng_) / 4);
        out += "\",\"timestamp\":\"" + timestamp_text(now_ms_) + "\"}],\"tokens\":{\"input\":";
        // input is the running prompt plus 9000: a prompt of 20000 gives 29000, and cached is
        // between 30 and 90 percent of that (50 percent gives 14500) or zero.
        const std::uint64_t input = context_.prompt + 9000;
        const std::uint64_t cached = rng_.chance(300) ? 0 : input * rng_.between(30, 90) / 100;
        const std::uint64_t output = text.size() / 4 + rng_.below(300);
        const std::uint64_t thoughts = rng_.chance(400) ? 0 : rng_.spread(50, 4000);
        const std::uint64_t tool = rng_.chance(800) ? 0 : rng_.below(400);
        append_num(out, input);
        out += ",\"output\":";
        append_num(out, output);
        out += ",\"cached\":";
        append_num(out, cached);
        out += ",\"thoughts\":";
        append_num(out, thoughts);
        out += ",\"tool\":";
        append_num(out, tool);
        out += ",\"total\":";
        // total adds input, output, thoughts and tool but not cached, e.g. 29000 + 600 + 1000 + 0
        // = 30600.
        append_num(out, input + output + thoughts + tool);
        out += "},\"model\":\"";
        out += model_;
        out += "\"";
        // A tool result grows the context after this reply's tokens were set, so it only raises
        // later replies' input.
        if (rng_.chance(600)) {
            const auto output_text = pools_.code.slice(rng_, tool_output_length(rng_));
            context_.grow(rng_, output_text.size());
            out += ",\"toolCalls\":[{\"id\":\"read_file-";
            append_num(out, static_cast<std::uint64_t>(now_ms_));
            out += "\",\"name\":\"read_file\",\"args\":{\"absolute_path\":\"/home/dev/app/";
            out += rng_.pick(kFileNames);
            out += "\"},\"result\":[{\"functionResponse\":{\"response\":{\"output\":\"";
            out += output_text;
            out += "\"}}}],\"status\":\"success\"}]";
        }
        out += lines ? "}\n" : "}";
        // Every reply counts once as usage, a streamed one included.
        ++totals.usage_records;
    }

    Rng& rng_;
    const Pools& pools_;
    std::string id_;
    std::int64_t start_ms_;
    std::int64_t now_ms_;
    std::string_view model_;
    Context context_;
};

}  // namespace

// Writes sessions until the byte total reaches budget, each into a random 64-hex project
// directory, choosing the .json or .jsonl form per session.
Totals make_gemini(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    const ModelMix models{kGeminiKnown, kGeminiUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        std::string project;
        append_hex(project, rng, 64);
        const std::int64_t start = session_start(rng);
        GeminiSession session(rng, pools, start, models.pick(rng));
        const bool lines = rng.chance(300);
        // budget - totals.bytes cannot wrap, as the loop runs only while bytes are below budget;
        // 16 << 20 is 16,777,216.
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes, shape);
        const std::string bytes = session.write(target, lines, totals);
        // The name keeps the first 16 characters of the start time, date through minute, and the
        // first 8 characters of the session id.
        const std::string name = "session-" + timestamp_text(start).substr(0, 16) + "-" + session.id().substr(0, 8);
        sink(fs::path(".gemini") / "tmp" / project / "chats" / (name + (lines ? ".jsonl" : ".json")), bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

}  // namespace vela_bench::corpus
