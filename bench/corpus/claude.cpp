// Claude Code: ~/.claude/projects/<project>/<session>.jsonl, one line per
// content block of each response (the same message id and usage on every
// block, a placeholder output count until the last), tool results as user
// lines; now and then a sub-agent transcript below <session>/subagents/, and
// a fork that copies a session's opening before going its own way.

#include "generators.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kClaudeKnown[] = {"claude-sonnet-4-5-20250929", "claude-sonnet-4-5-20250929",
                                             "claude-opus-4-1-20250805", "claude-haiku-4-5-20251001",
                                             "claude-sonnet-4-6"};
constexpr std::string_view kClaudeUnknown[] = {"claude-internal-preview", "corp-claude-proxy"};

// ClaudeTranscript writes one JSON-lines file. It keeps the parent chain, the clock, the context
// and the last tool id, while the sidechain flag marks sub-agent lines.
class ClaudeTranscript {
public:
    ClaudeTranscript(Rng& rng, const Pools& pools, std::string session, std::int64_t start_ms, std::string_view model,
                     bool sidechain)
        : rng_(rng),
          pools_(pools),
          session_(std::move(session)),
          now_ms_(start_ms),
          model_(model),
          sidechain_(sidechain) {}

    // Writes turns until the text holds at least `target` bytes.
    std::string write(std::size_t target, Totals& totals) {
        std::string out;
        out.reserve(target + 300'000);
        while (out.size() < target) {
            user_line(out, pools_.prose.slice(rng_, user_text_length(rng_)), "");
            ++totals.records;
            // Every round but the last ends in a tool call followed by its result line. The last
            // round ends the turn.
            const auto rounds = rng_.between(1, 12);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) {
                const bool tool = r + 1 < rounds;
                // response returns the number of lines it wrote. Only one usage record is counted
                // per response, because all its lines share one message id and one usage.
                totals.records += response(out, tool);
                ++totals.usage_records;
                if (tool) {
                    user_line(out, pools_.code.slice(rng_, tool_output_length(rng_)), tool_id_);
                    ++totals.records;
                }
            }
        }
        return out;
    }

private:
    // head opens a line's JSON object without closing it; callers append the message and close it.
    // Each line's uuid becomes the next line's parentUuid, chaining user, tool-result and
    // assistant lines alike.
    void head(std::string& out, std::string_view type) {
        const std::string id = uuid(rng_);
        now_ms_ += static_cast<std::int64_t>(rng_.spread(200, 60'000));
        out += "{\"parentUuid\":";
        append_string_or_null(out, parent_);
        out += ",\"isSidechain\":";
        out += sidechain_ ? "true" : "false";
        out += ",\"userType\":\"external\",\"cwd\":\"/home/dev/app\",\"sessionId\":\"";
        out += session_;
        out += "\",\"version\":\"2.1.104\",\"gitBranch\":\"main\",\"type\":\"";
        out += type;
        out += "\",\"uuid\":\"";
        out += id;
        out += "\",\"timestamp\":\"";
        out += timestamp_text(now_ms_);
        out += '"';
        parent_ = id;
    }

    void user_line(std::string& out, std::string_view text, std::string_view tool_id) {
        head(out, "user");
        context_.grow(rng_, text.size());
        // An empty tool_id gives plain string content. Otherwise the content is a tool_result
        // array naming the call it answers.
        if (tool_id.empty()) {
            out += ",\"message\":{\"role\":\"user\",\"content\":\"";
            out += text;
            out += "\"}}\n";
            return;
        }
        out += ",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"";
        out += tool_id;
        out += "\",\"type\":\"tool_result\",\"content\":\"";
        out += text;
        out += "\"}]}}\n";
    }

    // One response, a line per block: thinking, text, then a tool call or the
    // end. Returns the lines written.
    std::size_t response(std::string& out, bool tool) {
        std::string message_id = "msg_01";
        append_hex(message_id, rng_, 22);
        std::string request_id = "req_011";
        append_hex(request_id, rng_, 21);
        const auto text = pools_.prose.slice(rng_, assistant_text_length(rng_));
        const ReplyTokens tokens = reply_tokens(rng_, context_, text.size());
        // The one-hour share is either all of cache_write or zero, so the five-minute share
        // (cache_write - hour) never underflows.
        const std::uint64_t hour = rng_.chance(460) ? tokens.cache_write : 0;
        // Counted as one optional block, one text block, and for a tool reply a tool_use plus one
        // optional block. With both optional blocks and a tool, that makes 4 lines: block 0 is
        // thinking-length prose, blocks 1–2 are the reply text, and block 3 is the tool_use. With
        // no tool and no extra block, there is 1 line, carrying the thinking-length prose.
        const std::size_t blocks = (rng_.chance(400) ? 1 : 0) + 1 + (tool ? 1 + (rng_.chance(200) ? 1 : 0) : 0);
        // A new id is made before the loop. The final tool_use block and the tool result line that
        // write appends next both read it.
        if (tool) tool_id_ = tool_use_id(rng_);
        for (std::size_t b = 0; b < blocks; ++b) {
            const bool last = b + 1 == blocks;
            head(out, "assistant");
            out += ",\"requestId\":\"";
            out += request_id;
            out += "\",\"message\":{\"id\":\"";
            out += message_id;
            out += "\",\"type\":\"message\",\"role\":\"assistant\",\"model\":\"";
            out += model_;
            out += "\",\"content\":[";
            if (last && tool) {
                out += "{\"type\":\"tool_use\",\"id\":\"";
                out += tool_id_;
                out += "\",\"name\":\"Read\",\"input\":{\"file_path\":\"/home/dev/app/";
                out += rng_.pick(kFileNames);
                out += "\"}}";
            } else {
                out += "{\"type\":\"text\",\"text\":\"";
                out += b == 0 ? pools_.prose.slice(rng_, thinking_length(rng_)) : text;
                out += "\"}";
            }
            out += "],\"stop_reason\":";
            // stop_reason stays null on every line but the last.
            out += last ? (tool ? "\"tool_use\"" : "\"end_turn\"") : "null";
            out += ",\"stop_sequence\":null,\"usage\":{\"input_tokens\":";
            append_num(out, tokens.input);
            out += ",\"cache_creation_input_tokens\":";
            append_num(out, tokens.cache_write);
            out += ",\"cache_read_input_tokens\":";
            append_num(out, tokens.cache_read);
            out += ",\"cache_creation\":{\"ephemeral_5m_input_tokens\":";
            append_num(out, tokens.cache_write - hour);
            out += ",\"ephemeral_1h_input_tokens\":";
            append_num(out, hour);
            out += "},\"output_tokens\":";
            // Earlier lines get a placeholder output count of 1–10; only the last line carries the
            // real count.
            append_num(out, last ? tokens.output : rng_.between(1, 10));
            out += ",\"service_tier\":\"standard\"}}}\n";
        }
        // Context grows after the lines are written, so the next reply's token counts include this
        // text.
        context_.grow(rng_, text.size());
        return blocks;
    }

    Rng& rng_;
    const Pools& pools_;
    std::string session_;
    std::int64_t now_ms_;
    std::string_view model_;
    bool sidechain_;
    std::string parent_;
    std::string tool_id_;
    Context context_;
};

}  // namespace

Totals make_claude(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    static constexpr std::string_view kProjects[] = {"-home-dev-web-shop", "-home-dev-api-gateway",
                                                     "-home-dev-ml-pipeline", "-home-dev-infra", "-home-dev-cli-tool"};
    const ModelMix models{kClaudeKnown, kClaudeUnknown, 30};
    Totals totals;
    // emit keeps the file and byte totals in step with every call to sink.
    const auto emit = [&](const fs::path& path, const std::string& bytes) {
        sink(path, bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    };
    while (totals.bytes < budget) {
        const fs::path project = fs::path(".claude") / "projects" / std::string(rng.pick(kProjects));
        const std::string session = uuid(rng);
        const std::int64_t start = session_start(rng);
        ClaudeTranscript transcript(rng, pools, session, start, models.pick(rng), false);
        // Main sessions are capped at 24 << 20 (24 MiB) by session_target.
        const std::string bytes = transcript.write(session_target(rng, 24 << 20, budget - totals.bytes, shape), totals);
        emit(project / (session + ".jsonl"), bytes);
        // The sub-agent shares the session id, starts 60 s later and is marked as a sidechain. It
        // uses a fixed model, has its own parent chain and a 2 MiB cap, and its records go into
        // the same totals. The budget check keeps it from being written once the budget is
        // reached.
        if (rng.chance(250) && totals.bytes < budget) {
            ClaudeTranscript agent(rng, pools, session, start + 60'000, "claude-haiku-4-5-20251001", true);
            std::string agent_id = "agent-a";
            append_hex(agent_id, rng, 16);
            emit(project / session / "subagents" / (agent_id + ".jsonl"),
                 agent.write(session_target(rng, 2 << 20, budget - totals.bytes, shape), totals));
        }
        // A fork: the session's first lines again, under the same message ids.
        if (rng.chance(80) && totals.bytes < budget) {
            // The cut is the first newline at or after one third of the file, and substr keeps
            // that newline, so the fork holds whole lines. For a 900-byte session the search
            // starts at byte 300; npos skips the fork. Only files and bytes grow for the fork,
            // since its lines repeat ones already counted.
            const std::size_t cut = bytes.find('\n', bytes.size() / 3);
            if (cut != std::string::npos) emit(project / (uuid(rng) + ".jsonl"), bytes.substr(0, cut + 1));
        }
    }
    return totals;
}

}  // namespace vela_bench::corpus
