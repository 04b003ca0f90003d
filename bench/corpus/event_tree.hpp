/*
 * Writes synthetic Pi and OpenClaw session logs as JSON lines into a caller's string, one
 * EventTreeSession per file. A session first calls header(), whose session line is followed by a
 * model_change event, then replay() for a fork, then write(), which appends user, assistant and
 * tool-result turns until the string reaches a target size. Every event line goes through event(),
 * which gives it a fresh 8-hex id and links it to the previous event through parent_, so the lines
 * form one chain in write order. The clock, the Context and tool_id_ are shared by all the
 * writers, and the Rng and Pools are held by reference for the session's lifetime.
 */
#pragma once
// Pi and OpenClaw: JSON-lines event trees. Every line is an event with an "id"
// and the "parentId" of the event before it; a header line opens the file.
// Pi: ~/.pi/agent/sessions/--home-dev-<project>--/<time>_<uuid>.jsonl, and
// some sessions are forks that start by repeating their parent's usage.
// OpenClaw: ~/.openclaw/agents/<agent>/sessions/<uuid>.jsonl.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"

namespace vela_bench::corpus {

// Model pools for Pi and OpenClaw sessions: known names and names outside that list; the known
// list holds claude-sonnet-4-5 twice.
inline constexpr std::string_view kTreeKnown[] = {"claude-sonnet-4-5", "claude-sonnet-4-5", "claude-opus-4-1", "gpt-5",
                                                  "gpt-5-codex",       "gemini-2.5-pro"};
inline constexpr std::string_view kTreeUnknown[] = {"local-llama-70b", "router-default", "preview-model-x"};

// The file-name time of a Pi or OpenClaw session: 2025-06-01T12-00-00-123Z.
std::string pi_file_time(std::int64_t ms);

class EventTreeSession {
public:
    // A fresh uuid from rng becomes the session id, and start_ms is both the header time and the
    // clock the turns advance from; only a view of model is kept, so it must outlive the session.
    EventTreeSession(Rng& rng, const Pools& pools, std::int64_t start_ms, std::string_view model)
        : rng_(rng), pools_(pools), session_id_(uuid(rng)), now_ms_(start_ms), model_(model) {}

    const std::string& id() const { return session_id_; }
    std::int64_t now_ms() const { return now_ms_; }

    // The header; `parent` names the file this session was forked from.
    void header(std::string& out, std::string_view cwd, std::string_view parent = {}) {
        out += "{\"type\":\"session\",\"version\":3,\"id\":\"";
        out += session_id_;
        out += "\",\"timestamp\":\"";
        out += timestamp_text(now_ms_);
        out += "\",\"cwd\":\"";
        out += cwd;
        out += '"';
        if (!parent.empty()) {
            out += ",\"parentSession\":\"";
            out += parent;
            out += '"';
        }
        out += "}\n";
        // event() leaves the object open, so model_change's own fields and the closing brace
        // follow; as the first event it is written while parent_ is still empty.
        event(out, "model_change");
        out += ",\"provider\":\"anthropic\",\"modelId\":\"";
        out += model_;
        out += "\"}\n";
    }

    // Appends the usage lines of `source` unchanged (a fork's replay), linked
    // into this session's tree.
    void replay(std::string& out, const std::vector<std::string>& usage_lines) {
        for (const std::string& line : usage_lines) {
            // Each stored line still begins with its original event head; body points at its
            // timestamp field, so a new head with a new id and this tree's parentId, written
            // without a time, is followed by the original timestamp and message.
            const std::size_t body = line.find(",\"timestamp\"");
            event(out, "message", false);
            out.append(line, body, std::string::npos);
        }
    }

    // Writes turns until the file holds at least `target` bytes. Usage lines are
    // also kept in `usage_lines` (without their event head) for forks.
    void write(std::string& out, std::size_t target, Totals& totals, std::vector<std::string>* usage_lines) {
        // Size is checked only before each turn and each round, so the last line can carry the
        // file past target, and a user message that crosses target ends the file with no reply.
        while (out.size() < target) {
            user(out);
            ++totals.records;
            const auto rounds = rng_.between(1, 8);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) {
                // Every round but the last calls the tool, and the last does only when
                // rng_.chance(200) holds; with rounds = 3, rounds 0 and 1 always call it and round
                // 2 may.
                const bool calls_tool = r + 1 < rounds || rng_.chance(200);
                // begin marks where the assistant line starts, so the stored copy is exactly that
                // line with its newline, kept only when it carried usage.
                const std::size_t begin = out.size();
                if (assistant(out, calls_tool)) {
                    ++totals.usage_records;
                    if (usage_lines != nullptr) usage_lines->push_back(out.substr(begin));
                }
                ++totals.records;
                if (calls_tool) {
                    tool_result(out);
                    ++totals.records;
                }
            }
        }
    }

private:
    // {"type":"<type>","id":"<8 hex>","parentId":<previous or null>[,"timestamp":"<now>"]
    void event(std::string& out, std::string_view type, bool with_time = true) {
        // The id is built apart from out because it becomes parent_ once the head is written.
        std::string id;
        append_hex(id, rng_, 8);
        out += "{\"type\":\"";
        out += type;
        out += "\",\"id\":\"";
        out += id;
        out += "\",\"parentId\":";
        append_string_or_null(out, parent_);
        if (with_time) {
            out += ",\"timestamp\":\"";
            out += timestamp_text(now_ms_);
            out += '"';
        }
        // Each new event becomes the parent of the next; callers must close the open object
        // themselves.
        parent_ = std::move(id);
    }

