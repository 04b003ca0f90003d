// Qwen Code: ~/.qwen/projects/<project>/chats/<session>.jsonl, one record a line.

#include "generators.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kQwenKnown[] = {"qwen3-coder-plus",  "qwen3-coder-plus",
                                           "qwen3-coder-flash", "qwen3-coder-480b-a35b-instruct",
                                           "qwen3-max",         "qwen-plus"};
constexpr std::string_view kQwenUnknown[] = {"qwen3-coder-local-ft", "coder-model", "my-vllm-endpoint",
                                             "qwen-internal-2025-09"};

// Writes one Qwen Code chat as JSON lines. write() drives the helpers in a fixed order: a user
// line, then for each round an assistant line and its telemetry, then a tool line and telemetry
// for each call. Every line goes through head(), which chains parentUuid to the previous line's
// uuid. tool_line depends on the call ids that the preceding assistant_line stored.
class QwenSession {
public:
    // `project` is the working directory's name; the chats directory is named after its whole path.
    QwenSession(Rng& rng, const Pools& pools, std::string project, std::int64_t start_ms, std::string_view model)
        : rng_(rng),
          pools_(pools),
          session_id_(uuid(rng)),
          project_(std::move(project)),
          now_ms_(start_ms),
          model_(model),
          cwd_("/home/dev/" + project_) {}

    // Turns every '/' into '-', so "/home/dev/web-shop-3" becomes "-home-dev-web-shop-3".
    std::string directory() const {
        std::string name = cwd_;
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }

    const std::string& id() const { return session_id_; }

