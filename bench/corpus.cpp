/*
 * Generates deterministic benchmark corpora: for each named source it writes synthetic session
 * files in that agent's own layout and hands them, with their relative paths, to a FileSink until
 * a byte budget is reached. A seeded integer generator (Rng) makes every choice, and two shared
 * TextPools of pre-escaped prose and code supply message bodies as slices, so one seed always
 * yields the same bytes. Per-agent writer classes and make_* functions build JSON, JSON-lines,
 * SQLite or protobuf-in-SQLite files, and each adds to a Totals of files, bytes, records and usage
 * records as it goes. generate_source finds the writer by name in kGenerators and gives it a
 * random stream derived from the seed and that name.
 */
#include "corpus.hpp"

#include <sqlite3.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "proto_writer.hpp"

namespace vela_bench::corpus {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Deterministic randomness (integer only, so the corpus never depends on libm).

__extension__ typedef unsigned __int128 Wide;

// Four 64-bit words of state, advanced by shifts, xors and rotations. Every draw in the corpus
// comes from next(), so each generated file depends only on the seed and on the exact order of
// calls; adding or reordering a draw anywhere changes everything written after it.
class Rng {
public:
    explicit Rng(std::uint64_t seed) {
        // Each word takes the next splitmix output. splitmix advances its argument by reference,
        // so the four words differ even though they all start from the one seed.
        for (auto& word : state_) word = splitmix(seed);
    }

    // The result is scrambled from state_[1] before the state is updated, then all four words are
    // mixed for the next call.
    std::uint64_t next() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        // t is taken from state_[1] before the xors below change it, and is folded into state_[2]
        // only after the other words have been mixed.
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
        // Maps a 64-bit draw onto [0, n) by keeping the high half of the 128-bit product, with no
        // modulo. For n = 10, a draw of 2^63 gives (2^63 * 10) >> 64 = 5. n = 0 returns 0 rather
        // than an empty range.
        return n == 0 ? 0 : static_cast<std::uint64_t>((static_cast<Wide>(next()) * n) >> 64);
    }
    // Uniform in [lo, hi].
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
    // True with probability per_mille / 1000.
    bool chance(unsigned per_mille) { return below(1000) < per_mille; }
    // Roughly log-uniform in [lo, hi]: a uniform octave, then uniform inside it.
    std::uint64_t spread(std::uint64_t lo, std::uint64_t hi) {
        // Zero never grows under shifting, so lo is raised to 1. Example, spread(40, 4096): 40 <<
        // 7 = 5120 is past 4096, so octaves = 6. base is then one of 40, 80, ..., 2560, and the
        // result is base plus up to base - 1, capped at 4096. Every octave is equally likely, so
        // small values come up far more often than under a uniform draw.
        if (lo == 0) lo = 1;
        unsigned octaves = 0;
        while ((lo << (octaves + 1)) <= hi) ++octaves;
        const std::uint64_t base = lo << below(octaves + 1);
        // base + below(base) stays under 2 * base, so only a value from the top octave can pass hi
        // and be cut back to it.
        return std::min(hi, base + below(base));
    }
    // items must be non-empty: below(0) returns 0, which would index into an empty span.
    template <class T>
    const T& pick(std::span<const T> items) {
        return items[below(items.size())];
    }
    // Array overload for the constexpr tables, so callers can pass them directly; N is known at
    // compile time.
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    // k must be in 1..63 for both shifts to be defined; the only callers pass the constants 7 and
    // 45.
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    // Adds a fixed increment to x in place and mixes the sum with two xor-shift-multiply rounds.
    // It is used only to spread the seed across the four state words.
    static std::uint64_t splitmix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Filled in full by the constructor; next() reads and rewrites all four words on every call.
    std::uint64_t state_[4];
};

// ---------------------------------------------------------------------------
// Small JSON writing helpers. Text pools hold already escaped JSON string bodies.

void append_num(std::string& out, std::uint64_t value) {
    // 24 bytes hold the 20 digits of the largest 64-bit value, so to_chars always succeeds here
    // and ptr marks the end of the digits.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void append_escaped(std::string& out, std::string_view raw) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : raw) {
        // The unsigned copy lets the bytes of multibyte characters compare as 0x80 and above,
        // instead of as negative values that would fall below 0x20 and be escaped.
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

// Each digit is a separate draw, so the digit count of every id is part of the random sequence;
// changing one shifts all later output.
void append_hex(std::string& out, Rng& rng, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < digits; ++i) out += kHex[rng.below(16)];
}

// Random id in the 8-4-4-4-12 layout of a version 4 UUID: the third group starts with 4 and the
// fourth with one of 8, 9, a or b. It takes 30 hex draws and one draw for the variant character.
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
    // floor to days, not truncation, so times before the epoch still land on the right calendar
    // day. in_day is then the millisecond offset inside that day: a day start plus 3'723'456 ms
    // prints as 01:02:03.456.
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
    const year_month_day ymd(day);
    const std::int64_t in_day = ms - duration_cast<milliseconds>(day.time_since_epoch()).count();
    char buffer[64];
    // Hours are whole hours in the day; minutes and seconds are taken modulo 60, so each field
    // stays at two digits.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(in_day / 3'600'000), static_cast<long long>(in_day / 60'000 % 60),
                  static_cast<long long>(in_day / 1000 % 60), static_cast<long long>(in_day % 1000));
    // The buffer is copied into the returned string, so nothing refers to it after the call.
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

// Identifiers used as inline code spans in prose and as names in the code lines; all plain ASCII
// letters.
constexpr std::string_view kIdents[] = {
    "userId",    "sessionKey", "parseLine", "readConfig", "items",  "result", "handler", "ctx",   "req",
    "res",       "opts",       "buffer",    "offset",     "count",  "total",  "entries", "model", "pricing",
    "timestamp", "cache",      "index",     "value",      "node",   "child",  "parent",  "state", "props",
    "store",     "query",      "rows",      "schema",     "logger", "client", "server"};

// Inserted into tool-call arguments without escaping, so none of them contains a quote or
// backslash.
constexpr std::string_view kFileNames[] = {
    "src/index.ts",        "src/server.ts",         "src/components/App.tsx", "src/lib/parse.ts",   "src/api/routes.py",
    "pkg/store/store.go",  "src/main.rs",           "tests/test_parser.py",   "README.md",          "package.json",
    "src/util/date.ts",    "internal/cache/lru.go", "src/reader.cpp",         "include/reader.hpp", "Makefile",
    "docs/architecture.md"};

// Holds one long escaped text and the sorted offsets (cuts_) where its pieces end. Slices start
// and stop only at cuts, so any slice pasted between JSON quotes is a valid string body.
class TextPool {
public:
    // Picks a random start among the cuts that leave at least length + 64 bytes before the end,
    // then runs to the first cut at or past start + length. The slice is therefore at least length
    // bytes unless the text runs out. With a 1000-byte text and length 100, only cuts at or below
    // 836 can start a slice.
    std::string_view slice(Rng& rng, std::size_t length) const {
        // The min keeps limit at 0 when the request is longer than the pool, instead of wrapping
        // below zero.
        const std::size_t limit = text_.size() - std::min(text_.size(), length + 64);
        const auto first = std::upper_bound(cuts_.begin(), cuts_.end(), static_cast<std::uint32_t>(limit));
        // At least one start is always possible because cuts_ begins with 0; a request longer than
        // the pool returns text from offset 0.
        const std::size_t starts = std::max<std::size_t>(1, static_cast<std::size_t>(first - cuts_.begin()));
        const std::uint32_t start = cuts_[rng.below(starts)];
        // lower_bound finds the first cut at or after the wanted end, so a slice can run past
        // length by up to one piece.
        auto end = std::lower_bound(cuts_.begin(), cuts_.end(), static_cast<std::uint32_t>(start + length));
        // With no cut that far, the slice runs to the end of the text.
        const std::uint32_t stop = end == cuts_.end() ? static_cast<std::uint32_t>(text_.size()) : *end;
        return std::string_view(text_).substr(start, stop - start);
    }

