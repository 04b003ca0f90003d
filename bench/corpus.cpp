#include "corpus.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <span>
#include <vector>

namespace vela_bench::corpus {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Deterministic randomness (integer only, so the corpus never depends on libm).

__extension__ typedef unsigned __int128 Wide;

class Rng {
public:
    explicit Rng(std::uint64_t seed) {
        for (auto& word : state_) word = splitmix(seed);
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // Uniform in [0, n).
    std::uint64_t below(std::uint64_t n) {
        return n == 0 ? 0 : static_cast<std::uint64_t>((static_cast<Wide>(next()) * n) >> 64);
    }
    // Uniform in [lo, hi].
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
    // True with probability per_mille / 1000.
    bool chance(unsigned per_mille) { return below(1000) < per_mille; }
    // Roughly log-uniform in [lo, hi]: a uniform octave, then uniform inside it.
    std::uint64_t spread(std::uint64_t lo, std::uint64_t hi) {
        if (lo == 0) lo = 1;
        unsigned octaves = 0;
        while ((lo << (octaves + 1)) <= hi) ++octaves;
        const std::uint64_t base = lo << below(octaves + 1);
        return std::min(hi, base + below(base));
    }
    template <class T>
    const T& pick(std::span<const T> items) {
        return items[below(items.size())];
    }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t splitmix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::uint64_t state_[4];
};

// ---------------------------------------------------------------------------
// Small JSON writing helpers. Text pools hold already escaped JSON string bodies.

void append_num(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void append_escaped(std::string& out, std::string_view raw) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 15];
                } else {
                    out += c;
                }
        }
    }
}

void append_hex(std::string& out, Rng& rng, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < digits; ++i) out += kHex[rng.below(16)];
}

std::string uuid(Rng& rng) {
    std::string out;
    append_hex(out, rng, 8);
    out += '-';
    append_hex(out, rng, 4);
    out += "-4";
    append_hex(out, rng, 3);
    out += '-';
    out += "89ab"[rng.below(4)];
    append_hex(out, rng, 3);
    out += '-';
    append_hex(out, rng, 12);
    return out;
}

// RFC 3339 UTC text with milliseconds, e.g. 2025-06-01T12:00:00.123Z.
std::string timestamp_text(std::int64_t ms) {
    using namespace std::chrono;
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
    const year_month_day ymd(day);
    const std::int64_t in_day = ms - duration_cast<milliseconds>(day.time_since_epoch()).count();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(in_day / 3'600'000), static_cast<long long>(in_day / 60'000 % 60),
                  static_cast<long long>(in_day / 1000 % 60), static_cast<long long>(in_day % 1000));
    return buffer;
}

// ---------------------------------------------------------------------------
// Text pools: long runs of escaped prose and code, cut at piece boundaries so a
// slice never splits an escape sequence or a UTF-8 character.

constexpr std::string_view kWords[] = {
    "the",       "a",        "to",        "of",        "and",     "in",       "is",          "it",       "that",
    "this",      "for",      "with",      "on",        "we",      "should",   "can",         "function", "file",
    "test",      "tests",    "error",     "value",     "return",  "change",   "update",      "fix",      "build",
    "run",       "module",   "config",    "parser",    "reader",  "line",     "lines",       "token",    "tokens",
    "cache",     "request",  "response",  "handler",   "server",  "client",   "database",    "query",    "index",
    "field",     "record",   "type",      "types",     "string",  "number",   "array",       "object",   "null",
    "missing",   "empty",    "invalid",   "expected",  "actual",  "result",   "output",      "input",    "path",
    "directory", "command",  "option",    "flag",      "default", "case",     "edge",        "failure",  "success",
    "because",   "when",     "then",      "otherwise", "before",  "after",    "instead",     "still",    "only",
    "every",     "each",     "all",       "look",      "check",   "read",     "write",       "parse",    "split",
    "sort",      "merge",    "render",    "compute",   "call",    "callback", "component",   "state",    "props",
    "hook",      "async",    "await",     "promise",   "stream",  "buffer",   "byte",        "bytes",    "timestamp",
    "session",   "model",    "usage",     "price",     "cost",    "total",    "count",       "limit",    "range",
    "offset",    "refactor", "rename",    "extract",   "inline",  "simplify", "performance", "memory",   "allocation",
    "thread",    "lock",     "migration", "schema",    "column",  "table",    "row",         "commit",   "branch",
    "diff",      "patch",    "review",    "comment",   "café",    "naïve",    "→",           "✓",        "—",
    "résumé",    "数据",     "检查",      "ファイル",  "😀"};

