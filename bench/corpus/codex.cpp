// Codex CLI: ~/.codex/sessions/YYYY/MM/DD/rollout-<time>-<thread>.jsonl, one
// file per thread, a few older ones moved to archived_sessions/ and a few
// zstd-compressed. Most bytes are the agent's own context (instructions on the
// session_meta and, in older versions, on every turn_context) and the
// response items (reasoning, tool calls and their output); a token_count with
// the thread's running and last usage follows each model call, older versions
// repeating the previous one before each request on rate-limit updates. Now
// and then a sub-agent thread, and a fork that starts with a copy of its
// parent's lines.

#include <vector>

#include "generators.hpp"

namespace vela_bench::corpus {

namespace {

constexpr std::string_view kCodexKnown[] = {"gpt-5.3-codex", "gpt-5.3-codex", "gpt-5.5",
                                            "gpt-5.4",       "gpt-5-codex",   "gpt-5.2-codex"};
constexpr std::string_view kCodexUnknown[] = {"codex-internal-preview", "google/gemma-4-31B-it"};
constexpr std::string_view kSubagentModel = "gpt-5.1-codex-mini";

// What the agent's version writes.
struct Release {
    std::string_view version;
    // Older: a token_count with "info": null first, the previous token_count
    // again before every request, and a turn_context with the user's
    // instructions on every request.
    bool older;
    // Newest: an "ordinal" on every line and the cache-write count.
    bool ordinal;
    // The length of the session_meta's base instructions; 0: a provider of the
    // user's own, with instructions of any length.
    std::size_t instructions;
};

constexpr Release kReleases[] = {{"0.104.0", true, false, 12'800},
                                 {"0.104.0", true, false, 12'800},
                                 {"0.142.5", false, false, 21'300},
                                 {"0.152.1", false, true, 0}};

// A tool's output as the agent keeps it: cut at about ten thousand tokens.
std::size_t output_length(Rng& rng) {
    return rng.chance(20) ? rng.spread(16 << 10, 40 << 10) : rng.spread(100, 16 << 10);
}

// The rollout's name below ~/.codex: sessions/YYYY/MM/DD/rollout-YYYY-MM-DDThh-mm-ss-<thread>.jsonl.
fs::path rollout_path(std::int64_t start_ms, std::string_view thread, bool archived) {
    std::string time = timestamp_text(start_ms).substr(0, 19);
    std::replace(time.begin() + 11, time.end(), ':', '-');
    const std::string name = "rollout-" + time + "-" + std::string(thread) + ".jsonl";
    const fs::path home = ".codex";
    if (archived) return home / "archived_sessions" / name;
    return home / "sessions" / time.substr(0, 4) / time.substr(5, 2) / time.substr(8, 2) / name;
}

struct Usage {
    std::uint64_t input = 0;
    std::uint64_t cached = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t output = 0;
    std::uint64_t reasoning = 0;

    Usage& operator+=(const Usage& other) {
        input += other.input;
        cached += other.cached;
        cache_write += other.cache_write;
        output += other.output;
        reasoning += other.reasoning;
        return *this;
    }
};

// Where a fork may cut its parent's lines: after a call, with the thread's state there.
struct Checkpoint {
    std::size_t offset;
    Usage total;
    Usage last;
    Context context;
    std::string_view model;
};

class CodexRollout {
public:
    CodexRollout(Rng& rng, const Pools& pools, std::string_view encrypted, const Release& release,
                 std::int64_t start_ms, std::string_view model)
        : rng_(rng), pools_(pools), encrypted_(encrypted), release_(release), now_ms_(start_ms), model_(model) {}

    // The opening session_meta; `source` is raw JSON, `forked_from` may be empty.
    void session_meta(std::string_view thread, std::string_view source, std::string_view forked_from) {
        head("session_meta");
        out_ += "{\"id\":\"";
        out_ += thread;
        out_ += "\",\"timestamp\":\"";
        out_ += timestamp_text(now_ms_);
        out_ += "\",\"cwd\":\"/home/dev/app\",\"originator\":\"codex_cli_rs\",\"cli_version\":\"";
        out_ += release_.version;
        out_ += "\",\"source\":";
        out_ += source;
        if (!forked_from.empty()) {
            out_ += ",\"forked_from_id\":\"";
            out_ += forked_from;
            out_ += '"';
        }
        out_ += ",\"model_provider\":\"openai\",\"base_instructions\":{\"text\":\"";
        out_ += pools_.prose.slice(rng_, release_.instructions ? release_.instructions : rng_.spread(90, 21'300));
        out_ += "\"}";
        if (!release_.older && rng_.chance(500)) {
            // Newer versions list the tools of the session's connectors.
            out_ += ",\"dynamic_tools\":[";
            for (std::uint64_t t = 0, tools = rng_.between(2, 8); t < tools; ++t) {
                out_ += t ? "," : "";
                out_ += "{\"type\":\"function\",\"name\":\"";
                out_ += rng_.pick(kFileNames);
                out_ += "\",\"description\":\"";
                out_ += pools_.prose.slice(rng_, rng_.spread(200, 2400));
                out_ += "\",\"inputSchema\":{\"type\":\"object\",\"properties\":{}}}";
            }
            out_ += ']';
        }
        out_ += ",\"git\":{\"commit_hash\":\"";
        append_hex(out_, rng_, 40);
        out_ += "\",\"branch\":\"main\"}}}\n";
    }

    // The instructions the agent sends first: its own, the project's AGENTS.md
    // and the environment.
    void opening() {
        message("developer", "input_text", pools_.prose.slice(rng_, rng_.spread(900, 3900)));
        message("user", "input_text", pools_.prose.slice(rng_, rng_.spread(400, 4200)));
        message("user", "input_text", pools_.code.slice(rng_, 260));
        if (release_.older) token_count_null();
    }

    // Continues the thread of a parent's checkpoint: its counts and model.
    void resume(const Checkpoint& at) {
        total_ = at.total;
        last_ = at.last;
        context_ = at.context;
        model_ = at.model;
        have_count_ = true;
    }

    // Writes turns until the rollout holds at least `target` bytes.
    void write(std::size_t target) {
        out_.reserve(target + 300'000);
        do turn();
        while (out_.size() < target);
    }

    // Appends a parent's lines before the next ones, stamped with the present time.
    void append_copy(std::string_view lines) {
        const std::string now = timestamp_text(now_ms_);
        const std::size_t first = out_.size();
        out_ += lines;
        // Every line opens with {"timestamp":"<24 characters>".
        for (std::size_t at = first; at < out_.size(); at = out_.find('\n', at) + 1) {
            out_.replace(at + 14, now.size(), now);
            ++records_;
        }
    }

    const std::string& text() const { return out_; }
    std::uint64_t records() const { return records_; }
    std::uint64_t calls() const { return calls_; }
    const std::vector<Checkpoint>& checkpoints() const { return checkpoints_; }
    std::int64_t now_ms() const { return now_ms_; }

private:
    void head(std::string_view type) {
        now_ms_ += static_cast<std::int64_t>(rng_.spread(20, 20'000));
        ++records_;
        out_ += "{\"timestamp\":\"";
        out_ += timestamp_text(now_ms_);
        out_ += '"';
        if (release_.ordinal) {
            out_ += ",\"ordinal\":";
            append_num(out_, ordinal_++);
        }
        out_ += ",\"type\":\"";
        out_ += type;
        out_ += "\",\"payload\":";
    }

    void event(std::string_view type, std::string_view field, std::string_view text) {
        head("event_msg");
        out_ += "{\"type\":\"";
        out_ += type;
        out_ += "\",\"";
        out_ += field;
        out_ += "\":\"";
        out_ += text;
        out_ += "\"}}\n";
    }

    void message(std::string_view role, std::string_view kind, std::string_view text) {
        head("response_item");
        out_ += "{\"type\":\"message\",\"role\":\"";
        out_ += role;
        out_ += "\",\"content\":[{\"type\":\"";
        out_ += kind;
        out_ += "\",\"text\":\"";
        out_ += text;
        out_ += "\"}]}}\n";
    }

    void turn() {
        const std::string turn_id = uuid(rng_);
        head("event_msg");
        out_ += "{\"type\":\"task_started\",\"turn_id\":\"";
        out_ += turn_id;
        out_ += "\",\"model_context_window\":258400,\"collaboration_mode_kind\":\"default\"}}\n";
        const auto prompt = pools_.prose.slice(rng_, user_text_length(rng_));
        message("user", "input_text", prompt);
        event("user_message", "message", prompt);
        context_.grow(rng_, prompt.size());
        if (!release_.older) turn_context(turn_id);
        const auto requests = rng_.spread(1, 24);
        for (std::uint64_t r = 0; r < requests; ++r) request(turn_id, r + 1 < requests);
        if (rng_.chance(30)) {
            // An interrupted turn: the last counts again, then the abort.
            token_count();
            head("event_msg");
            out_ += "{\"type\":\"turn_aborted\",\"turn_id\":\"";
            out_ += turn_id;
            out_ += "\",\"reason\":\"interrupted\"}}\n";
            return;
        }
        event("task_complete", "last_agent_message", pools_.prose.slice(rng_, rng_.spread(60, 1200)));
    }

    // One model request: reasoning, then a tool call and its output, or the answer.
    void request(std::string_view turn_id, bool tool) {
        if (release_.older) {
            turn_context(turn_id);
            if (have_count_) token_count();
        }
        if (rng_.chance(500)) event("agent_reasoning", "text", pools_.prose.slice(rng_, rng_.spread(30, 120)));
        head("response_item");
        out_ += "{\"type\":\"reasoning\",\"summary\":[],\"content\":null,\"encrypted_content\":\"";
        const std::size_t secret = rng_.spread(600, 4000) & ~std::size_t{3};
        out_ += encrypted_.substr(rng_.below(encrypted_.size() - secret), secret);
        out_ += "\"}}\n";
        std::size_t written = secret * 3 / 4;
        if (!tool || rng_.chance(400)) {
            const auto text = pools_.prose.slice(rng_, tool ? rng_.spread(40, 400) : assistant_text_length(rng_));
            event("agent_message", "message", text);
            message("assistant", "output_text", text);
            written += text.size();
        }
        std::string call_id;
        if (tool) {
            call_id = "call_";
            append_hex(call_id, rng_, 24);
            head("response_item");
            out_ +=
                "{\"type\":\"function_call\",\"name\":\"exec_command\",\"arguments\":\"{\\\"cmd\\\":\\\"sed -n 1,200p ";
            out_ += rng_.pick(kFileNames);
            out_ += "\\\",\\\"workdir\\\":\\\"/home/dev/app\\\"}\",\"call_id\":\"";
            out_ += call_id;
            out_ += "\"}}\n";
        }
        call(written);
        if (tool) {
            const auto output = pools_.code.slice(rng_, output_length(rng_));
            head("response_item");
            out_ += "{\"type\":\"function_call_output\",\"call_id\":\"";
            out_ += call_id;
            out_ += "\",\"output\":\"";
            out_ += output;
            out_ += "\"}}\n";
            context_.grow(rng_, output.size());
        }
    }

    void turn_context(std::string_view turn_id) {
        head("turn_context");
        out_ += "{\"turn_id\":\"";
        out_ += turn_id;
        out_ +=
            "\",\"cwd\":\"/home/dev/app\",\"approval_policy\":\"on-request\",\"sandbox_policy\":{\"type\":"
            "\"workspace-write\",\"network_access\":false},\"model\":\"";
        out_ += model_;
        out_ += "\",\"collaboration_mode\":{\"mode\":\"default\",\"settings\":{\"model\":\"";
        out_ += model_;
        out_ += "\",\"reasoning_effort\":\"medium\",\"developer_instructions\":\"";
        out_ += pools_.prose.slice(rng_, 900);
        out_ += "\"}},\"effort\":\"medium\",\"summary\":\"auto\"";
        if (release_.older) {
            out_ += ",\"user_instructions\":\"";
            out_ += pools_.prose.slice(rng_, 3860);
            out_ += "\",\"truncation_policy\":{\"mode\":\"tokens\",\"limit\":10000}";
        }
        out_ += "}}\n";
    }

    // The usage of one model call that wrote `written` bytes; now and then the
    // context is compacted first and the agent writes its estimate.
    void call(std::size_t written) {
        const std::uint64_t before = context_.prompt;
        context_.grow(rng_, written);
        if (context_.prompt < before) {
            head("response_item");
            out_ += "{\"type\":\"compaction\",\"encrypted_content\":\"";
            out_ += encrypted_.substr(0, 2400);
            out_ += "\"}}\n";
            last_ = Usage{};
            token_count(context_.prompt);
        }
        Usage usage;
        usage.input = context_.prompt + 9000 + rng_.below(400);
        usage.cached = (usage.input - std::min(usage.input, rng_.spread(300, 12'000))) & ~std::uint64_t{127};
        if (release_.ordinal && rng_.chance(300)) usage.cache_write = rng_.spread(200, 4000);
        usage.reasoning = rng_.spread(16, 3000);
        usage.output = usage.reasoning + written / 40 + rng_.below(200) + 1;
        total_ += usage;
        last_ = usage;
        token_count();
        ++calls_;
        checkpoints_.push_back({out_.size(), total_, last_, context_, model_});
    }

    void usage_object(const Usage& usage, std::uint64_t total) {
        out_ += "{\"input_tokens\":";
        append_num(out_, usage.input);
        out_ += ",\"cached_input_tokens\":";
        append_num(out_, usage.cached);
        if (release_.ordinal) {
            out_ += ",\"cache_write_input_tokens\":";
            append_num(out_, usage.cache_write);
        }
        out_ += ",\"output_tokens\":";
        append_num(out_, usage.output);
        out_ += ",\"reasoning_output_tokens\":";
        append_num(out_, usage.reasoning);
        out_ += ",\"total_tokens\":";
        append_num(out_, total);
        out_ += '}';
    }

    void rate_limits() {
        out_ += ",\"rate_limits\":{\"limit_id\":\"codex\",\"limit_name\":null,\"primary\":{\"used_percent\":";
        append_num(out_, rng_.below(100));
        out_ += ".0,\"window_minutes\":300,\"resets_at\":";
        append_num(out_, static_cast<std::uint64_t>(now_ms_ / 1000) + rng_.below(18'000));
        out_ += "},\"secondary\":{\"used_percent\":";
        append_num(out_, rng_.below(100));
        out_ += ".0,\"window_minutes\":10080,\"resets_at\":";
        append_num(out_, static_cast<std::uint64_t>(now_ms_ / 1000) + rng_.below(604'800));
        out_ += "},\"credits\":{\"has_credits\":false,\"unlimited\":false,\"balance\":null},\"plan_type\":null}}}\n";
    }

    void token_count_null() {
        head("event_msg");
        out_ += "{\"type\":\"token_count\",\"info\":null";
        rate_limits();
    }

    // The running and last usage; `estimate` writes a last usage of nothing but
    // the estimated context size.
    void token_count(std::uint64_t estimate = 0) {
        head("event_msg");
        out_ += "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":";
        usage_object(total_, total_.input + total_.output + estimate);
        out_ += ",\"last_token_usage\":";
        usage_object(last_, estimate ? estimate : last_.input + last_.output);
        out_ += ",\"model_context_window\":258400}";
        rate_limits();
        have_count_ = true;
    }

    Rng& rng_;
    const Pools& pools_;
    std::string_view encrypted_;
    const Release& release_;
    std::int64_t now_ms_;
    std::string_view model_;
    std::string out_;
    std::uint64_t ordinal_ = 0;
    std::uint64_t records_ = 0;
    std::uint64_t calls_ = 0;
    bool have_count_ = false;
    Usage total_;
    Usage last_;
    Context context_;
    std::vector<Checkpoint> checkpoints_;
};

// A thread's size: a home's mix, and now and then a thread kept going for
// days, several MiB of rollout even in a home (the large-file corpus holds
// threads of up to 64 MiB).
std::uint64_t thread_target(Rng& rng, std::uint64_t left, Shape shape) {
    if (shape == Shape::home && rng.chance(15)) return std::min<std::uint64_t>(rng.spread(1 << 20, 16 << 20), left);
    return session_target(rng, 64 << 20, left, shape);
}

// Base64 text standing for the encrypted reasoning the agent keeps.
std::string encrypted_pool(Rng& rng) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string pool(256 << 10, '\0');
    for (char& c : pool) c = kDigits[rng.below(64)];
    return pool;
}

}  // namespace

Totals make_codex(std::uint64_t budget, Shape shape, Rng& rng, const Pools& pools, const FileSink& sink) {
    const ModelMix models{kCodexKnown, kCodexUnknown, 40};
    const std::string encrypted = encrypted_pool(rng);
    Totals totals;
    const auto emit = [&](const fs::path& path, const CodexRollout& rollout, bool compress) {
        if (compress) {
            const std::string frame = zstd_frame(rollout.text());
            sink(fs::path(path) += ".zst", frame);
            totals.bytes += frame.size();
        } else {
            sink(path, rollout.text());
            totals.bytes += rollout.text().size();
        }
        ++totals.files;
        totals.records += rollout.records();
        totals.usage_records += rollout.calls();
    };
    while (totals.bytes < budget) {
        const Release& release = rng.pick(kReleases);
        const std::int64_t start = session_start(rng);
        const std::string thread = uuid_v7(rng, start);
        CodexRollout rollout(rng, pools, encrypted, release, start, models.pick(rng));
        rollout.session_meta(thread, "\"cli\"", "");
        rollout.opening();
        rollout.write(thread_target(rng, budget - totals.bytes, shape));
        const bool archived = release.older && rng.chance(200);
        emit(rollout_path(start, thread, archived), rollout, archived && rng.chance(250));

        // A sub-agent the thread spawned: its own counts, from zero.
        if (rng.chance(120) && totals.bytes < budget) {
            const std::int64_t at = start + static_cast<std::int64_t>(rng.spread(10'000, 600'000));
            const std::string child = uuid_v7(rng, at);
            CodexRollout agent(rng, pools, encrypted, release, at, kSubagentModel);
            agent.session_meta(
                child, "{\"subagent\":{\"thread_spawn\":{\"parent_thread_id\":\"" + thread + "\",\"depth\":1}}}", "");
            agent.opening();
            agent.write(session_target(rng, 4 << 20, budget - totals.bytes, shape));
            emit(rollout_path(at, child, false), agent, false);
        }
        // A fork: the parent's lines up to a call, then its own turns.
        if (rng.chance(60) && totals.bytes < budget && rollout.checkpoints().size() > 1) {
            const auto& checkpoints = rollout.checkpoints();
            const Checkpoint& cut = checkpoints[rng.below(checkpoints.size() - 1)];
            const std::int64_t at = rollout.now_ms() + static_cast<std::int64_t>(rng.spread(60'000, 86'400'000));
            const std::string fork_thread = uuid_v7(rng, at);
            CodexRollout fork(rng, pools, encrypted, release, at, cut.model);
            fork.session_meta(fork_thread, "\"cli\"", thread);
            fork.append_copy(std::string_view(rollout.text()).substr(0, cut.offset));
            fork.resume(cut);
            fork.write(session_target(rng, 4 << 20, budget - totals.bytes, shape));
            emit(rollout_path(at, fork_thread, false), fork, false);
        }
    }
    return totals;
}

}  // namespace vela_bench::corpus