    void user(std::string& out) {
        // The clock moves before the head is written, so the event's timestamp and the message's
        // numeric timestamp hold the same time.
        now_ms_ += static_cast<std::int64_t>(rng_.spread(2'000, 600'000));
        event(out, "message");
        const auto text = pools_.prose.slice(rng_, user_text_length(rng_));
        context_.grow(rng_, text.size());
        out += ",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"";
        out += text;
        out += "\"}],\"timestamp\":";
        append_num(out, static_cast<std::uint64_t>(now_ms_));
        out += "}}\n";
    }

    bool assistant(std::string& out, bool calls_tool) {
        now_ms_ += static_cast<std::int64_t>(rng_.spread(500, 90'000));
        event(out, "message");
        out += ",\"message\":{\"role\":\"assistant\",\"content\":[";
        if (rng_.chance(300)) {
            out += "{\"type\":\"thinking\",\"thinking\":\"";
            out += pools_.prose.slice(rng_, thinking_length(rng_));
            out += "\"},";
        }
        const auto text = pools_.prose.slice(rng_, assistant_text_length(rng_));
        out += "{\"type\":\"text\",\"text\":\"";
        out += text;
        out += '"';
        out += '}';
        if (calls_tool) {
            tool_id_ = tool_use_id(rng_);
            out += ",{\"type\":\"toolCall\",\"id\":\"";
            out += tool_id_;
            out += "\",\"name\":\"read\",\"arguments\":{\"path\":\"";
            out += rng_.pick(kFileNames);
            out += "\"}}";
        }
        out += "],\"api\":\"anthropic-messages\",\"provider\":\"anthropic\",\"model\":\"";
        out += model_;
        out += '"';
        // Aborted replies carry no usage.
        const bool usage = !rng_.chance(40);
        if (usage) {
            // Tokens come from the context as it stood before this reply; context_ grows by the
            // reply text only at the end of the method.
            const auto [input, cache_write, cache_read, output] = reply_tokens(rng_, context_, text.size());
            out += ",\"usage\":{\"input\":";
            append_num(out, input);
            out += ",\"output\":";
            append_num(out, output);
            out += ",\"cacheRead\":";
            append_num(out, cache_read);
            out += ",\"cacheWrite\":";
            append_num(out, cache_write);
            out += ",\"totalTokens\":";
            // totalTokens sums all four counts, e.g. 1200 + 300 + 40000 + 500 = 42000.
            append_num(out, input + output + cache_read + cache_write);
            out +=
                ",\"cost\":{\"input\":0.0001,\"output\":0.002,\"cacheRead\":0.0003,\"cacheWrite\":0.001,\"total\":0.00";
            // The cost total is the literal 0.00 followed by a number from rng_.between(100,
            // 99999), e.g. 4321 gives 0.004321.
            append_num(out, rng_.between(100, 99999));
            out += "}}";
        }
        out += ",\"stopReason\":\"";
        // A toolUse reply is always followed by the toolResult that write() appends next.
        out += calls_tool ? "toolUse" : "stop";
        out += "\",\"timestamp\":";
        append_num(out, static_cast<std::uint64_t>(now_ms_));
        out += "}}\n";
        context_.grow(rng_, text.size());
        return usage;
    }

    void tool_result(std::string& out) {
        now_ms_ += static_cast<std::int64_t>(rng_.spread(100, 20'000));
        event(out, "message");
        // Tool output comes from the code pool and grows the context before the next assistant
        // reply is priced.
        const auto output = pools_.code.slice(rng_, tool_output_length(rng_));
        context_.grow(rng_, output.size());
        out += ",\"message\":{\"role\":\"toolResult\",\"toolCallId\":\"";
        // tool_id_ is the id assistant() just gave the tool call, pairing the result with it.
        out += tool_id_;
        out += "\",\"toolName\":\"read\",\"content\":[{\"type\":\"text\",\"text\":\"";
        out += output;
        out += "\"}],\"isError\":false,\"timestamp\":";
        append_num(out, static_cast<std::uint64_t>(now_ms_));
        out += "}}\n";
    }

    Rng& rng_;
    const Pools& pools_;
    std::string session_id_;
    std::int64_t now_ms_;
    std::string_view model_;
    // Id of the last event written, empty before the first.
    std::string parent_;
    std::string tool_id_;
    // Accumulates text sizes across all turns and feeds reply_tokens.
    Context context_;
};

}  // namespace vela_bench::corpus