constexpr std::string_view kIdents[] = {
    "userId",    "sessionKey", "parseLine", "readConfig", "items",  "result", "handler", "ctx",   "req",
    "res",       "opts",       "buffer",    "offset",     "count",  "total",  "entries", "model", "pricing",
    "timestamp", "cache",      "index",     "value",      "node",   "child",  "parent",  "state", "props",
    "store",     "query",      "rows",      "schema",     "logger", "client", "server"};

constexpr std::string_view kFileNames[] = {
    "src/index.ts",        "src/server.ts",         "src/components/App.tsx", "src/lib/parse.ts",   "src/api/routes.py",
    "pkg/store/store.go",  "src/main.rs",           "tests/test_parser.py",   "README.md",          "package.json",
    "src/util/date.ts",    "internal/cache/lru.go", "src/reader.cpp",         "include/reader.hpp", "Makefile",
    "docs/architecture.md"};

class TextPool {
public:
    std::string_view slice(Rng& rng, std::size_t length) const {
        const std::size_t limit = text_.size() - std::min(text_.size(), length + 64);
        const auto first = std::upper_bound(cuts_.begin(), cuts_.end(), static_cast<std::uint32_t>(limit));
        const std::size_t starts = std::max<std::size_t>(1, static_cast<std::size_t>(first - cuts_.begin()));
        const std::uint32_t start = cuts_[rng.below(starts)];
        auto end = std::lower_bound(cuts_.begin(), cuts_.end(), static_cast<std::uint32_t>(start + length));
        const std::uint32_t stop = end == cuts_.end() ? static_cast<std::uint32_t>(text_.size()) : *end;
        return std::string_view(text_).substr(start, stop - start);
    }