    // Builds sentences of 4 to 28 words until size bytes are reached. Each word, with what follows
    // it, is one piece, so cuts fall between words and never inside an escape or a multibyte
    // character.
    static TextPool prose(Rng& rng, std::size_t size) {
        TextPool pool;
        while (pool.text_.size() < size) {
            // kind 0 opens a heading and kind 1 a list item, one time in ten each; the other eight
            // kinds give a plain sentence.
            const auto kind = rng.below(10);
            if (kind == 0) pool.piece("## ");
            if (kind == 1) pool.piece("- ");
            const auto words = rng.between(4, 28);
            for (std::uint64_t i = 0; i < words; ++i) {
                std::string word(rng.pick(kWords));
                // Only an ASCII lowercase first letter is capitalized, which leaves multibyte
                // words such as the CJK entries byte for byte intact.
                if (i == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
                // 4% of words are replaced by an identifier written as an inline code call.
                if (rng.chance(40)) word = "`" + std::string(rng.pick(kIdents)) + "()`";
                // The last word ends with ':' 15% of the time and '.' otherwise; other words are
                // followed by ', ' 6% of the time and a space otherwise.
                pool.piece(word + (i + 1 == words ? (rng.chance(150) ? ":" : ".") : (rng.chance(60) ? ", " : " ")));
            }
            // 30% of sentences end a paragraph. Otherwise headings and list items end their line,
            // and plain sentences run on.
            pool.piece(rng.chance(300) ? "\n\n" : (kind <= 1 ? "\n" : " "));
        }
        return pool;
    }

    // Builds lines from fourteen templates: code in several languages, a directory listing,
    // colored test output and diff lines. Each whole line is one piece, so slices of this pool
    // begin and end on line boundaries.
    static TextPool code(Rng& rng, std::size_t size) {
        TextPool pool;
        std::string line;
        while (pool.text_.size() < size) {
            const auto& a = rng.pick(kIdents);
            const auto& b = rng.pick(kIdents);
            const auto& w = rng.pick(kWords);
            // An indent of 0, 4, 8 or 12 spaces.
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
        // Escapes first and records the cut after, so each recorded offset follows a complete
        // escape sequence.
        append_escaped(text_, raw);
        // Offsets are 32-bit; the pools built by make_pools stay near 6 MiB, well within that
        // range.
        cuts_.push_back(static_cast<std::uint32_t>(text_.size()));
    }

    std::string text_;
    // Starts with 0 so the beginning of the text is always a valid slice start.
    std::vector<std::uint32_t> cuts_{0};
};

// Built once per generate_source call and read by every writer of that source; slices are views
// into these strings, so the pools must outlive any use of a slice.
struct Pools {
    TextPool prose;
    TextPool code;
};

// Text lengths in bytes, per kind of message.
std::size_t user_text_length(Rng& rng) { return rng.chance(50) ? rng.spread(4096, 40960) : rng.spread(40, 4096); }
// User texts run 4 to 40 KiB one time in twenty and 40 bytes to 4 KiB otherwise; replies stay
// between 100 bytes and 6 KiB.
std::size_t assistant_text_length(Rng& rng) { return rng.spread(100, 6144); }
std::size_t thinking_length(Rng& rng) { return rng.spread(200, 8192); }
// 3% of tool outputs are 64 to 256 KiB and the rest up to 32 KiB. Every length goes through
// spread, so short values dominate each range.
std::size_t tool_output_length(Rng& rng) { return rng.chance(30) ? rng.spread(65536, 262144) : rng.spread(100, 32768); }

// Session file sizes: many small, some medium, a few large ones holding most bytes.
std::size_t session_size(Rng& rng, std::size_t large_cap) {
    // One draw of 100 picks the bucket: 0 to 59 small (2 to 64 KiB), 60 to 89 medium (64 KiB to 1
    // MiB), 90 to 99 large, up to large_cap.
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
    // Chance per thousand of picking an unknown name. Every source uses 125, so one model in eight
    // is a name the catalog does not price.
    unsigned unknown_per_mille;

    // The coin is drawn before the pick, so each call takes two values from the stream.
    std::string_view pick(Rng& rng) const {
        return rng.chance(unknown_per_mille) ? rng.pick(unknown) : rng.pick(known);
    }
};

// Repeated entries weight the draw: qwen3-coder-plus comes up twice as often as each other known
// name. The other tables repeat names the same way.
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
// 240 days in milliseconds; start times are drawn below this, so every session starts inside that
// window after kBaseMs.
constexpr std::int64_t kSpanMs = 240LL * 24 * 3600 * 1000;

// Running token counts of one conversation.
struct Context {
    // Rough prompt size in tokens: about a quarter of the bytes seen so far in the conversation.
    std::uint64_t prompt = 0;
    void grow(Rng& rng, std::size_t bytes) {
        // Each text adds bytes / 4 plus up to 199 tokens, so 8000 bytes add 2000 to 2199. Past
        // 180'000 the count drops to 20'000 to 29'999: a prompt of 179'000 followed by an
        // 8000-byte message reaches at least 181'000 and resets.
        prompt += bytes / 4 + rng.below(200);
        // Agents compress the conversation when the context window fills up.
        if (prompt > 180'000) prompt = 20'000 + rng.below(10'000);
    }
};

// The tokens of one reply of an agent with prompt caching: a few fresh input
// tokens, the conversation so far read from the cache, new cache writes.
struct ReplyTokens {
    // Fields are in the order reply_tokens fills them. EventTreeSession::assistant unpacks them
    // with a structured binding in this order, so reordering them changes its output.
    std::uint64_t input;
    std::uint64_t cache_write;
    std::uint64_t cache_read;
    std::uint64_t output;
};

// input is 3 to 40, cache_write 200 to 12'000 (by spread), cache_read the running prompt plus
// 8000, and output a quarter of the reply's bytes plus up to 599. A 2000-byte reply after a
// 30'000-token context gives cache_read 38'000 and output 500 to 1099.
ReplyTokens reply_tokens(Rng& rng, const Context& context, std::size_t text_size) {
    ReplyTokens tokens{};
    tokens.input = rng.between(3, 40);
    tokens.cache_write = rng.spread(200, 12'000);
    tokens.cache_read = context.prompt + 8000;
    tokens.output = text_size / 4 + rng.below(600);
    return tokens;
}

// toolu_ followed by 24 hex digits; EventTreeSession keeps it so the following tool result can
// refer to it.
std::string tool_use_id(Rng& rng) {
    std::string id = "toolu_";
    append_hex(id, rng, 24);
    return id;
}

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

    // The chats directory name is the working directory with every '/' turned into '-', so
    // /home/dev/web-shop-3 becomes -home-dev-web-shop-3.
    std::string directory() const {
        std::string name = cwd_;
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }

    // The session id, which make_qwen also uses as the file's base name.
    const std::string& id() const { return session_id_; }

    // Writes records until the file holds at least `target` bytes.
    std::string write(std::size_t target, Totals& totals) {
        // Reserves past target because the size is checked only between records, and one tool
        // result can add up to 256 KiB.
        std::string out;
        out.reserve(target + 300'000);
        // Each pass writes one user line and then 1 to 10 model rounds. Rounds stop once target is
        // reached, so the file always ends after a complete line.
        while (out.size() < target) {
            user_line(out);
            ++totals.records;
            const auto rounds = rng_.between(1, 10);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) {
                // Most replies call tools, sometimes several at once; the last one answers.
                const std::uint64_t calls =
                    r + 1 < rounds || rng_.chance(200) ? (rng_.chance(250) ? 2 + rng_.below(2) : 1) : 0;
                // Rounds before the last always call tools: one, or two to three 25% of the time.
                // The last round calls tools only 20% of the time and otherwise just answers.
                // Every reply and its telemetry count as two records, but only replies that wrote
                // usage count as usage records.
                if (assistant_line(out, calls)) ++totals.usage_records;
                telemetry_line(out, "qwen-code.api_response");
                totals.records += 2;
                for (std::uint64_t c = 0; c < calls; ++c) {
                    // tool_line reads call_ids_ as filled by the assistant line just written, so
                    // it must follow that line within the same round.
                    tool_line(out, c);
                    telemetry_line(out, "qwen-code.tool_call");
                    totals.records += 2;
                }
            }
        }
        return out;
    }

private:
    // Opens a record object with the fields every line shares, advances the clock by 0.3 to 90 s,
    // and leaves the object open: callers append their own fields and the closing braces. The
    // first line's parent is null; after that each line names the one before it.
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
        // Set last so the line just written names the previous line as its parent, not itself.
        parent_ = id;
    }

    void user_line(std::string& out) {
        head(out, "user");
        const auto text = pools_.prose.slice(rng_, user_text_length(rng_));
        // The context grows with each user text, so later usage numbers reflect the conversation
        // so far.
        context_.grow(rng_, text.size());
        out += ",\"message\":{\"role\":\"user\",\"parts\":[{\"text\":\"";
        out += text;
        out += "\"}]}}\n";
    }

    // Returns whether the line carries usage.
    bool assistant_line(std::string& out, std::uint64_t calls) {
        // Writes one reply: an optional thought part, the text part and `calls` function calls,
        // then usageMetadata in 94% of replies.
        head(out, "assistant");
        out += ",\"model\":\"";
        out += model_;
        out += "\",\"message\":{\"role\":\"model\",\"parts\":[";
        // thoughts is both the token count and the switch for the thought part: 25% of replies get
        // 50 to 3000 thought tokens.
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
        // Cleared per reply so that tool_line indexes only this reply's calls.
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
            // prompt is the context plus 6000. cached is 0 in 20% of replies and 40 to 95% of
            // prompt otherwise. total is prompt + candidates + thoughts, plus up to 499 extra in
            // 10% of replies. With prompt 36'000, candidates 700 and no thoughts, total is 36'700.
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
        // The context grows after usage is written, so this reply's text counts only from the next
        // call on.
        context_.grow(rng_, text.size());
        out += "}\n";
        return usage;
    }

    void tool_line(std::string& out, std::size_t call) {
        // The reference is taken before head() runs; head never touches call_ids_, so the
        // reference stays valid.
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
        // Line count shown as output bytes / 40 + 1, so 4000 bytes reads as 101 lines.
        append_num(out, output.size() / 40 + 1);
        out += " lines\"}}\n";
    }

    // A system line of subtype ui_telemetry. Its input_token_count repeats the current context
    // size, not the usage of any reply.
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

    // Both references must outlive the session; make_qwen and qwen_chat_file create the Rng and
    // Pools before it and keep them.
    Rng& rng_;
    const Pools& pools_;
    std::string session_id_;
    std::string project_;
    std::int64_t now_ms_;
    // Points into the constexpr model tables or a string literal, both of which live for the whole
    // program.
    std::string_view model_;
    // Empty until the first head(), which then writes a null parent.
    std::string parent_;
    // Declared after project_, which cwd_'s initializer reads. Members initialize in declaration
    // order, so moving cwd_ above project_ would read project_ before it is built.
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

    // Builds the header, the messages array and an env block. Half of threads have a ledger: every
    // reply with usage is also logged in usageLedger, which is written after the messages because
    // ledger_ fills as they are written.
    std::string write(const std::string& id, std::size_t target, Totals& totals) {
        const bool has_ledger = rng_.chance(500);
        std::string out;
        out.reserve(target + 300'000);
        out += "{\"v\":";
        // A random document version between 20 and 900.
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
        // Checked only between turns, so the document overshoots target by up to one turn.
        while (out.size() < target) {
            // Only the user message that opens a turn needs this check. Each later message is
            // preceded by an unconditional comma, which is valid because a user message always
            // comes first.
            if (!first) out += ',';
            first = false;
            user_message(out, message_id++);
            ++totals.records;
            const auto rounds = rng_.between(1, 10);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) {
                // Rounds before the last call a tool; the last round calls one 20% of the time.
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
    // The clock steps 2 s to 10 min before a user message, longer than the 0.5 to 90 s before a
    // reply.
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

    // Draws the token numbers and the timestamp once and writes them into the message and, for
    // ledger threads, into ledger_, so the two agree. Each usage is counted once: from the message
    // when there is no ledger, from the ledger event otherwise.
    void assistant_message(std::string& out, std::uint64_t id, bool calls_tool, bool has_ledger, Totals& totals) {
        now_ms_ += static_cast<std::int64_t>(rng_.spread(500, 90'000));
        out += "{\"role\":\"assistant\",\"messageId\":";
        append_num(out, id);
        out += ",\"content\":[";
        // Half of replies open with a thinking block signed with 96 hex digits.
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
            // Kept for the tool_result written next, which must refer to this id.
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
        // Drawn before the usage coin, so the same draws are taken whether or not usage is
        // written.
        const std::uint64_t input = rng_.between(3, 40);
        const std::uint64_t cache_write = rng_.spread(200, 12'000);
        const std::uint64_t cache_read = context_.prompt + 8000;
        const std::uint64_t output = text.size() / 4 + rng_.below(600);
        const std::string when = timestamp_text(now_ms_);
        // Interrupted replies carry no usage.
        const bool usage = !rng_.chance(40);
        // 96% of replies carry usage. totalInputTokens sums input, cache writes and cache reads:
        // 10 + 3000 + 40'000 = 43'010.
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
            // totalTokens appears in 10% of usage blocks and includes up to 899 extra tokens, so
            // it need not equal the sum of the other counts.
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
            // ledger_ is a comma-separated list built across replies; only the first event has no
            // leading comma.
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
            // The ledger total is input + output only; cache tokens are left out.
            append_num(ledger_, input + output);
            ledger_ += "},\"operationType\":\"inference\",\"fromMessageId\":";
            // fromMessageId is the id before this reply; the guard keeps id 0 from wrapping around
            // to the largest value.
            append_num(ledger_, id == 0 ? 0 : id - 1);
            ledger_ += ",\"toMessageId\":";
            append_num(ledger_, id);
            ledger_ += '}';
            ++totals.usage_records;
        }
        // The context grows after the reply, so the next reply's cache_read includes this text.
        context_.grow(rng_, text.size());
    }

    // Refers back to tool_id_ from the assistant message just written; its code-pool output also
    // grows the context.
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
    // Holds the ledger events for the whole write(). Each AmpThread writes one document, and
    // ledger_ is never cleared.
    std::string ledger_;
    Context context_;
};

// ---------------------------------------------------------------------------
// Gemini CLI: ~/.gemini/tmp/<project hash>/chats/session-<time>-<id>.json (a
// whole session) or, in newer versions, .jsonl (one message a line, metadata
// updates as "$set" lines, and a reply written again once its tokens arrive).

constexpr std::string_view kGeminiKnown[] = {"gemini-2.5-pro", "gemini-2.5-pro", "gemini-2.5-flash",
                                             "gemini-2.5-flash-lite", "gemini-3-pro-preview"};
constexpr std::string_view kGeminiUnknown[] = {"gemini-exp-internal", "gemma-local-ft"};

// Writes one Gemini chat in either layout: a single JSON object with a messages array, or JSON
// lines with a header line, one line per message and a $set line after every turn.
class GeminiSession {
public:
    GeminiSession(Rng& rng, const Pools& pools, std::int64_t start_ms, std::string_view model)
        : rng_(rng), pools_(pools), id_(uuid(rng)), start_ms_(start_ms), now_ms_(start_ms), model_(model) {}

    const std::string& id() const { return id_; }

    std::string write(std::size_t target, bool lines, Totals& totals) {
        std::string out;
        out.reserve(target + 300'000);
        if (lines) {
            // The JSON-lines header carries startTime and lastUpdated. projectHash is a fixed run
            // of 64 'a' characters in both forms.
            out += "{\"sessionId\":\"" + id_ + "\",\"projectHash\":\"" + std::string(64, 'a') + "\",\"startTime\":\"" +
                   timestamp_text(start_ms_) + "\",\"lastUpdated\":\"" + timestamp_text(start_ms_) +
                   "\",\"kind\":\"main\"}\n";
        } else {
            // The whole-document form leaves the messages array open; it is closed after the loop,
            // together with the final lastUpdated.
            out += "{\"sessionId\":\"" + id_ + "\",\"projectHash\":\"" + std::string(64, 'a') + "\",\"startTime\":\"" +
                   timestamp_text(start_ms_) + "\",\"messages\":[";
        }
        bool first = true;
        while (out.size() < target) {
            // Each turn is one user message and 1 to 6 replies. first only suppresses the leading
            // comma in the array form.
            message(out, lines, first, false, totals);
            first = false;
            const auto rounds = rng_.between(1, 6);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) message(out, lines, false, true, totals);
            // After each turn a metadata update moves lastUpdated to the time of the latest
            // message.
            if (lines) out += "{\"$set\":{\"lastUpdated\":\"" + timestamp_text(now_ms_) + "\"}}\n";
        }
        if (!lines) out += "],\"lastUpdated\":\"" + timestamp_text(now_ms_) + "\"}\n";
        return out;
    }

private:
    // Writes a user message or a reply. Every message counts one record, and replies also count
    // one usage record, even when streamed and written twice.
    void message(std::string& out, bool lines, bool first, bool reply, Totals& totals) {
        now_ms_ += static_cast<std::int64_t>(rng_.spread(500, 120'000));
        const std::string id = uuid(rng_);
        // head ends inside the content string, so each branch appends the text, or nothing, and
        // closes the string itself.
        std::string head = "{\"id\":\"" + id + "\",\"timestamp\":\"" + timestamp_text(now_ms_) + "\",\"type\":\"";
        head += reply ? "gemini" : "user";
        head += "\",\"content\":\"";
        const auto text = reply ? pools_.prose.slice(rng_, assistant_text_length(rng_))
                                : pools_.prose.slice(rng_, user_text_length(rng_));
        context_.grow(rng_, text.size());
        if (!lines && !first) out += ',';
        ++totals.records;
        if (!reply) {
            out += head;
            out += text;
            out += lines ? "\"}\n" : "\"}";
            return;
        }
        // Streamed replies are first written without tokens.
        if (lines && rng_.chance(500)) {
            // Half of replies in the lines form first appear with empty content and only a model,
            // under the same id as the full line that follows.
            out += head;
            out += "\",\"model\":\"";
            out += model_;
            out += "\"}\n";
        }
        out += head;
        out += text;
        out += "\",\"thoughts\":[{\"subject\":\"Planning\",\"description\":\"";
        // Thoughts use a quarter of the usual thinking length.
        out += pools_.prose.slice(rng_, thinking_length(rng_) / 4);
        out += "\",\"timestamp\":\"" + timestamp_text(now_ms_) + "\"}],\"tokens\":{\"input\":";
        // input is the context plus 9000. cached is 0 in 30% of replies and 30 to 90% of input
        // otherwise; thoughts is 0 in 40% and tool 0 in 80%. total adds input, output, thoughts
        // and tool but not cached: 40'000 + 600 + 1000 + 0 = 41'600.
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
        append_num(out, input + output + thoughts + tool);
        out += "},\"model\":\"";
        out += model_;
        out += "\"";
        // 60% of replies carry a read_file call whose output also grows the context.
        if (rng_.chance(600)) {
            const auto output_text = pools_.code.slice(rng_, tool_output_length(rng_));
            context_.grow(rng_, output_text.size());
            out += ",\"toolCalls\":[{\"id\":\"read_file-";
            // The call id embeds the current clock in milliseconds.
            append_num(out, static_cast<std::uint64_t>(now_ms_));
            out += "\",\"name\":\"read_file\",\"args\":{\"absolute_path\":\"/home/dev/app/";
            out += rng_.pick(kFileNames);
            out += "\"},\"result\":[{\"functionResponse\":{\"response\":{\"output\":\"";
            out += output_text;
            out += "\"}}}],\"status\":\"success\"}]";
        }
        out += lines ? "}\n" : "}";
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

// ---------------------------------------------------------------------------
// Copilot CLI: ~/.copilot/session-state/<session>/events.jsonl (the session's
// events, its usage in one "session.shutdown" snapshot per run) and telemetry
// exports under ~/.copilot/otel (one chat span, one inference event and one
// invoke-agent span per model call).

constexpr std::string_view kCopilotKnown[] = {"claude-sonnet-4.5", "claude-sonnet-4", "gpt-5", "gpt-5-mini",
                                              "claude-haiku-4.5"};
constexpr std::string_view kCopilotUnknown[] = {"copilot-internal-preview", "oswe-vscode-prime"};

// Writes a session's events.jsonl and appends the telemetry lines of each model call to a buffer
// that make_copilot shares across sessions.
class CopilotSession {
public:
    CopilotSession(Rng& rng, const Pools& pools, std::int64_t start_ms, std::string_view model)
        : rng_(rng), pools_(pools), id_(uuid(rng)), now_ms_(start_ms), model_(model) {}

    const std::string& id() const { return id_; }

    // The session-state log; the telemetry of its calls is appended to `otel`.
    std::string write(std::size_t target, std::string& otel, Totals& totals) {
        // Keeps running sums of input, cached and output tokens and of requests for the whole
        // session. Each session.shutdown reports these cumulative sums, not the numbers of its own
        // run.
        std::string out;
        out.reserve(target + 300'000);
        event(out, "session.start", "{\"sessionId\":\"" + id_ + "\",\"version\":1,\"producer\":\"copilot-agent\"}");
        std::uint64_t input = 0, output = 0, cache_read = 0, requests = 0;
        std::uint64_t runs = 0;
        while (out.size() < target) {
            const auto text = pools_.prose.slice(rng_, user_text_length(rng_));
            context_.grow(rng_, text.size());
            event(out, "user.message", "{\"content\":\"" + std::string(text) + "\"}");
            ++totals.records;
            const auto rounds = rng_.between(1, 8);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) {
                const auto reply = pools_.prose.slice(rng_, assistant_text_length(rng_));
                // Per call, prompt is the context plus 7000, 40 to 95% of it cached, and output a
                // quarter of the reply's bytes plus up to 299.
                const std::uint64_t prompt = context_.prompt + 7000;
                const std::uint64_t cached = prompt * rng_.between(40, 95) / 100;
                const std::uint64_t produced = reply.size() / 4 + rng_.below(300);
                input += prompt;
                cache_read += cached;
                output += produced;
                ++requests;
                event(out, "assistant.message", "{\"content\":\"" + std::string(reply) + "\"}");
                const auto tool = pools_.code.slice(rng_, tool_output_length(rng_));
                // The context grows by the reply and the tool output together, after this call's
                // numbers have been taken.
                context_.grow(rng_, reply.size() + tool.size());
                event(
                    out, "tool.execution_complete",
                    "{\"toolName\":\"bash\",\"success\":true,\"result\":{\"content\":\"" + std::string(tool) + "\"}}");
                // Two records for the reply and tool events; telemetry() adds records for its own
                // lines.
                totals.records += 2;
                telemetry(otel, prompt, cached, produced, totals);
            }
            // Each run of the agent ends with a cumulative snapshot.
            if (rng_.chance(300) || out.size() >= target) {
                // A snapshot follows 30% of turns and always the last one: the loop ends only once
                // out has reached target, and that same test writes the snapshot, so every file
                // ends with session.shutdown. Cost per request is fixed at 1, premium requests
                // equal requests, and cache writes are always 0.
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
                ++totals.usage_records;
                ++runs;
            }
        }
        return out;
    }

private:
    // Appends one complete JSON line after a 0.2 to 60 s step; parentId is always null. data is
    // inserted verbatim, so callers must pass it already escaped.
    void event(std::string& out, std::string_view type, const std::string& data) {
        now_ms_ += static_cast<std::int64_t>(rng_.spread(200, 60'000));
        out += "{\"type\":\"";
        out += type;
        out += "\",\"data\":";
        out += data;
        out += ",\"id\":\"" + uuid(rng_) + "\",\"timestamp\":\"" + timestamp_text(now_ms_) + "\",\"parentId\":null}\n";
    }

    // Emits three lines per model call with one trace id and the same usage attributes: a chat
    // span, an inference log event and an invoke_agent span. Each line counts as a record, and the
    // call counts once as a usage record.
    void telemetry(std::string& otel, std::uint64_t prompt, std::uint64_t cached, std::uint64_t produced,
                   Totals& totals) {
        std::string trace;
        append_hex(trace, rng_, 32);
        // Times are whole seconds; the spans start three seconds before the end.
        const std::uint64_t end_s = static_cast<std::uint64_t>(now_ms_ / 1000);
        std::string usage = ",\"gen_ai.usage.input_tokens\":";
        append_num(usage, prompt);
        usage += ",\"gen_ai.usage.output_tokens\":";
        append_num(usage, produced);
        usage += ",\"gen_ai.usage.cache_read.input_tokens\":";
        append_num(usage, cached);
        const std::string common =
            ",\"gen_ai.conversation.id\":\"" + id_ + "\",\"gen_ai.response.model\":\"" + std::string(model_) + "\"";
        // The loop order fixes both the line order and the order of the span-id draws.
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
        ++totals.usage_records;
    }

    Rng& rng_;
    const Pools& pools_;
    std::string id_;
    std::int64_t now_ms_;
    std::string_view model_;
    Context context_;
};

// ---------------------------------------------------------------------------
// Droid: ~/.factory/sessions/<cwd slug>/<session>.jsonl (the transcript, read
// only for a model name) and <session>.settings.json (the session's totals).

constexpr std::string_view kDroidKnown[] = {"claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805", "gpt-5-codex",
                                            "gpt-5-2025-08-07", "glm-4.6"};
constexpr std::string_view kDroidUnknown[] = {"custom:My Local Model [BYOK]", "droid-core-preview"};

// Writes a session_start line and a system-reminder message naming the model, then adds user,
// assistant and tool_result lines, three per pass, until target is reached.
std::string droid_transcript(Rng& rng, const Pools& pools, std::string_view model, std::size_t target, Totals& totals) {
    std::string out;
    out.reserve(target + 300'000);
    out +=
        "{\"type\":\"session_start\",\"id\":\"" + uuid(rng) + "\",\"title\":\"session\",\"cwd\":\"/home/dev/app\"}\n";
    out +=
        "{\"type\":\"message\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"<system-"
        "reminder>Model: ";
    // The model is inserted unescaped; none of the droid model names contains a quote or
    // backslash.
    out += model;
    out += "\\nCwd: /home/dev/app</system-reminder>\"}]}}\n";
    while (out.size() < target) {
        out += "{\"type\":\"message\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"";
        out += pools.prose.slice(rng, user_text_length(rng));
        out +=
            "\"}]}}\n{\"type\":\"message\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\","
            "\"text\":\"";
        out += pools.prose.slice(rng, assistant_text_length(rng));
        out +=
            "\"}]}}\n{\"type\":\"message\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\","
            "\"content\":\"";
        out += pools.code.slice(rng, tool_output_length(rng));
        out += "\"}]}}\n";
        // Transcript lines count as records but never as usage records; make_droid counts the
        // usage held in the settings file.
        totals.records += 3;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Pi and OpenClaw: JSON-lines event trees. Every line is an event with an "id"
// and the "parentId" of the event before it; a header line opens the file.
// Pi: ~/.pi/agent/sessions/--home-dev-<project>--/<time>_<uuid>.jsonl, and
// some sessions are forks that start by repeating their parent's usage.
// OpenClaw: ~/.openclaw/agents/<agent>/sessions/<uuid>.jsonl.

constexpr std::string_view kTreeKnown[] = {"claude-sonnet-4-5", "claude-sonnet-4-5", "claude-opus-4-1", "gpt-5",
                                           "gpt-5-codex",       "gemini-2.5-pro"};
constexpr std::string_view kTreeUnknown[] = {"local-llama-70b", "router-default", "preview-model-x"};

// Shared by Pi and OpenClaw. header() must come first, then replay() if the session is a fork,
// then write(). All three append to the caller's string and chain events through parent_.
class EventTreeSession {
public:
    EventTreeSession(Rng& rng, const Pools& pools, std::int64_t start_ms, std::string_view model)
        : rng_(rng), pools_(pools), session_id_(uuid(rng)), now_ms_(start_ms), model_(model) {}

    const std::string& id() const { return session_id_; }
    // The clock after the last event; make_pi uses it to date a fork after its parent ends.
    std::int64_t now_ms() const { return now_ms_; }

    // The header; `parent` names the file this session was forked from.
    void header(std::string& out, std::string_view cwd, std::string_view parent = {}) {
        // Writes the session line, which is outside the id chain, then a model_change event that
        // becomes the root of the tree. The provider written is always anthropic.
        out += "{\"type\":\"session\",\"version\":3,\"id\":\"";
        out += session_id_;
        out += "\",\"timestamp\":\"";
        out += timestamp_text(now_ms_);
        out += "\",\"cwd\":\"";
        out += cwd;
        out += '"';
        // Forks name the file of their parent; plain sessions leave the field out.
        if (!parent.empty()) {
            out += ",\"parentSession\":\"";
            out += parent;
            out += '"';
        }
        out += "}\n";
        event(out, "model_change");
        out += ",\"provider\":\"anthropic\",\"modelId\":\"";
        out += model_;
        out += "\"}\n";
    }

    // Appends the usage lines of `source` unchanged (a fork's replay), linked
    // into this session's tree.
    void replay(std::string& out, const std::vector<std::string>& usage_lines) {
        // Each stored line still has its original head. The head is cut at the first ,"timestamp"
        // key, which is the head's own, and a new head without a timestamp replaces it. The copy
        // keeps its time, message and usage but gets a new id and a parent in this tree. Every
        // stored line must contain that key. Replayed lines count in no totals.
        for (const std::string& line : usage_lines) {
            const std::size_t body = line.find(",\"timestamp\"");
            event(out, "message", false);
            out.append(line, body, std::string::npos);
        }
    }

    // Writes turns until the file holds at least `target` bytes. Usage lines are
    // also kept in `usage_lines` (without their event head) for forks.
    void write(std::string& out, std::size_t target, Totals& totals, std::vector<std::string>* usage_lines) {
        // 1 to 8 rounds per user turn; rounds before the last call a tool, and the last round
        // calls one 20% of the time.
        while (out.size() < target) {
            user(out);
            ++totals.records;
            const auto rounds = rng_.between(1, 8);
            for (std::uint64_t r = 0; r < rounds && out.size() < target; ++r) {
                const bool calls_tool = r + 1 < rounds || rng_.chance(200);
                // Marks where the reply starts so that a usage line can be copied whole, head
                // included, for a later fork.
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
        // The id is 8 hex digits. It is written here and then becomes parent_, so the next event
        // points at this one.
        std::string id;
        append_hex(id, rng_, 8);
        out += "{\"type\":\"";
        out += type;
        out += "\",\"id\":\"";
        out += id;
        out += "\",\"parentId\":";
        if (parent_.empty()) {
            out += "null";
        } else {
            out += '"';
            out += parent_;
            out += '"';
        }
        // replay() passes false, so the copied body supplies the timestamp.
        if (with_time) {
            out += ",\"timestamp\":\"";
            out += timestamp_text(now_ms_);
            out += '"';
        }
        // Moved only after its value has been appended above.
        parent_ = std::move(id);
    }

    void user(std::string& out) {
        // The clock steps 2 s to 10 min before a user message.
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

    // Returns whether usage was written; 96% of replies carry it.
    bool assistant(std::string& out, bool calls_tool) {
        now_ms_ += static_cast<std::int64_t>(rng_.spread(500, 90'000));
        event(out, "message");
        out += ",\"message\":{\"role\":\"assistant\",\"content\":[";
        // 30% of replies open with a thinking block.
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
            // Unpacked in ReplyTokens' field order.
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
            // totalTokens sums all four counts: 12 + 700 + 38'000 + 3000 = 41'712.
            append_num(out, input + output + cache_read + cache_write);
            // The other cost fields are fixed. The total is written as 0.00 followed by 3 to 5
            // digits, so a draw of 4321 gives 0.004321.
            out +=
                ",\"cost\":{\"input\":0.0001,\"output\":0.002,\"cacheRead\":0.0003,\"cacheWrite\":0.001,\"total\":0.00";
            append_num(out, rng_.between(100, 99999));
            out += "}}";
        }
        out += ",\"stopReason\":\"";
        out += calls_tool ? "toolUse" : "stop";
        out += "\",\"timestamp\":";
        append_num(out, static_cast<std::uint64_t>(now_ms_));
        out += "}}\n";
        context_.grow(rng_, text.size());
        return usage;
    }

    // Answers the call just made, through tool_id_, 0.1 to 20 s later; its code-pool output grows
    // the context.
    void tool_result(std::string& out) {
        now_ms_ += static_cast<std::int64_t>(rng_.spread(100, 20'000));
        event(out, "message");
        const auto output = pools_.code.slice(rng_, tool_output_length(rng_));
        context_.grow(rng_, output.size());
        out += ",\"message\":{\"role\":\"toolResult\",\"toolCallId\":\"";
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
    std::string parent_;
    std::string tool_id_;
    Context context_;
};

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Sources.

Pools make_pools(std::uint64_t seed) {
    // The pools depend on the seed alone, through an Rng of their own, so every source of one seed
    // slices the same 6 MiB of prose and 6 MiB of code.
    Rng rng(seed ^ 0x5eed'0000'0000'0001ULL);
    // Braced initializers run left to right, so prose always takes its draws before code.
    Pools pools{TextPool::prose(rng, 6 << 20), TextPool::code(rng, 6 << 20)};
    return pools;
}

// One random stream per source, so adding a source leaves the others' files unchanged.
Rng source_rng(std::uint64_t seed, std::string_view source) {
    // Folds each byte of the source name into the seed by xor and multiply, giving each name its
    // own starting state from one seed.
    std::uint64_t stream = seed;
    for (const char c : source) stream = (stream ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return Rng(stream);
}

// A session's size: as the source's sessions come (at most `left`), or the
// whole budget in one file.
std::uint64_t session_target(Rng& rng, std::uint64_t large_cap, std::uint64_t left, bool one_file = false) {
    // In one-file mode the session takes the whole remaining budget; otherwise it takes a drawn
    // size, capped at what is left.
    return one_file ? left : std::min<std::uint64_t>(session_size(rng, large_cap), left);
}

// Writes sessions until the byte total reaches budget; the last one may overshoot by a turn. Each
// session gets a project such as infra-3, a start inside the window and a model, and its file goes
// in the chats directory named after the working directory.
Totals make_qwen(std::uint64_t budget, bool one_file, Rng& rng, const Pools& pools, const FileSink& sink) {
    static constexpr std::string_view kProjects[] = {"web-shop",   "api-gateway", "ml-pipeline", "infra",
                                                     "mobile-app", "docs-site",   "cli-tool",    "data-etl"};
    const ModelMix models{kQwenKnown, kQwenUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string project = std::string(rng.pick(kProjects)) + "-" + std::to_string(rng.below(6));
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        QwenSession session(rng, pools, project, start, models.pick(rng));
        // The subtraction cannot wrap, since the loop runs only while bytes is below budget. Large
        // sessions here reach 24 MiB.
        const std::uint64_t target = session_target(rng, 24 << 20, budget - totals.bytes, one_file);
        const std::string bytes = session.write(target, totals);
        sink(fs::path(".qwen") / "projects" / session.directory() / "chats" / (session.id() + ".jsonl"), bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

// The same loop as make_qwen, with one JSON document per thread, files named after the thread id,
// and large threads up to 16 MiB.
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

// Each session gets a fresh 64-hex-digit project directory, and 30% use the JSON-lines form.
Totals make_gemini(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    const ModelMix models{kGeminiKnown, kGeminiUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        std::string project;
        append_hex(project, rng, 64);
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        GeminiSession session(rng, pools, start, models.pick(rng));
        const bool lines = rng.chance(300);
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes);
        const std::string bytes = session.write(target, lines, totals);
        // Named from the start time cut to minutes (YYYY-MM-DDTHH:MM) and the first eight
        // characters of the session id.
        const std::string name = "session-" + timestamp_text(start).substr(0, 16) + "-" + session.id().substr(0, 8);
        sink(fs::path(".gemini") / "tmp" / project / "chats" / (name + (lines ? ".jsonl" : ".json")), bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

// Telemetry not yet flushed counts toward the budget along with the files already written.
Totals make_copilot(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    const ModelMix models{kCopilotKnown, kCopilotUnknown, 125};
    Totals totals;
    std::string otel;
    std::uint64_t otel_files = 0;
    // Writes the buffered telemetry as the next numbered file and counts it. An empty buffer
    // writes nothing, so the final call is harmless when nothing is pending.
    const auto flush_otel = [&] {
        if (otel.empty()) return;
        sink(fs::path(".copilot") / "otel" / ("copilot-otel-" + std::to_string(otel_files++) + ".jsonl"), otel);
        ++totals.files;
        totals.bytes += otel.size();
        otel.clear();
    };
    while (totals.bytes + otel.size() < budget) {
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        CopilotSession session(rng, pools, start, models.pick(rng));
        const std::uint64_t target =
            session_target(rng, 16 << 20, budget - std::min(budget, totals.bytes + otel.size()));
        const std::string bytes = session.write(target, otel, totals);
        sink(fs::path(".copilot") / "session-state" / session.id() / "events.jsonl", bytes);
        ++totals.files;
        totals.bytes += bytes.size();
        // Flushed only once past 8 MiB, so several sessions share each telemetry file.
        if (otel.size() > (8u << 20)) flush_otel();
    }
    flush_otel();
    return totals;
}

// Two files per session: the transcript, and a settings file whose token usage is derived from the
// transcript's size. Each session adds one record and one usage record here, on top of the
// transcript's lines.
Totals make_droid(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    static constexpr std::string_view kProviders[] = {"anthropic", "anthropic", "openai", "fireworks", "google"};
    static constexpr std::string_view kSlugs[] = {"-home-dev-app", "-home-dev-api", "-home-dev-infra",
                                                  "-home-dev-docs"};
    const ModelMix models{kDroidKnown, kDroidUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string id = uuid(rng);
        const fs::path dir = fs::path(".factory") / "sessions" / std::string(rng.pick(kSlugs));
        const std::string_view model = models.pick(rng);
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes);
        const std::string transcript = droid_transcript(rng, pools, model, target, totals);
        // Base for the settings counts: transcript bytes / 40 plus up to 4999. With input 12'000
        // the file reports 1200 input, 400 output, 2400 cache creation, 72'000 cache read and 240
        // thinking tokens.
        const std::uint64_t input = transcript.size() / 40 + rng.below(5000);
        std::string settings = "{\n  \"assistantActiveTimeMs\": ";
        append_num(settings, rng.spread(1000, 9'000'000));
        // One session in ten names no model: the transcript gives it.
        if (!rng.chance(100)) {
            settings += ",\n  \"model\": \"";
            settings += model;
            settings += '"';
        }
        settings += ",\n  \"providerLock\": \"";
        settings += rng.pick(kProviders);
        settings += "\",\n  \"providerLockTimestamp\": \"";
        // The lock time is drawn from the window on its own and has no tie to the session's
        // messages.
        settings += timestamp_text(kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs)));
        settings += "\",\n  \"tokenUsage\": {\n    \"inputTokens\": ";
        append_num(settings, input / 10);
        settings += ",\n    \"outputTokens\": ";
        append_num(settings, input / 30);
        settings += ",\n    \"cacheCreationTokens\": ";
        append_num(settings, input / 5);
        settings += ",\n    \"cacheReadTokens\": ";
        append_num(settings, input * 6);
        settings += ",\n    \"thinkingTokens\": ";
        append_num(settings, input / 50);
        settings += "\n  }\n}\n";
        sink(dir / (id + ".jsonl"), transcript);
        sink(dir / (id + ".settings.json"), settings);
        totals.files += 2;
        ++totals.records;
        ++totals.usage_records;
        totals.bytes += transcript.size() + settings.size();
    }
    return totals;
}

// ---------------------------------------------------------------------------
// Agent databases: built in memory with the agent's own tables and handed to the
// sink as the bytes of the database file. Long text lives in the tables the
// reader does not query, as it does in the agents' own databases.

class MemoryDatabase {
public:
    // The page size is set before the schema is created, since SQLite applies page_size only to a
    // database without content. Then one transaction is opened that bytes() commits, so every
    // insert runs inside it.
    explicit MemoryDatabase(const char* schema) {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("cannot open a memory database");
        exec("PRAGMA page_size = 4096;");
        exec(schema);
        exec("BEGIN;");
    }
    // Statements are finalized first because sqlite3_close will not close a connection that still
    // has unfinalized statements.
    ~MemoryDatabase() {
        for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    MemoryDatabase(const MemoryDatabase&) = delete;
    MemoryDatabase& operator=(const MemoryDatabase&) = delete;

    // A statement kept for the life of the database.
    sqlite3_stmt* prepare(const char* sql) {
        // Owned by the database and finalized in its destructor, so the raw pointer is good only
        // while the database lives. A failed prepare throws with the SQL text as its message.
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
        statements_.push_back(statement);
        return statement;
    }

    // Runs `statement` once with the values bound in order: integers, texts, or
    // nullptr for NULL.
    template <class... Values>
    void insert(sqlite3_stmt* statement, const Values&... values) {
        // The fold binds the values to positions 1, 2, 3 and on in argument order, through the
        // bind overloads. The step must finish with SQLITE_DONE, and the reset readies the
        // statement for the next insert, which rebinds every position.
        int position = 0;
        (bind(statement, ++position, values), ...);
        if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_reset(statement);
    }

    // Pages times 4096, the page size set in the constructor; fill_database compares this with its
    // budget after each session. If the step yields no row, the size reads as 0.
    std::uint64_t size() {
        sqlite3_int64 pages = 0;
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db_, "PRAGMA page_count", -1, &count, nullptr);
        if (sqlite3_step(count) == SQLITE_ROW) pages = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        return static_cast<std::uint64_t>(pages) * 4096;
    }

    // The file's bytes, every row committed.
    std::string bytes() {
        // Commits the open transaction first, so it is meant to be called once. The serialized
        // copy is freed after it is copied into the string.
        exec("COMMIT;");
        sqlite3_int64 size = 0;
        unsigned char* data = sqlite3_serialize(db_, "main", &size, 0);
        if (data == nullptr) throw std::runtime_error("cannot serialize a memory database");
        std::string out(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
        sqlite3_free(data);
        return out;
    }

private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    // Signed integers bind as SQLite's 64-bit integers.
    static void bind(sqlite3_stmt* statement, int position, std::int64_t value) {
        sqlite3_bind_int64(statement, position, value);
    }
    // String literals go through the string_view overload.
    static void bind(sqlite3_stmt* statement, int position, const char* text) {
        bind(statement, position, std::string_view(text));
    }
    // Unsigned counts are cast to SQLite's signed 64-bit integer.
    static void bind(sqlite3_stmt* statement, int position, std::uint64_t value) {
        sqlite3_bind_int64(statement, position, static_cast<sqlite3_int64>(value));
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as concatenated strings can
    // be passed.
    static void bind(sqlite3_stmt* statement, int position, std::string_view text) {
        sqlite3_bind_text(statement, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // A nullptr argument binds SQL NULL.
    static void bind(sqlite3_stmt* statement, int position, std::nullptr_t) { sqlite3_bind_null(statement, position); }

    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
};

// Calls add_session() until the database holds about `budget` bytes, then hands
// its bytes to the sink under `relative`.
template <class AddSession>
Totals fill_database(MemoryDatabase& db, std::uint64_t budget, const fs::path& relative, const FileSink& sink,
                     AddSession&& add_session) {
    // Adds whole sessions while the page count is below budget, so the file ends at or just past
    // budget by up to one session. The lambda's record counts are kept, but files and bytes are
    // set from the single serialized file.
    Totals totals;
    while (db.size() < budget) add_session(totals);
    const std::string bytes = db.bytes();
    sink(relative, bytes);
    totals.files = 1;
    totals.bytes = bytes.size();
    return totals;
}

constexpr std::string_view kKiloKnown[] = {"claude-sonnet-4-5", "claude-sonnet-4-5", "gpt-5",
                                           "gemini-2.5-pro",    "claude-haiku-4-5",  "grok-code-fast-1"};
constexpr std::string_view kKiloUnknown[] = {"kilo-auto", "kilo-house-large"};
constexpr std::string_view kKiloProviders[] = {"anthropic", "kilo", "openrouter", "open-router", "google"};

// Kilo: ~/.local/share/kilo/kilo.db; the "message" table holds one JSON
// document per message, the "part" table their text.
Totals make_kilo(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    // Message rows hold the JSON with the usage, part rows the long text, and each session has one
    // row.
    MemoryDatabase db(
        "CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT, time_created INTEGER, time_updated INTEGER);"
        "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, time_created INTEGER,"
        " time_updated INTEGER, data TEXT NOT NULL);"
        "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, session_id TEXT NOT NULL,"
        " time_created INTEGER, data TEXT NOT NULL);"
        "CREATE INDEX message_session ON message (session_id);");
    // ?3 fills both time columns, so time_updated equals time_created.
    sqlite3_stmt* session_insert = db.prepare("INSERT INTO session VALUES (?1, ?2, ?3, ?3)");
    sqlite3_stmt* message_insert = db.prepare("INSERT INTO message VALUES (?1, ?2, ?3, ?3, ?4)");
    sqlite3_stmt* part_insert = db.prepare("INSERT INTO part VALUES (?1, ?2, ?3, ?4, ?5)");
    const ModelMix models{kKiloKnown, kKiloUnknown, 125};
    // Declared outside the lambda and reused for every message, so its buffer is not rebuilt each
    // time.
    std::string data;
    return fill_database(db, budget, fs::path(".local/share/kilo/kilo.db"), sink, [&](Totals& totals) {
        const std::string session = "ses_" + uuid(rng);
        std::int64_t time = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        db.insert(session_insert, session, pools.prose.slice(rng, 60), time);
        const std::string_view model = models.pick(rng);
        const std::string_view provider = rng.pick(kKiloProviders);
        Context context;
        // 2 to 200 turns, each one user and one assistant message, every message with a part row.
        const std::uint64_t turns = rng.spread(2, 200);
        for (std::uint64_t turn = 0; turn < turns; ++turn) {
            for (const bool assistant : {false, true}) {
                const std::string id = "msg_" + uuid(rng);
                time += static_cast<std::int64_t>(rng.between(1000, 90'000));
                // Assistant parts take code-pool text of tool-output size; user parts take prose.
                const std::string_view text = assistant ? pools.code.slice(rng, tool_output_length(rng))
                                                        : pools.prose.slice(rng, user_text_length(rng));
                context.grow(rng, text.size());
                data = "{\"id\":\"" + id + "\",\"session_id\":\"" + session + "\",\"role\":\"" +
                       (assistant ? "assistant" : "user") + "\",\"time\":{\"created\":" + std::to_string(time) + "}";
                if (assistant) {
                    const std::uint64_t output = rng.spread(20, 4000);
                    // cached is 50 to 95% of the context and input is the rest, so input plus
                    // cache read equals the context: 40'000 at 60% gives 24'000 read and 16'000
                    // input.
                    const std::uint64_t cached = context.prompt * rng.between(50, 95) / 100;
                    data += ",\"modelID\":\"" + std::string(model) + "\",\"providerID\":\"" + std::string(provider) +
                            "\",\"tokens\":{\"input\":" + std::to_string(context.prompt - cached) +
                            ",\"output\":" + std::to_string(output) +
                            ",\"reasoning\":0,\"cache\":{\"read\":" + std::to_string(cached) +
                            ",\"write\":" + std::to_string(rng.below(2000)) + "}}";
                    // 30% of replies carry a cost written as 0. followed by 4 or 5 digits.
                    if (rng.chance(300)) data += ",\"cost\":0." + std::to_string(rng.between(1000, 99999));
                    ++totals.usage_records;
                }
                data += "}";
                db.insert(message_insert, id, session, time, data);
                db.insert(part_insert, "prt_" + uuid(rng), id, session, time,
                          "{\"type\":\"text\",\"text\":\"" + std::string(text) + "\"}");
                ++totals.records;
            }
        }
    });
}

constexpr std::string_view kGooseKnown[] = {"claude-sonnet-4-5", "gpt-4o",  "gpt-5",
                                            "gemini-2.5-pro",    "o4-mini", "qwen3-coder"};
constexpr std::string_view kGooseUnknown[] = {"llama3.3-local", "goose-house"};

// Goose: ~/.local/share/goose/sessions/sessions.db; one "sessions" row per
// session with its running totals, the conversation in "messages".
Totals make_goose(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    // The sessions table has the full column list; the inserts fill only some columns and leave
    // the others to their defaults or NULL.
    MemoryDatabase db(
        "CREATE TABLE sessions (id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '', description TEXT NOT NULL"
        " DEFAULT '', working_dir TEXT NOT NULL, created_at TIMESTAMP, updated_at TIMESTAMP, extension_data TEXT"
        " DEFAULT '{}', total_tokens INTEGER, input_tokens INTEGER, output_tokens INTEGER, accumulated_total_tokens"
        " INTEGER, accumulated_input_tokens INTEGER, accumulated_output_tokens INTEGER, schedule_id TEXT,"
        " recipe_json TEXT, provider_name TEXT, model_config_json TEXT);"
        "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL, role TEXT NOT NULL,"
        " content_json TEXT NOT NULL, created_timestamp INTEGER NOT NULL);");
    sqlite3_stmt* session_insert = db.prepare(
        "INSERT INTO sessions (id, working_dir, created_at, updated_at, total_tokens, input_tokens, output_tokens,"
        " accumulated_total_tokens, accumulated_input_tokens, accumulated_output_tokens, provider_name,"
        " model_config_json) VALUES (?1, '/work', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    sqlite3_stmt* message_insert =
        db.prepare("INSERT INTO messages (session_id, role, content_json, created_timestamp) VALUES (?1, ?2, ?3, ?4)");
    const ModelMix models{kGooseKnown, kGooseUnknown, 125};
    std::uint64_t serial = 0;
    return fill_database(db, budget, fs::path(".local/share/goose/sessions/sessions.db"), sink, [&](Totals& totals) {
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        // The id is the start date (the first ten characters of the timestamp) and a serial that
        // grows across the whole database, so ids never repeat.
        const std::string id = timestamp_text(start).substr(0, 10) + "_" + std::to_string(++serial);
        std::int64_t time = start;
        Context context;
        std::uint64_t input = 0;
        std::uint64_t output = 0;
        const std::uint64_t turns = rng.spread(2, 200);
        for (std::uint64_t turn = 0; turn < turns; ++turn) {
            const std::string_view text = turn % 2 == 0 ? pools.prose.slice(rng, user_text_length(rng))
                                                        : pools.code.slice(rng, tool_output_length(rng));
            context.grow(rng, text.size());
            time += static_cast<std::int64_t>(rng.between(1000, 90'000));
            // Odd turns are the assistant's. Each adds the whole current context to input and 20
            // to 4000 to output.
            if (turn % 2 == 1) {
                input += context.prompt;
                output += rng.spread(20, 4000);
            }
            // created_timestamp is stored in seconds.
            db.insert(message_insert, id, turn % 2 == 0 ? "user" : "assistant",
                      "[{\"type\":\"text\",\"text\":\"" + std::string(text) + "\"}]", time / 1000);
        }
        const std::string model = "{\"model_name\":\"" + std::string(models.pick(rng)) + "\",\"context_limit\":200000}";
        // Older sessions carry only the plain counts; times in the forms Goose wrote.
        const bool accumulated = rng.chance(700);
        // created keeps the ISO form YYYY-MM-DDTHH:MM:SS; updated puts a space at index 10
        // instead, giving YYYY-MM-DD HH:MM:SS.
        const std::string created = timestamp_text(start).substr(0, 19);
        std::string updated = timestamp_text(time).substr(0, 19);
        updated[10] = ' ';
        // Written after the messages, once the totals of all turns are known. 30% of sessions have
        // zero accumulated columns, and the provider is anthropic half the time and empty
        // otherwise.
        db.insert(session_insert, id, created, updated, input + output, input, output, accumulated ? input + output : 0,
                  accumulated ? input : 0, accumulated ? output : 0,
                  rng.chance(500) ? std::string_view("anthropic") : std::string_view(""), model);
        ++totals.records;
        ++totals.usage_records;
    });
}

constexpr std::string_view kZCodeKnown[] = {"glm-4.6", "glm-4.6", "GLM-4.5-Air", "glm-4.5"};
constexpr std::string_view kZCodeUnknown[] = {"glm-5-preview", "claude-sonnet-4-5"};
constexpr std::string_view kZCodeProviders[] = {"zai-coding-plan", "zai", "builtin:zai-coding-plan", "anthropic"};

// ZCode: ~/.zcode/cli/db/db.sqlite; one "model_usage" row per model call, the
// conversation in "message".
Totals make_zcode(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    // Each call adds a message row and a model_usage row. The 3% of calls marked failed still
    // carry tokens but do not count as usage records.
    MemoryDatabase db(
        "CREATE TABLE session (id TEXT PRIMARY KEY, directory TEXT NOT NULL, title TEXT, version INTEGER NOT NULL"
        " DEFAULT 1, created_at INTEGER);"
        "CREATE TABLE model_usage (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, provider_id TEXT, model_id TEXT"
        " NOT NULL, status TEXT NOT NULL, started_at INTEGER NOT NULL, completed_at INTEGER, input_tokens INTEGER"
        " NOT NULL DEFAULT 0, output_tokens INTEGER NOT NULL DEFAULT 0, cache_creation_input_tokens INTEGER NOT NULL"
        " DEFAULT 0, cache_read_input_tokens INTEGER NOT NULL DEFAULT 0, computed_total_tokens INTEGER);"
        "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, role TEXT NOT NULL, content TEXT,"
        " created_at INTEGER);");
    sqlite3_stmt* session_insert = db.prepare("INSERT INTO session VALUES (?1, ?2, ?3, 2, ?4)");
    sqlite3_stmt* usage_insert =
        db.prepare("INSERT INTO model_usage VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    sqlite3_stmt* message_insert = db.prepare("INSERT INTO message VALUES (?1, ?2, ?3, ?4, ?5)");
    const ModelMix models{kZCodeKnown, kZCodeUnknown, 125};
    return fill_database(db, budget, fs::path(".zcode/cli/db/db.sqlite"), sink, [&](Totals& totals) {
        const std::string session = uuid(rng);
        std::int64_t time = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        // The directory is /work/ followed by a short prose slice, so it can contain spaces and
        // escape sequences.
        db.insert(session_insert, session, "/work/" + std::string(pools.prose.slice(rng, 12)),
                  pools.prose.slice(rng, 60), time);
        const std::string_view model = models.pick(rng);
        const std::string_view provider = rng.pick(kZCodeProviders);
        Context context;
        const std::uint64_t calls = rng.spread(2, 200);
        for (std::uint64_t call = 0; call < calls; ++call) {
            const std::string_view text = pools.code.slice(rng, tool_output_length(rng));
            context.grow(rng, text.size());
            time += static_cast<std::int64_t>(rng.between(1000, 90'000));
            db.insert(message_insert, uuid(rng), session, "assistant", text, time);
            const std::uint64_t output = rng.spread(20, 4000);
            const std::uint64_t cached = context.prompt * rng.between(50, 95) / 100;
            const bool completed = !rng.chance(30);
            // input_tokens is the whole context and computed_total_tokens is input plus output;
            // cache writes are 0 to 1999 and cache reads 50 to 95% of the context.
            db.insert(usage_insert, uuid(rng), session, provider, model, completed ? "completed" : "failed", time,
                      time + static_cast<std::int64_t>(rng.between(500, 60'000)), context.prompt, output,
                      rng.below(2000), cached, context.prompt + output);
            ++totals.records;
            if (completed) ++totals.usage_records;
        }
    });
}

// ---------------------------------------------------------------------------
// Kimi: ~/.kimi/sessions/<workspace>/<session>/wire.jsonl, one wire message a
// line; every model step ends with a StatusUpdate carrying its token usage.
// Sub-agents write .../<session>/agents/<agent>/wire.jsonl.

std::string kimi_wire(Rng& rng, const Pools& pools, std::int64_t start_ms, std::size_t target, Totals& totals) {
    // Opens with a metadata line. Each turn then writes a TurnBegin and 1 to 8 steps, each a
    // StepBegin, a ContentPart, a ToolResult (on every step but the last) and a StatusUpdate with
    // the step's usage.
    std::string out = "{\"type\":\"metadata\",\"protocol_version\":\"1.3\"}\n";
    // Time is kept in fractional seconds and printed with six decimals.
    double now = static_cast<double>(start_ms) / 1000.0;
    Context context;
    // Each call advances the clock, writes the envelope, lets payload append its fields, closes
    // the three open objects and counts a record.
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
            // input_other is the uncached part: a 40'000-token context with 70% cached gives
            // 28'000 read and 12'000 other.
            const std::uint64_t cached = context.prompt * rng.between(40, 95) / 100;
            const std::uint64_t output = reply.size() / 4 + rng.below(400);
            const std::uint64_t other = context.prompt - cached;
            event("StatusUpdate", [&] {
                // context_usage is 0. followed by two digits, from 0.10 to 0.99.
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

// Each session gets its own workspace directory. The config file is written once, with the first
// workspace, and is counted in neither files nor bytes.
Totals make_kimi(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    Totals totals;
    std::size_t workspaces = 0;
    while (totals.bytes < budget) {
        const fs::path root = fs::path(".kimi") / "sessions";
        std::string workspace;
        append_hex(workspace, rng, 32);
        if (workspaces++ == 0) sink(fs::path(".kimi") / "config.json", "{\"model\":\"kimi-for-coding\"}");
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        const std::string session = uuid(rng);
        std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes);
        std::string bytes = kimi_wire(rng, pools, start, target, totals);
        sink(root / workspace / session / "wire.jsonl", bytes);
        ++totals.files;
        totals.bytes += bytes.size();
        // 20% of sessions gain a sub-agent log of up to 2 MiB in the same session directory, if
        // budget remains; its clock starts at the parent's start time.
        if (rng.chance(200) && totals.bytes < budget) {
            target = session_target(rng, 2 << 20, budget - totals.bytes);
            bytes = kimi_wire(rng, pools, start, target, totals);
            sink(root / workspace / session / "agents" / ("agent-" + std::to_string(rng.below(100))) / "wire.jsonl",
                 bytes);
            ++totals.files;
            totals.bytes += bytes.size();
        }
    }
    return totals;
}

// ---------------------------------------------------------------------------
// Grok: ~/.grok/sessions/<session>/updates.jsonl (one session update a line;
// completed turns carry usage, split by model for some) and summary.json.

constexpr std::string_view kGrokKnown[] = {"grok-code-fast-1", "grok-code-fast-1", "grok-4", "grok-4-fast-reasoning"};
constexpr std::string_view kGrokUnknown[] = {"grok-internal-build", "[grok] grok-experimental"};

// Writes JSON-RPC session/update lines. Each turn has a user chunk, 1 to 6 agent chunks (half
// followed by a tool update) and a turn_completed line with usage.
std::string grok_updates(Rng& rng, const Pools& pools, const std::string& session, std::int64_t start_ms,
                         std::size_t target, Totals& totals) {
    std::string out;
    std::int64_t now = start_ms;
    Context context;
    // timestamp is in seconds, agentTimestampMs in milliseconds of the same clock.
    const auto update = [&](std::string_view kind, const auto& body) {
        now += static_cast<std::int64_t>(rng.spread(200, 60'000));
        out += "{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"timestamp\":";
        append_num(out, static_cast<std::uint64_t>(now / 1000));
        out += ",\"params\":{\"sessionId\":\"";
        out += session;
        out += "\",\"_meta\":{\"eventId\":\"";
        out += uuid(rng);
        out += "\",\"agentTimestampMs\":";
        append_num(out, static_cast<std::uint64_t>(now));
        out += "},\"update\":{\"sessionUpdate\":\"";
        out += kind;
        out += '"';
        body();
        out += "}}}\n";
        ++totals.records;
    };
    while (out.size() < target) {
        const auto prompt = pools.prose.slice(rng, user_text_length(rng));
        context.grow(rng, prompt.size());
        update("user_message_chunk", [&] {
            out += ",\"content\":{\"type\":\"text\",\"text\":\"";
            out += prompt;
            out += "\"}";
        });
        std::uint64_t output = 0;
        for (std::uint64_t chunk = rng.between(1, 6); chunk > 0 && out.size() < target; --chunk) {
            const auto text = pools.prose.slice(rng, assistant_text_length(rng));
            // Output tokens are a quarter of each chunk's bytes, summed over the turn.
            output += text.size() / 4;
            update("agent_message_chunk", [&] {
                out += ",\"content\":{\"type\":\"text\",\"text\":\"";
                out += text;
                out += "\"}";
            });
            if (rng.chance(500)) {
                const auto result = pools.code.slice(rng, tool_output_length(rng));
                context.grow(rng, result.size());
                update("tool_call_update", [&] {
                    out +=
                        ",\"status\":\"completed\",\"content\":[{\"type\":\"content\",\"content\":{\"type\":\"text\","
                        "\"text\":\"";
                    out += result;
                    out += "\"}}]";
                });
            }
        }
        const std::uint64_t cached = context.prompt * rng.between(40, 95) / 100;
        const std::uint64_t reasoning = rng.chance(300) ? rng.spread(50, 3000) : 0;
        const bool split = rng.chance(150);
        update("turn_completed", [&] {
            out += ",\"usage\":{\"inputTokens\":";
            append_num(out, context.prompt);
            out += ",\"outputTokens\":";
            append_num(out, output);
            out += ",\"cachedReadTokens\":";
            append_num(out, cached);
            out += ",\"reasoningTokens\":";
            append_num(out, reasoning);
            out += ",\"costUsdTicks\":";
            // Half the turns report a cost of (input + 5 * output) * 20000 ticks, so 30'000 input
            // and 500 output give 650'000'000; the rest report 0.
            append_num(out, rng.chance(500) ? (context.prompt + output * 5) * 20000 : 0);
            // 15% of turns split usage by model and count as two usage records; the main model's
            // entry repeats the turn's own numbers.
            if (split) {
                out += ",\"modelUsage\":{\"grok-3-mini\":{\"inputTokens\":";
                append_num(out, context.prompt / 10);
                out += ",\"outputTokens\":";
                append_num(out, output / 10);
                out += "},\"grok-code-fast-1\":{\"inputTokens\":";
                append_num(out, context.prompt);
                out += ",\"outputTokens\":";
                append_num(out, output);
                out += ",\"cachedReadTokens\":";
                append_num(out, cached);
                out += "}}";
            }
            out += '}';
        });
        totals.usage_records += split ? 2 : 1;
    }
    return out;
}

// Each session writes updates.jsonl and a summary.json naming a model, so it adds two files.
Totals make_grok(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    const ModelMix models{kGrokKnown, kGrokUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string session = uuid(rng);
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes);
        const std::string bytes = grok_updates(rng, pools, session, start, target, totals);
        const fs::path dir = fs::path(".grok") / "sessions" / session;
        sink(dir / "updates.jsonl", bytes);
        const std::string summary =
            "{\"info\":{\"id\":\"" + session + "\",\"title\":\"session\"},\"current_model_id\":\"" +
            std::string(models.pick(rng)) + "\",\"created_at\":\"" + timestamp_text(start) + "\"}";
        sink(dir / "summary.json", summary);
        totals.files += 2;
        totals.bytes += bytes.size() + summary.size();
    }
    return totals;
}

// ---------------------------------------------------------------------------
// Codebuff: ~/.config/manicode/projects/<project>/chats/<chat time>/chat-messages.json,
// one JSON array of messages per chat; assistant messages carry usage in their
// metadata, some with the agent's message history (and its usage) inside.

constexpr std::string_view kCodebuffKnown[] = {"claude-sonnet-4-5", "claude-sonnet-4-5",         "gpt-5",
                                               "gemini-2.5-pro",    "anthropic/claude-opus-4-1", "grok-code-fast-1"};
constexpr std::string_view kCodebuffUnknown[] = {"codebuff-base-lite", "openrouter/unknown-model"};

// Writes a JSON array with one user and one ai message per pass. open() writes the separator, id,
// variant and timestamp and leaves the object open for the caller.
std::string codebuff_chat(Rng& rng, const Pools& pools, const ModelMix& models, std::int64_t start_ms,
                          std::size_t target, Totals& totals) {
    std::string out = "[";
    std::int64_t now = start_ms;
    Context context;
    bool first = true;
    const auto open = [&](std::string_view variant) {
        if (!first) out += ",\n";
        first = false;
        now += static_cast<std::int64_t>(rng.spread(300, 90'000));
        out += "{\"id\":\"";
        out += uuid(rng);
        out += "\",\"variant\":\"";
        out += variant;
        out += "\",\"timestamp\":\"";
        out += timestamp_text(now);
        out += '"';
        ++totals.records;
    };
    while (out.size() < target) {
        const auto prompt = pools.prose.slice(rng, user_text_length(rng));
        context.grow(rng, prompt.size());
        open("user");
        out += ",\"content\":\"";
        out += prompt;
        out += "\"}";
        const auto reply = pools.prose.slice(rng, assistant_text_length(rng));
        // The tool text is a quarter of a tool output's usual length.
        const auto tool = pools.code.slice(rng, tool_output_length(rng) / 4);
        context.grow(rng, reply.size() + tool.size());
        open("ai");
        out += ",\"content\":\"";
        out += reply;
        out += "\",\"metadata\":{\"model\":\"";
        // The model is drawn per message, so one chat can mix models.
        out += models.pick(rng);
        out += "\",\"usage\":{\"inputTokens\":";
        append_num(out, context.prompt);
        out += ",\"outputTokens\":";
        append_num(out, reply.size() / 4 + rng.below(400));
        out += ",\"cacheReadInputTokens\":";
        append_num(out, context.prompt * rng.between(40, 95) / 100);
        out += "},\"codebuff\":{\"usage\":{\"credits\":";
        append_num(out, rng.between(1, 40));
        out += "}}";
        // 30% of replies also carry a run state that repeats the prompt, tool text and reply with
        // usage of its own; the reply still counts as one usage record.
        if (rng.chance(300)) {
            out +=
                ",\"runState\":{\"sessionState\":{\"mainAgentState\":{\"messageHistory\":[{\"role\":\"user\","
                "\"content\":\"";
            out += prompt;
            out += "\"},{\"role\":\"tool\",\"content\":\"";
            out += tool;
            out += "\"},{\"role\":\"assistant\",\"content\":\"";
            out += reply;
            out += "\",\"providerOptions\":{\"usage\":{\"promptTokens\":";
            append_num(out, context.prompt);
            out += ",\"completionTokens\":";
            append_num(out, reply.size() / 4);
            out += "}}}]}}}";
        }
        out += "}}";
        ++totals.usage_records;
    }
    out += "]\n";
    return out;
}

// The chat directory is the start timestamp with colons turned into dashes, and three channels in
// four are manicode.
Totals make_codebuff(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    static constexpr std::string_view kProjects[] = {"web-shop", "api-gateway", "ml-pipeline", "cli-tool"};
    static constexpr std::string_view kChannels[] = {"manicode", "manicode", "manicode", "manicode-dev"};
    const ModelMix models{kCodebuffKnown, kCodebuffUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        std::string chat = timestamp_text(start);
        std::replace(chat.begin(), chat.end(), ':', '-');
        const std::uint64_t target = session_target(rng, 8 << 20, budget - totals.bytes);
        const std::string bytes = codebuff_chat(rng, pools, models, start, target, totals);
        sink(fs::path(".config") / rng.pick(kChannels) / "projects" /
                 (std::string(rng.pick(kProjects)) + "-" + std::to_string(rng.below(4))) / "chats" / chat /
                 "chat-messages.json",
             bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

// The file-name time of a Pi session: 2025-06-01T12-00-00-123Z.
std::string pi_file_time(std::int64_t ms) {
    // Turns both the colons and the dot of the timestamp into dashes, so the name keeps its
    // milliseconds.
    std::string text = timestamp_text(ms);
    std::replace(text.begin(), text.end(), ':', '-');
    std::replace(text.begin(), text.end(), '.', '-');
    return text;
}

// Each session's header names its working directory, and its usage lines are kept so a fork can
// replay them.
Totals make_pi(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    static constexpr std::string_view kProjects[] = {"web-shop", "api-gateway", "ml-pipeline", "infra", "cli-tool"};
    const ModelMix models{kTreeKnown, kTreeUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string project = std::string(rng.pick(kProjects)) + "-" + std::to_string(rng.below(6));
        const std::string cwd = "/home/dev/" + project;
        const fs::path directory = fs::path(".pi") / "agent" / "sessions" / ("--home-dev-" + project + "--");
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        const std::string_view model = models.pick(rng);
        EventTreeSession session(rng, pools, start, model);
        std::string bytes;
        session.header(bytes, cwd);
        std::vector<std::string> usage_lines;
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes);
        session.write(bytes, target, totals, &usage_lines);
        const std::string name = pi_file_time(start) + "_" + session.id() + ".jsonl";
        sink(directory / name, bytes);
        ++totals.files;
        totals.bytes += bytes.size();

        // One session in five is forked after its end: the fork repeats its parent's usage
        // (which the reader removes), then goes on by itself.
        if (!rng.chance(200) || totals.bytes >= budget) continue;
        // The fork starts a minute after its parent's last event.
        const std::int64_t fork_start = session.now_ms() + 60'000;
        EventTreeSession fork(rng, pools, fork_start, model);
        std::string forked;
        fork.header(forked, cwd, name);  // named relative to the fork's own directory
        fork.replay(forked, usage_lines);
        // write() stops at a total size of forked, so the target is the replay already written
        // plus a spread of 4 KiB to 1 MiB, capped at the remaining budget plus that replay. With
        // 50'000 replayed bytes, a spread of 200'000 and 100'000 bytes left, the target is
        // 150'000.
        const std::uint64_t more =
            std::min<std::uint64_t>(forked.size() + rng.spread(4096, 1 << 20), budget - totals.bytes + forked.size());
        // nullptr: nothing is kept from a fork, since forks are not forked again.
        fork.write(forked, more, totals, nullptr);
        sink(directory / (pi_file_time(fork_start) + "_" + fork.id() + ".jsonl"), forked);
        ++totals.files;
        totals.bytes += forked.size();
    }
    return totals;
}

// An OpenClaw agent database: the "transcript_events" table holding, row by
// row, the same events as some of the agent's session logs; events above 4 KiB
// are kept zstd-compressed in "event_zstd", as newer agents do. Built in a
// temporary file, handed out as bytes.
class AgentDatabaseWriter {
public:
    // Writes to a file rather than memory. The name carries the process id and the agent, so
    // separate processes and agents use separate files, and any leftover file is removed first.
    explicit AgentDatabaseWriter(std::string_view agent)
        : path_(fs::temp_directory_path() /
                ("vela-corpus-" + std::to_string(::getpid()) + "-" + std::string(agent) + ".sqlite")) {
        fs::remove(path_);
        if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) fail("open");
        // The schema and BEGIN run in one exec, so every row goes into a single transaction that
        // finish() commits.
        exec(
            "CREATE TABLE transcript_events (session_id TEXT NOT NULL, seq INTEGER NOT NULL, event_json TEXT,"
            " created_at INTEGER NOT NULL, event_zstd BLOB, PRIMARY KEY (session_id, seq)); BEGIN;");
        if (sqlite3_prepare_v2(db_, "INSERT INTO transcript_events VALUES (?1, ?2, ?3, ?4, ?5)", -1, &insert_,
                               nullptr) != SQLITE_OK) {
            fail("prepare");
        }
    }
    // Runs whether or not finish() was called, and always removes the temporary file.
    ~AgentDatabaseWriter() {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
        fs::remove(path_);
    }
    AgentDatabaseWriter(const AgentDatabaseWriter&) = delete;
    AgentDatabaseWriter& operator=(const AgentDatabaseWriter&) = delete;

    // One row per line of the session's log.
    void add(std::string_view session, std::string_view log, std::int64_t created_ms) {
        // Splits the log on newlines; each line becomes a row numbered from 1 and created at
        // created_ms + seq. A trailing newline leaves the view empty and adds no blank row.
        std::int64_t seq = 0;
        std::string frame;
        while (!log.empty()) {
            const std::size_t end = log.find('\n');
            const std::string_view line = log.substr(0, end);
            log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
            // Reset before binding so the statement can run again; every column is rebound on each
            // pass.
            sqlite3_reset(insert_);
            sqlite3_bind_text(insert_, 1, session.data(), static_cast<int>(session.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert_, 2, ++seq);
            sqlite3_bind_int64(insert_, 4, created_ms + seq);
            // Lines over 4 KiB are compressed at level 3 into event_zstd with event_json NULL;
            // shorter lines go in as text with a NULL blob. frame is sized to the bound, then
            // shrunk to the compressed length.
            if (line.size() > 4096) {
                frame.resize(ZSTD_compressBound(line.size()));
                frame.resize(ZSTD_compress(frame.data(), frame.size(), line.data(), line.size(), 3));
                sqlite3_bind_null(insert_, 3);
                sqlite3_bind_blob(insert_, 5, frame.data(), static_cast<int>(frame.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_text(insert_, 3, line.data(), static_cast<int>(line.size()), SQLITE_TRANSIENT);
                sqlite3_bind_null(insert_, 5);
            }
            if (sqlite3_step(insert_) != SQLITE_DONE) fail("insert");
        }
    }

    // The finished database file.
    std::string finish() {
        // Commits, finalizes and closes before reading, so the file on disk is complete. The
        // handles are set to null, and finalize and close on null do nothing, so the destructor
        // has no work left but removing the file.
        exec("COMMIT;");
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        sqlite3_close(db_);
        db_ = nullptr;
        std::ifstream file(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    // Reports and exits the process instead of throwing.
    [[noreturn]] void fail(std::string_view what) {
        std::fprintf(stderr, "corpus: agent database %s: %.*s\n", path_.c_str(), static_cast<int>(what.size()),
                     what.data());
        std::exit(1);
    }

    fs::path path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

// Sessions go to per-agent directories, 10% named as reset and 10% as deleted archives. Half of
// all sessions are also added row by row to their agent's database, which is created on first use.
Totals make_openclaw(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    static constexpr std::string_view kAgents[] = {"main", "main", "main", "research", "ops"};
    const ModelMix models{kTreeKnown, kTreeUnknown, 125};
    // std::map keeps the databases ordered by agent name, so they are finished and written in a
    // fixed order.
    std::map<std::string, std::unique_ptr<AgentDatabaseWriter>> databases;
    Totals totals;
    while (totals.bytes < budget) {
        const std::string_view agent = rng.pick(kAgents);
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        EventTreeSession session(rng, pools, start, models.pick(rng));
        std::string bytes;
        session.header(bytes, "/home/dev/workspace");
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes);
        session.write(bytes, target, totals, nullptr);
        // Sessions the user reset or deleted stay on disk as archives.
        std::string name = session.id() + ".jsonl";
        const auto fate = rng.below(10);
        if (fate == 0) name += ".reset." + pi_file_time(start);
        if (fate == 1) name += ".deleted." + pi_file_time(start);
        sink(fs::path(".openclaw") / "agents" / agent / "sessions" / name, bytes);
        ++totals.files;
        totals.bytes += bytes.size();
        // Half the sessions are also in the agent's database (the reader keeps one copy).
        if (rng.chance(500)) {
            auto& database = databases[std::string(agent)];
            if (!database) database = std::make_unique<AgentDatabaseWriter>(agent);
            database->add(session.id(), bytes, start);
        }
    }
    // Database files are added to the totals after all sessions, so they can push the byte total
    // past budget.
    for (auto& [agent, database] : databases) {
        const std::string bytes = database->finish();
        sink(fs::path(".openclaw") / "agents" / agent / "agent" / "openclaw-agent.sqlite", bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

// ---------------------------------------------------------------------------
// Antigravity: one SQLite database per conversation. Every model call is
// recorded twice, as a step (with the step's text) and as a generator call
// (with the prompt it was given), both carrying the usage under one response id.

constexpr std::string_view kAntigravityKnown[] = {"Gemini 3 Pro (High)", "Gemini 2.5 Pro", "Claude 3.7 Sonnet",
                                                  "Gemini 2.5 Flash", "gemini-3-pro-low"};
constexpr std::uint64_t kAntigravityKnownIds[] = {246, 333, 312, 1016};
constexpr std::string_view kAntigravityUnknown[] = {"Kimi K2 (beta)", "Experimental Agent Model"};

using antigravity_test::ProtoWriter;

// Splits milliseconds into whole seconds (field 1) and the remaining nanoseconds (field 2):
// 1'234'567 ms gives 1234 and 567'000'000.
ProtoWriter proto_time(std::int64_t ms) {
    return ProtoWriter()
        .varint(1, static_cast<std::uint64_t>(ms / 1000))
        .varint(2, static_cast<std::uint64_t>(ms % 1000) * 1'000'000);
}

// Builds one conversation as an in-memory SQLite database whose rows hold protobuf blobs.
class AntigravityConversation {
public:
    AntigravityConversation(Rng& rng, const Pools& pools, std::int64_t start, std::string_view model)
        : rng_(rng), pools_(pools), clock_(start), model_(model) {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
        exec(
            "CREATE TABLE trajectory_metadata_blob (id INTEGER PRIMARY KEY, data BLOB);"
            "CREATE TABLE gen_metadata (idx INTEGER PRIMARY KEY, data BLOB);"
            "CREATE TABLE steps (idx INTEGER PRIMARY KEY, step_type INTEGER, metadata BLOB);");
    }
    ~AntigravityConversation() { sqlite3_close(db_); }

    // The database file's bytes, once it holds at least `size` bytes of rows.
    std::string write(std::uint64_t size, Totals& totals) {
        // Writes a trajectory metadata row, then turns of one user step and 1 to 4 calls. Each
        // call writes a step row and a generator row built around the same usage message, so both
        // carry the same response id. Writing stops once the blob bytes reach size.
        insert("INSERT INTO trajectory_metadata_blob (data) VALUES (?1)", {},
               ProtoWriter().message(2, proto_time(clock_)).bytes(5, pools_.prose.slice(rng_, 512)).str());
        std::uint64_t written = 0;
        int step = 0;
        int call = 0;
        while (written < size) {
            // The user's turn: a step without usage.
            const std::string user = ProtoWriter()
                                         .message(1, proto_time(clock_))
                                         .bytes(20, pools_.prose.slice(rng_, user_text_length(rng_)))
                                         .str();
            // The user step has type 1 and no usage; model calls below are steps of type 2.
            insert("INSERT INTO steps (idx, step_type, metadata) VALUES (?1, 1, ?2)", ++step, user);
            written += user.size();
            ++totals.records;

            const auto calls = rng_.between(1, 4);
            for (std::uint64_t i = 0; i < calls; ++i) {
                clock_ += static_cast<std::int64_t>(rng_.between(2'000, 90'000));
                const std::string response = "resp-" + uuid(rng_);
                ProtoWriter usage;
                // 60% of usage messages open with an id drawn from kAntigravityKnownIds.
                if (rng_.chance(600)) usage.varint(1, rng_.pick(kAntigravityKnownIds));
                usage.varint(2, rng_.spread(200, 200'000))
                    .varint(3, rng_.spread(20, 8'000))
                    .varint(5, rng_.chance(700) ? rng_.spread(1'000, 150'000) : 0)
                    .varint(6, 24)
                    .bytes(7, "msg-" + uuid(rng_))
                    .varint(9, rng_.chance(400) ? rng_.spread(50, 4'000) : 0)
                    .bytes(11, response);

                const bool dated_step = rng_.chance(500);
                ProtoWriter step_blob;
                // The step nests the model name and the usage. Half the steps also carry a time,
                // and 10% carry a second copy of the usage under field 28.
                step_blob.message(24, ProtoWriter().bytes(12, model_).varint(7, 24)).message(9, usage);
                if (dated_step) step_blob.message(8, proto_time(clock_));
                step_blob.bytes(20, pools_.code.slice(rng_, assistant_text_length(rng_)));
                if (rng_.chance(100)) step_blob.message(28, ProtoWriter().message(2, usage));
                insert("INSERT INTO steps (idx, step_type, metadata) VALUES (?1, 2, ?2)", ++step, step_blob.str());

                const std::string generator =
                    ProtoWriter()
                        .message(1, ProtoWriter()
                                        .bytes(19, model_)
                                        .message(4, usage)
                                        .message(9, ProtoWriter().message(4, proto_time(clock_)))
                                        .bytes(30, pools_.prose.slice(rng_, thinking_length(rng_))))
                        .str();
                insert("INSERT INTO gen_metadata (idx, data) VALUES (?1, ?2)", ++call, generator);
                // Only blob sizes are counted, so SQLite's own overhead makes the file larger than
                // size.
                written += step_blob.str().size() + generator.size();
                totals.records += 2;
                ++totals.usage_records;
            }
            // A pause of 30 s to 10 min between turns.
            clock_ += static_cast<std::int64_t>(rng_.between(30'000, 600'000));
        }
        sqlite3_int64 bytes = 0;
        unsigned char* image = sqlite3_serialize(db_, "main", &bytes, 0);
        if (image == nullptr) throw std::runtime_error("sqlite3_serialize");
        std::string file(reinterpret_cast<const char*>(image), static_cast<std::size_t>(bytes));
        sqlite3_free(image);
        return file;
    }

private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    // Prepares, binds and finalizes per row, so no statement outlives the call. idx is optional,
    // so the metadata row binds only its blob, at ?1.
    void insert(const char* sql, std::optional<int> idx, const std::string& blob) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        int position = 1;
        if (idx) sqlite3_bind_int(statement, position++, *idx);
        sqlite3_bind_blob(statement, position, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    }

    Rng& rng_;
    const Pools& pools_;
    std::int64_t clock_;
    std::string model_;
    sqlite3* db_ = nullptr;
};

// One database file per conversation, named after a fresh id.
Totals make_antigravity(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink) {
    const ModelMix models{kAntigravityKnown, kAntigravityUnknown, 125};
    Totals totals;
    while (totals.bytes < budget) {
        const std::string id = uuid(rng);
        const std::int64_t start = kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs));
        AntigravityConversation conversation(rng, pools, start, models.pick(rng));
        const std::uint64_t target = session_target(rng, 16 << 20, budget - totals.bytes);
        const std::string bytes = conversation.write(target, totals);
        sink(fs::path(".gemini") / "antigravity" / "conversations" / (id + ".db"), bytes);
        ++totals.files;
        totals.bytes += bytes.size();
    }
    return totals;
}

// Every source the generator writes, in the order make_corpus writes them. A new
// source is one more row: its name as the reader's --source takes it, and a
// function writing its files in the agent's own layout.
struct SourceGenerator {
    // Matched exactly by generate_source and is_source.
    std::string_view name;
    Totals (*generate)(std::uint64_t budget, bool one_file, Rng& rng, const Pools& pools, const FileSink& sink);
};

// Sources written as whole sessions only: the one-file corpus is for the line reader.
template <Totals (*Make)(std::uint64_t budget, Rng& rng, const Pools& pools, const FileSink& sink)>
Totals whole_sessions(std::uint64_t budget, bool, Rng& rng, const Pools& pools, const FileSink& sink) {
    // Adapts a four-argument make_* to the table's signature by ignoring one_file; only qwen and
    // amp receive it.
    return Make(budget, rng, pools, sink);
}

constexpr SourceGenerator kGenerators[] = {
    {"qwen", make_qwen},
    {"amp", make_amp},
    {"gemini", whole_sessions<make_gemini>},
    {"copilot", whole_sessions<make_copilot>},
    {"droid", whole_sessions<make_droid>},
    {"kilo", whole_sessions<make_kilo>},
    {"goose", whole_sessions<make_goose>},
    {"zcode", whole_sessions<make_zcode>},
    {"kimi", whole_sessions<make_kimi>},
    {"grok", whole_sessions<make_grok>},
    {"codebuff", whole_sessions<make_codebuff>},
    {"pi", whole_sessions<make_pi>},
    {"openclaw", whole_sessions<make_openclaw>},
    {"antigravity", whole_sessions<make_antigravity>},
};

// Built at compile time from kGenerators, in the same order, so sources() can return a span over
// static storage.
constexpr auto kSourceNames = [] {
    std::array<std::string_view, std::size(kGenerators)> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kGenerators[i].name;
    return names;
}();

}  // namespace

std::span<const std::string_view> sources() { return kSourceNames; }

// Exact, case-sensitive match against the table's names.
bool is_source(std::string_view name) {
    return std::find(kSourceNames.begin(), kSourceNames.end(), name) != kSourceNames.end();
}

// The pools are rebuilt from the seed on each call, so a source's files do not depend on which
// sources ran before it. An unknown name writes nothing and returns zero totals.
Totals generate_source(std::string_view source, std::uint64_t seed, std::uint64_t budget, const FileSink& sink,
                       bool one_file) {
    const Pools pools = make_pools(seed);
    Rng rng = source_rng(seed, source);
    for (const SourceGenerator& generator : kGenerators) {
        if (generator.name == source) return generator.generate(budget, one_file, rng, pools, sink);
    }
    return {};
}

// One Qwen session of at least size bytes with a fixed project, start and model. Its draws come
// from the stream named qwen-sample rather than qwen, and its totals are discarded.
std::string qwen_chat_file(std::uint64_t seed, std::size_t size) {
    const Pools pools = make_pools(seed);
    Rng rng = source_rng(seed, "qwen-sample");
    QwenSession session(rng, pools, "web-shop", kBaseMs, "qwen3-coder-plus");
    Totals totals;
    return session.write(size, totals);
}

// One Amp thread of at least size bytes with a fixed start and model, from the stream named
// amp-sample; the thread id is drawn after the constructor, from the same stream.
std::string amp_thread_file(std::uint64_t seed, std::size_t size) {
    const Pools pools = make_pools(seed);
    Rng rng = source_rng(seed, "amp-sample");
    AmpThread thread(rng, pools, kBaseMs, "claude-sonnet-4-5");
    Totals totals;
    return thread.write("T-" + uuid(rng), size, totals);
}

}  // namespace vela_bench::corpus