    // Writes records until the file holds at least `target` bytes.
    std::string write(std::size_t target, Totals& totals) {
        std::string out;
        // The reserve leaves headroom because the file can overshoot `target` by the round being
        // written when it is reached.
        out.reserve(target + 300'000);
        // Each pass writes one user line and then 1–10 rounds. The size is checked again before
        // every round.
        while (out.size() < target) {
            user_line(out);
            ++totals.records;
            const auto rounds = rng_.between(1, 10);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) {
                // Most replies call tools, sometimes several at once; the last one answers.
                const std::uint64_t calls =
                    r + 1 < rounds || rng_.chance(200) ? (rng_.chance(250) ? 2 + rng_.below(2) : 1) : 0;
                // `calls` is nonzero on every round but the last. The last round calls tools only
                // when rng.chance(200) succeeds, and that draw happens only there because || stops
                // early. A round with calls makes one, or with chance(250) makes 2 or 3. For
                // example, with 3 rounds, rounds 0 and 1 always call tools.
                if (assistant_line(out, calls)) ++totals.usage_records;
                telemetry_line(out, "qwen-code.api_response");
                // The two records are the assistant line and its telemetry line. usage_records
                // counts only assistant lines that carry usageMetadata.
                totals.records += 2;
                for (std::uint64_t c = 0; c < calls; ++c) {
                    tool_line(out, c);
                    telemetry_line(out, "qwen-code.tool_call");
                    totals.records += 2;
                }
            }
        }
        return out;
    }

private:
    // Opens the record with its shared fields and leaves the object open, so every caller must
    // finish it with "}\n". Setting parent_ to this line's uuid makes it the parent of the next
    // line.
    void head(std::string& out, std::string_view type) {
        const std::string id = uuid(rng_);
        now_ms_ += static_cast<std::int64_t>(rng_.spread(300, 90'000));
        out += "{\"uuid\":\"";
        out += id;
        out += "\",\"parentUuid\":";
        append_string_or_null(out, parent_);
        out += ",\"sessionId\":\"";
        out += session_id_;
        out += "\",\"timestamp\":\"";
        out += timestamp_text(now_ms_);
        out += "\",\"type\":\"";
        out += type;
        out += "\",\"cwd\":\"";
        out += cwd_;
        out += "\",\"version\":\"0.0.14\",\"gitBranch\":\"main\"";
        parent_ = id;
    }

    // The user text grows the context that later assistant and telemetry lines report.
    void user_line(std::string& out) {
        head(out, "user");
        const auto text = pools_.prose.slice(rng_, user_text_length(rng_));
        context_.grow(rng_, text.size());
        out += ",\"message\":{\"role\":\"user\",\"parts\":[{\"text\":\"";
        out += text;
        out += "\"}]}}\n";
    }

    // Returns whether the line carries usage.
    bool assistant_line(std::string& out, std::uint64_t calls) {
        head(out, "assistant");
        out += ",\"model\":\"";
        out += model_;
        out += "\",\"message\":{\"role\":\"model\",\"parts\":[";
        const std::uint64_t thoughts = rng_.chance(250) ? rng_.spread(50, 3000) : 0;
        if (thoughts != 0) {
            out += "{\"text\":\"";
            out += pools_.prose.slice(rng_, thinking_length(rng_));
            out += "\",\"thought\":true},";
        }
        const auto text = pools_.prose.slice(rng_, assistant_text_length(rng_));
        out += "{\"text\":\"";
        out += text;
        out += "\"}";
        call_ids_.clear();
        for (std::uint64_t c = 0; c < calls; ++c) {
            std::string id = "call_";
            append_hex(id, rng_, 24);
            out += ",{\"functionCall\":{\"id\":\"";
            out += id;
            out += "\",\"name\":\"read_file\",\"args\":{\"absolute_path\":\"/home/dev/";
            out += project_;
            out += '/';
            out += rng_.pick(kFileNames);
            out += "\"}}}";
            call_ids_.push_back(std::move(id));
        }
        out += "]}";
        // A few messages were cut off before the final chunk and carry no usage.
        const bool usage = !rng_.chance(60);
        if (usage) {
            // The prompt is the context plus 6000. Take a context of 10000: the prompt is 16000, a
            // draw of 50 caches 8000, and 2000 bytes of text with 100 added gives 600 candidates.
            // Without thoughts or the occasional extra, the total is 16600.
            const std::uint64_t prompt = context_.prompt + 6000;
            const std::uint64_t cached = rng_.chance(200) ? 0 : prompt * rng_.between(40, 95) / 100;
            const std::uint64_t candidates = text.size() / 4 + rng_.below(400);
            std::uint64_t total = prompt + candidates + thoughts;
            if (rng_.chance(100)) total += rng_.below(500);
            out += ",\"usageMetadata\":{\"promptTokenCount\":";
            append_num(out, prompt);
            out += ",\"candidatesTokenCount\":";
            append_num(out, candidates);
            if (thoughts != 0) {
                out += ",\"thoughtsTokenCount\":";
                append_num(out, thoughts);
            }
            out += ",\"cachedContentTokenCount\":";
            append_num(out, cached);
            out += ",\"totalTokenCount\":";
            append_num(out, total);
            out += '}';
        }
        // The reply grows the context only after usage is computed, so a line's prompt never
        // includes its own text.
        context_.grow(rng_, text.size());
        out += "}\n";
        return usage;
    }

    // `call` indexes the ids from the latest assistant_line and must be below the `calls` count
    // passed to it. The displayed line count is the output's bytes over 40, plus 1, so 800 bytes
    // reads "Read 21 lines".
    void tool_line(std::string& out, std::size_t call) {
        const std::string& call_id = call_ids_[call];
        head(out, "tool_result");
        const auto output = pools_.code.slice(rng_, tool_output_length(rng_));
        context_.grow(rng_, output.size());
        out += ",\"message\":{\"role\":\"user\",\"parts\":[{\"functionResponse\":{\"id\":\"";
        out += call_id;
        out += "\",\"name\":\"read_file\",\"response\":{\"output\":\"";
        out += output;
        out += "\"}}}]},\"toolCallResult\":{\"callId\":\"";
        out += call_id;
        out += "\",\"status\":\"success\",\"resultDisplay\":\"Read ";
        append_num(out, output.size() / 40 + 1);
        out += " lines\"}}\n";
    }

    // Reports the current context size as the input token count and a drawn duration between 400
    // and 60'000 ms.
    void telemetry_line(std::string& out, std::string_view event) {
        head(out, "system");
        out += ",\"subtype\":\"ui_telemetry\",\"systemPayload\":{\"uiEvent\":{\"event.name\":\"";
        out += event;
        out += "\",\"model\":\"";
        out += model_;
        out += "\",\"duration_ms\":";
        append_num(out, rng_.spread(400, 60'000));
        out += ",\"input_token_count\":";
        append_num(out, context_.prompt);
        out += "}}}\n";
    }

    // rng_ and pools_ are references, and model_ is a view, so all three must outlive the session.
    Rng& rng_;
    const Pools& pools_;
    std::string session_id_;
    std::string project_;
    std::int64_t now_ms_;
    std::string_view model_;
    std::string parent_;
    // cwd_ is built from project_ in the constructor, so it must stay declared after project_.
    std::string cwd_;
    std::vector<std::string> call_ids_;
    Context context_;
};

}  // namespace

Totals make_qwen(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    static constexpr std::string_view kProjects[] = {"web-shop",   "api-gateway", "ml-pipeline", "infra",
                                                     "mobile-app", "docs-site",   "cli-tool",    "data-etl"};
    const ModelMix models{kQwenKnown, kQwenUnknown, 125};
    Totals totals;
    // The loop condition keeps totals.bytes below budget, so budget - totals.bytes cannot wrap.
    while (totals.bytes < budget) {
        // The project name is a listed name with a numeric suffix, so several sessions can share
        // one chats directory.
        const std::string project = std::string(rng.pick(kProjects)) + "-" + std::to_string(rng.below(6));
        const std::int64_t start = session_start(rng);
        QwenSession session(rng, pools, project, start, models.pick(rng));
        const std::uint64_t target = session_target(rng, 24 << 20, budget - totals.bytes, shape);
        const std::string bytes = session.write(target, totals);
        sink(fs::path(".qwen") / "projects" / session.directory() / "chats" / (session.id() + ".jsonl"), bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

// Writes a single sample chat of at least `size` bytes. Its pools and generator come from `seed`,
// and its project, start time and model are fixed. The counts it gathers are thrown away.
std::string qwen_chat_file(std::uint64_t seed, std::size_t size) {
    const Pools pools = make_pools(seed);
    Rng rng = source_rng(seed, "qwen-sample");
    QwenSession session(rng, pools, "web-shop", kBaseMs, "qwen3-coder-plus");
    Totals totals;
    return session.write(size, totals);
}

}  // namespace vela_bench::corpus