    static TextPool prose(Rng& rng, std::size_t size) {
        TextPool pool;
        while (pool.text_.size() < size) {
            const auto kind = rng.below(10);
            if (kind == 0) pool.piece("## ");
            if (kind == 1) pool.piece("- ");
            const auto words = rng.between(4, 28);
            for (std::uint64_t i = 0; i < words; ++i) {
                std::string word(rng.pick(kWords));
                if (i == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
                if (rng.chance(40)) word = "`" + std::string(rng.pick(kIdents)) + "()`";
                pool.piece(word + (i + 1 == words ? (rng.chance(150) ? ":" : ".") : (rng.chance(60) ? ", " : " ")));
            }
            pool.piece(rng.chance(300) ? "\n\n" : (kind <= 1 ? "\n" : " "));
        }
        return pool;
    }

    static TextPool code(Rng& rng, std::size_t size) {
        TextPool pool;
        std::string line;
        while (pool.text_.size() < size) {
            const auto& a = rng.pick(kIdents);
            const auto& b = rng.pick(kIdents);
            const auto& w = rng.pick(kWords);
            const std::string indent(rng.below(4) * 4, ' ');
            const std::string n = std::to_string(rng.below(100000));
            line.clear();
            switch (rng.below(14)) {
                case 0:
                    line = indent + "const " + std::string(a) + " = await " + std::string(b) + "(" + n + ");";
                    break;
                case 1:
                    line = indent + "if (" + std::string(a) + " == nullptr) { return \"" + std::string(w) + "\"; }";
                    break;
                case 2:
                    line = "def " + std::string(a) + "(self, " + std::string(b) + "):";
                    break;
                case 3:
                    line = "import { " + std::string(a) + " } from \"./" + std::string(b) + "\";";
                    break;
                case 4:
                    line = indent + "// " + std::string(w) + " the " + std::string(a) + " before " + std::string(b);
                    break;
                case 5:
                    line = indent + "\"" + std::string(a) + "\": \"" + std::string(w) + "\",";
                    break;
                case 6:
                    line = "drwxr-xr-x  2 dev dev " + n + " Jun  3 12:01 " + std::string(a);
                    break;
                case 7:
                    line = "\x1b[32mPASS\x1b[0m src/" + std::string(a) + ".test.ts (" + n + " ms)";
                    break;
                case 8:
                    line = "+" + indent + std::string(a) + "." + std::string(b) + " = " + n + ";";
                    break;
                case 9:
                    line = "-" + indent + std::string(a) + "." + std::string(b) + " = null;";
                    break;
                case 10:
                    line = indent + "for (const " + std::string(a) + " of " + std::string(b) + ") {";
                    break;
                case 11:
                    line = indent + "}";
                    break;
                case 12:
                    line = "\t" + std::string(a) + " := " + std::string(b) + "[" + n + "] // " + std::string(w);
                    break;
                default:
                    line = indent + "return " + std::string(a) + ".map((x) => x." + std::string(b) + ");";
                    break;
            }
            line += '\n';
            pool.piece(line);
        }
        return pool;
    }

private:
    // Appends one piece of raw text, escaped, and marks the cut after it.
    void piece(std::string_view raw) {
        append_escaped(text_, raw);
        cuts_.push_back(static_cast<std::uint32_t>(text_.size()));
    }

    std::string text_;
    std::vector<std::uint32_t> cuts_{0};
};

struct Pools {
    TextPool prose;
    TextPool code;
};

// Text lengths in bytes, per kind of message.
std::size_t user_text_length(Rng& rng) { return rng.chance(50) ? rng.spread(4096, 40960) : rng.spread(40, 4096); }
std::size_t assistant_text_length(Rng& rng) { return rng.spread(100, 6144); }
std::size_t thinking_length(Rng& rng) { return rng.spread(200, 8192); }
std::size_t tool_output_length(Rng& rng) { return rng.chance(30) ? rng.spread(65536, 262144) : rng.spread(100, 32768); }

// Session file sizes: many small, some medium, a few large ones holding most bytes.
std::size_t session_size(Rng& rng, std::size_t large_cap) {
    const auto draw = rng.below(100);
    if (draw < 60) return rng.spread(2048, 65536);
    if (draw < 90) return rng.spread(65536, 1 << 20);
    return rng.spread(1 << 20, large_cap);
}

// ---------------------------------------------------------------------------
// Models: names the catalog prices, and names it does not know.

struct ModelMix {
    std::span<const std::string_view> known;
    std::span<const std::string_view> unknown;
    unsigned unknown_per_mille;

