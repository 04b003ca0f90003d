/*
 * Shared helpers for the corpus generators: appending numbers, strings and escaped text to JSON
 * being built by hand, random hex ids and UUIDs, ISO-8601 timestamps, zstd frames, the prose and
 * code text pools that messages are sliced from, and the draws that size messages and session
 * files. Every random choice goes through an Rng passed in by the caller. Given the same seed and
 * the same order of calls, the output is the same.
 */
#include "common.hpp"

#include <zstd.h>

#include <charconv>
#include <chrono>
#include <cstdio>

namespace vela_bench::corpus {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

// A uint64_t has at most 20 decimal digits, so 24 bytes always hold the result of to_chars.
void append_num(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// Empty text becomes JSON null; any other text is quoted as it stands, without escaping, so it
// must already be valid inside a JSON string.
void append_string_or_null(std::string& out, std::string_view text) {
    if (text.empty()) {
        out += "null";
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void append_escaped(std::string& out, std::string_view raw) {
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
                    out += kHexDigits[byte >> 4];
                    out += kHexDigits[byte & 15];
                } else {
                    out += c;
                }
        }
    }
}

// Lowercase hex; each digit costs one rng.below(16) draw.
void append_hex(std::string& out, Rng& rng, int digits) {
    for (int i = 0; i < digits; ++i) out += kHexDigits[rng.below(16)];
}

namespace {

// The random rest of a UUID after its first two groups: "-<version>xxx-<variant>xxx-xxxxxxxxxxxx".
void append_uuid_rest(std::string& out, Rng& rng, char version) {
    out += '-';
    out += version;
    append_hex(out, rng, 3);
    out += '-';
    // The variant digit is one of 8, 9, a or b, as the UUID variant bits require.
    out += "89ab"[rng.below(4)];
    append_hex(out, rng, 3);
    out += '-';
    append_hex(out, rng, 12);
}

}  // namespace

// Version 4 layout: 8 random digits, 4 random digits, then the shared rest with version digit 4.
std::string uuid(Rng& rng) {
    std::string out;
    append_hex(out, rng, 8);
    out += '-';
    append_hex(out, rng, 4);
    append_uuid_rest(out, rng, '4');
    return out;
}

std::string uuid_v7(Rng& rng, std::int64_t ms) {
    std::string out;
    // The low 48 bits of ms are written as 12 hex digits, most significant first. Shifts 44 down
    // to 16 give the first 8 digits and then the dash; shifts 12 to 0 give the next 4. Ids made
    // from later times therefore sort after earlier ones.
    for (int shift = 44; shift >= 0; shift -= 4) {
        out += kHexDigits[(static_cast<std::uint64_t>(ms) >> shift) & 15];
        if (shift == 16) out += '-';
    }
    append_uuid_rest(out, rng, '7');
    return out;
}

std::string zstd_frame(std::string_view bytes) {
    // The buffer is sized to ZSTD_compressBound and then cut down to the byte count that
    // ZSTD_compress returns; compression level is 3.
    std::string frame(ZSTD_compressBound(bytes.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), 3));
    return frame;
}

std::string timestamp_text(std::int64_t ms) {
    using namespace std::chrono;
    // Flooring to whole days keeps in_day within [0, 86400000), even for times before the epoch.
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
    const year_month_day ymd(day);
    const std::int64_t in_day = ms - duration_cast<milliseconds>(day.time_since_epoch()).count();
    char buffer[64];
    // The layout is fixed at 24 characters for years 0000 to 9999. For example, ms = 90061001
    // gives day 1970-01-02 and in_day = 3661001, which prints as 1970-01-02T01:01:01.001Z.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(in_day / 3'600'000), static_cast<long long>(in_day / 60'000 % 60),
                  static_cast<long long>(in_day / 1000 % 60), static_cast<long long>(in_day % 1000));
    return buffer;
}

// ---------------------------------------------------------------------------
// Text pools.

namespace {

// Besides English words and code terms, the list holds accented, CJK, arrow, check-mark and emoji
// words, so the prose pool contains multi-byte UTF-8.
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

}  // namespace

// Builds sentences until the pool reaches size, so the result can overshoot by one sentence. One
// sentence in ten opens with "## " and one with "- "; those two kinds end in a newline instead of
// a space. A sentence has 4 to 28 words, and words may be swapped for a backticked identifier
// call.
TextPool TextPool::prose(Rng& rng, std::size_t size) {
    TextPool pool;
    while (pool.text_.size() < size) {
        const auto kind = rng.below(10);
        if (kind == 0) pool.piece("## ");
        if (kind == 1) pool.piece("- ");
        const auto words = rng.between(4, 28);
        for (std::uint64_t i = 0; i < words; ++i) {
            std::string word(rng.pick(kWords));
            // Only a first byte in ASCII a to z is uppercased, so multi-byte words are never
            // altered.
            if (i == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
            if (rng.chance(40)) {
                // The swap happens after capitalisation, so a sentence can start with a backtick.
                word = '`';
                word += rng.pick(kIdents);
                word += "()`";
            }
            // The last word ends with ":" or "."; the others end with ", " or " ".
            pool.piece(word + (i + 1 == words ? (rng.chance(150) ? ":" : ".") : (rng.chance(60) ? ", " : " ")));
        }
        pool.piece(rng.chance(300) ? "\n\n" : (kind <= 1 ? "\n" : " "));
    }
    return pool;
}

// Appends one line per draw until size is reached. The 14 templates mix JavaScript, Python, Go,
// C-style checks, JSON fields, directory listings, ANSI-coloured test output and diff lines. The
// lines keep raw quotes, tabs and escape bytes.
TextPool TextPool::code(Rng& rng, std::size_t size) {
    TextPool pool;
    std::string line;
    while (pool.text_.size() < size) {
        const auto& a = rng.pick(kIdents);
        const auto& b = rng.pick(kIdents);
        const auto& w = rng.pick(kWords);
        const std::string indent(rng.below(4) * 4, ' ');
        const std::string n = std::to_string(rng.below(100000));
        line.clear();
        // rng.below(14) yields 0 to 13, and 13 falls to the default template.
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
                // The line carries a raw ESC byte, as a terminal's coloured output would.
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
                line = '\t';
                line += std::string(a) + " := " + std::string(b) + "[" + n + "] // " + std::string(w);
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

// Text lengths in bytes, per kind of message.
std::size_t user_text_length(Rng& rng) { return rng.chance(50) ? rng.spread(4096, 40960) : rng.spread(40, 4096); }
std::size_t assistant_text_length(Rng& rng) { return rng.spread(100, 6144); }
std::size_t thinking_length(Rng& rng) { return rng.spread(200, 8192); }
// When rng.chance(30) holds, a tool's output is 64 to 256 KiB; otherwise it is 100 bytes to 32
// KiB.
std::size_t tool_output_length(Rng& rng) { return rng.chance(30) ? rng.spread(65536, 262144) : rng.spread(100, 32768); }

// Cache reads cover the whole context plus 8000, so a context.prompt of 20000 reads 28000. Fresh
// input stays at 3 to 40 tokens. Output is about one token per four bytes of text, plus up to 599.
ReplyTokens reply_tokens(Rng& rng, const Context& context, std::size_t text_size) {
    ReplyTokens tokens{};
    tokens.input = rng.between(3, 40);
    tokens.cache_write = rng.spread(200, 12'000);
    tokens.cache_read = context.prompt + 8000;
    tokens.output = text_size / 4 + rng.below(600);
    return tokens;
}

// "toolu_" followed by 24 random hex digits.
std::string tool_use_id(Rng& rng) {
    std::string id = "toolu_";
    append_hex(id, rng, 24);
    return id;
}

namespace {

// Session file sizes: many small, some medium, a few large ones holding most bytes.
std::size_t session_size(Rng& rng, std::size_t large_cap) {
    // 60 draws in 100 give 2 to 64 KiB, 30 give 64 KiB to 1 MiB, and 10 give 1 MiB up to
    // large_cap.
    const auto draw = rng.below(100);
    if (draw < 60) return rng.spread(2048, 65536);
    if (draw < 90) return rng.spread(65536, 1 << 20);
    return rng.spread(1 << 20, large_cap);
}

// A home's session sizes: most sessions are short (a file of 10-200 KiB once
// the records under way are written out), some run long, a few very long.
std::uint64_t home_session_size(Rng& rng, std::uint64_t large_cap) {
    // 915 draws in 1000 give 2 to 48 KiB, 80 give 64 to 512 KiB, and 5 give 512 KiB up to a
    // quarter of large_cap.
    const auto draw = rng.below(1000);
    if (draw < 915) return rng.spread(2048, 48 << 10);
    if (draw < 995) return rng.spread(64 << 10, 512 << 10);
    return rng.spread(512 << 10, large_cap / 4);
}

}  // namespace

Pools make_pools(std::uint64_t seed) {
    // The pools take their own Rng from the seed, so their text depends only on the seed, not on
    // what any source draws. Each pool holds about 6 MiB.
    Rng rng(seed ^ 0x5eed'0000'0000'0001ULL);
    Pools pools{TextPool::prose(rng, 6 << 20), TextPool::code(rng, 6 << 20)};
    return pools;
}

// One random stream per source, so adding a source leaves the others' files unchanged.
Rng source_rng(std::uint64_t seed, std::string_view source) {
    std::uint64_t stream = seed;
    // Each byte of the source name is folded into the seed by xor and then a multiply, so the same
    // seed and name always give the same stream.
    for (const char c : source) stream = (stream ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return Rng(stream);
}

std::uint64_t session_target(Rng& rng, std::uint64_t large_cap, std::uint64_t left, Shape shape) {
    switch (shape) {
        case Shape::one_file:
            // one_file takes the whole remaining budget as one session.
            return left;
        case Shape::home:
            return std::min<std::uint64_t>(home_session_size(rng, large_cap), left);
        case Shape::large_files:
            // large_files falls through to the general size mix, capped by what is left.
            break;
    }
    return std::min<std::uint64_t>(session_size(rng, large_cap), left);
}

// A start time in [kBaseMs, kBaseMs + kSpanMs).
std::int64_t session_start(Rng& rng) { return kBaseMs + static_cast<std::int64_t>(rng.below(kSpanMs)); }

}  // namespace vela_bench::corpus