    std::string_view pick(Rng& rng) const {
        return rng.chance(unknown_per_mille) ? rng.pick(unknown) : rng.pick(known);
    }
};

constexpr std::string_view kQwenKnown[] = {"qwen3-coder-plus",  "qwen3-coder-plus",
                                           "qwen3-coder-flash", "qwen3-coder-480b-a35b-instruct",
                                           "qwen3-max",         "qwen-plus"};
constexpr std::string_view kQwenUnknown[] = {"qwen3-coder-local-ft", "coder-model", "my-vllm-endpoint",
                                             "qwen-internal-2025-09"};
constexpr std::string_view kAmpKnown[] = {
    "claude-sonnet-4-5", "claude-sonnet-4-5", "claude-sonnet-4", "claude-opus-4-1", "gpt-5",
    "gpt-5-codex",       "claude-3-5-haiku",  "claude-haiku-4-5"};
constexpr std::string_view kAmpUnknown[] = {"amp-router-large", "frontier-preview-x", "internal-oracle-1",
                                            "sonnet-next-experimental"};

// Base time of every corpus: 2025-03-01T00:00:00Z; sessions spread over 240 days.
constexpr std::int64_t kBaseMs = 1'740'787'200'000;
constexpr std::int64_t kSpanMs = 240LL * 24 * 3600 * 1000;

// Running token counts of one conversation.
struct Context {
    std::uint64_t prompt = 0;
    void grow(Rng& rng, std::size_t bytes) {
        prompt += bytes / 4 + rng.below(200);
        // Agents compress the conversation when the context window fills up.
        if (prompt > 180'000) prompt = 20'000 + rng.below(10'000);
    }
};

// ---------------------------------------------------------------------------
// Qwen Code: ~/.qwen/projects/<project>/chats/<session>.jsonl, one record a line.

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

    std::string directory() const {
        std::string name = cwd_;
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }

    const std::string& id() const { return session_id_; }

    // Writes records until the file holds at least `target` bytes.
    std::string write(std::size_t target, Totals& totals) {
        std::string out;
        out.reserve(target + 300'000);
        while (out.size() < target) {
            user_line(out);
            ++totals.records;
            const auto rounds = rng_.between(1, 10);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) {
                // Most replies call tools, sometimes several at once; the last one answers.
                const std::uint64_t calls =
                    r + 1 < rounds || rng_.chance(200) ? (rng_.chance(250) ? 2 + rng_.below(2) : 1) : 0;
                if (assistant_line(out, calls)) ++totals.usage_records;
                telemetry_line(out, "qwen-code.api_response");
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
    void head(std::string& out, std::string_view type) {
        const std::string id = uuid(rng_);
        now_ms_ += static_cast<std::int64_t>(rng_.spread(300, 90'000));
        out += "{\"uuid\":\"";
        out += id;
        out += "\",\"parentUuid\":";
        if (parent_.empty()) {
            out += "null";
        } else {
            out += '"';
            out += parent_;
            out += '"';
        }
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
        context_.grow(rng_, text.size());
        out += "}\n";
        return usage;
    }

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

    Rng& rng_;
    const Pools& pools_;
    std::string session_id_;
    std::string project_;
    std::int64_t now_ms_;
    std::string_view model_;
    std::string parent_;
    std::string cwd_;
    std::vector<std::string> call_ids_;
    Context context_;
};

// ---------------------------------------------------------------------------
// Amp: ~/.local/share/amp/threads/T-<id>.json, one JSON document per thread.

class AmpThread {
public:
    AmpThread(Rng& rng, const Pools& pools, std::int64_t start_ms, std::string_view model)
        : rng_(rng), pools_(pools), now_ms_(start_ms), model_(model) {}

    std::string write(const std::string& id, std::size_t target, Totals& totals) {
        const bool has_ledger = rng_.chance(500);
        std::string out;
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
            if (!first) out += ',';
            first = false;
            user_message(out, message_id++);
            ++totals.records;
            const auto rounds = rng_.between(1, 10);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) {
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
        now_ms_ += static_cast<std::int64_t>(rng_.spread(2'000, 600'000));
        const auto text = pools_.prose.slice(rng_, user_text_length(rng_));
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
        const std::uint64_t cache_read = context_.prompt + 8000;
        const std::uint64_t output = text.size() / 4 + rng_.below(600);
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
            append_num(out, input + cache_write + cache_read);
            if (rng_.chance(100)) {
                out += ",\"totalTokens\":";
                append_num(out, input + cache_write + cache_read + output + rng_.below(900));
            }
            out += ",\"timestamp\":\"";
            out += when;
            out += "\"}";
            if (!has_ledger) ++totals.usage_records;
        }
        out += '}';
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
            append_num(ledger_, id == 0 ? 0 : id - 1);
            ledger_ += ",\"toMessageId\":";
            append_num(ledger_, id);
            ledger_ += '}';
            ++totals.usage_records;
        }
        context_.grow(rng_, text.size());
    }

    void tool_result(std::string& out, std::uint64_t id) {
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
    std::string ledger_;
    Context context_;
};

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Sources.

Pools make_pools(std::uint64_t seed) {
    Rng rng(seed ^ 0x5eed'0000'0000'0001ULL);
    Pools pools{TextPool::prose(rng, 6 << 20), TextPool::code(rng, 6 << 20)};
    return pools;
}

// One random stream per source, so adding a source leaves the others' files unchanged.
Rng source_rng(std::uint64_t seed, std::string_view source) {
    std::uint64_t stream = seed;
    for (const char c : source) stream = (stream ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return Rng(stream);
}

// A session's size: as the source's sessions come, or the whole budget in one file.
std::uint64_t session_target(Rng& rng, std::uint64_t large_cap, std::uint64_t left, bool one_file) {
    return one_file ? left : std::min<std::uint64_t>(session_size(rng, large_cap), left);
}

Totals make_qwen(std::uint64_t budget, bool one_file, Rng& rng, const Pools& pools, const FileSink& sink) {
    static constexpr std::string_view kProjects[] = {"web-shop",   "api-gateway", "ml-pipeline", "infra",
                                                     "mobile-app", "docs-site",   "cli-tool",    "data-etl"};
    const ModelMix models{kQwenKnown, kQwenUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string project = std::string(rng.pick(kProjects)) + "-" + std::to_string(rng.below(6));
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        QwenSession session(rng, pools, project, start, models.pick(rng));
        const std::uint64_t target = session_target(rng, 24 << 20, budget - totals.bytes, one_file);
        const std::string bytes = session.write(target, totals);
        sink(fs::path(".qwen") / "projects" / session.directory() / "chats" / (session.id() + ".jsonl"), bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

Totals make_amp(std::uint64_t budget, bool one_file, Rng& rng, const Pools& pools, const FileSink& sink) {
    const ModelMix models{kAmpKnown, kAmpUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string id = "T-" + uuid(rng);
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        AmpThread thread(rng, pools, start, models.pick(rng));
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes, one_file);
        const std::string bytes = thread.write(id, target, totals);
        sink(fs::path(".local") / "share" / "amp" / "threads" / (id + ".json"), bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

// Every source the generator writes, in the order make_corpus writes them. A new
// source is one more row: its name as the reader's --source takes it, and a
// function writing its files in the agent's own layout.
struct SourceGenerator {
    std::string_view name;
    Totals (*generate)(std::uint64_t budget, bool one_file, Rng& rng, const Pools& pools, const FileSink& sink);
};

constexpr SourceGenerator kGenerators[] = {
    {"qwen", make_qwen},
    {"amp", make_amp},
};

constexpr auto kSourceNames = [] {
    std::array<std::string_view, std::size(kGenerators)> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kGenerators[i].name;
    return names;
}();

}  // namespace

std::span<const std::string_view> sources() { return kSourceNames; }

bool is_source(std::string_view name) {
    return std::find(kSourceNames.begin(), kSourceNames.end(), name) != kSourceNames.end();
}

Totals generate_source(std::string_view source, std::uint64_t seed, std::uint64_t budget, const FileSink& sink,
                       bool one_file) {
    const Pools pools = make_pools(seed);
    Rng rng = source_rng(seed, source);
    for (const SourceGenerator& generator : kGenerators) {
        if (generator.name == source) return generator.generate(budget, one_file, rng, pools, sink);
    }
    return {};
}

std::string qwen_chat_file(std::uint64_t seed, std::size_t size) {
    const Pools pools = make_pools(seed);
    Rng rng = source_rng(seed, "qwen-sample");
    QwenSession session(rng, pools, "web-shop", kBaseMs, "qwen3-coder-plus");
    Totals totals;
    return session.write(size, totals);
}

std::string amp_thread_file(std::uint64_t seed, std::size_t size) {
    const Pools pools = make_pools(seed);
    Rng rng = source_rng(seed, "amp-sample");
    AmpThread thread(rng, pools, kBaseMs, "claude-sonnet-4-5");
    Totals totals;
    return thread.write("T-" + uuid(rng), size, totals);
}

}  // namespace vela_bench::corpus
