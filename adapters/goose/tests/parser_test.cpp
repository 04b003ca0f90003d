/*
 * Table-driven checks of two Goose parser helpers: parse_session_time, which turns a session time
 * text into Unix milliseconds or none, and session_provider, which keeps a given provider name or
 * infers one from the model. Each case uses EXPECT_EQ and streams its input into the failure
 * message, so one bad row never hides the others.
 */
#include "meterly_adapter_goose/detail/parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using meterly_adapter_goose::parser::parse_session_time;
using meterly_adapter_goose::parser::session_provider;

// Bare integers up to 10^12 count as seconds and are multiplied by 1000 (1700000000 gives
// 1700000000000); larger ones are already milliseconds. Dates without an offset are UTC. With one,
// 10:20:30.250+02:00 is 08:20:30.250 UTC: 1714558830000 - 7200000 + 250 = 1714551630250. A
// fraction must have 3, 6 or 9 digits and is cut to milliseconds. A fraction or offset is accepted
// only after the T separator.
TEST(GooseTime, Forms) {
    const struct {
        std::string_view text;
        std::optional<std::int64_t> ms;
    } cases[] = {
        {"1700000000", 1700000000000},
        {" 1700000000 ", 1700000000000},
        {"+1700000000", 1700000000000},
        {"1000000000000", 1000000000000000},  // 10^12 is still seconds
        {"1000000000001", 1000000000001},     // above: milliseconds
        {"1700000000000", 1700000000000},
        {"9223372036854775807", 9223372036854775807},
        {"9223372036854775808", std::nullopt},  // beyond i64: no form fits
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"-9223372036854775808", std::nullopt},  // times 1000 overflows
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"2024-05-01", 1714521600000},
        {"2024-05-01 10:20:30", 1714558830000},
        {"2024-05-01T10:20:30", 1714558830000},
        {"2024-05-01T10:20:30Z", 1714558830000},
        {"2024-05-01T10:20:30.250+02:00", 1714551630250},
        {"2024-05-01T10:20:30.250999+02:00", 1714551630250},
        {"2024-05-01T10:20:30.250999999-02:00", 1714566030250},
        {"2024-05-01T10:20:30.2509+02:00", std::nullopt},
        {"2024-05-01 10:20:30.250999+02:00", std::nullopt},
        {"1969-12-31 23:59:59", -1000},  // a parsed date before 1970 is kept
        {"2024-05-01 10:20", std::nullopt},
        {"2024/05/01", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"1700000000.5", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_session_time(c.text), c.ms) << '"' << c.text << '"';
}

// A non-blank name is trimmed and its hyphens become underscores, with case kept. A blank or
// absent name falls back to the model's prefix. "Qwen-max" maps to openrouter while "Claude-3"
// falls to goose, so the qwen prefix is expected to match in any case and claude only in
// lowercase. A bare "gpt" without a hyphen is goose.
TEST(GooseProvider, NamedOrInferred) {
    const struct {
        std::optional<std::string_view> name;
        std::string_view model;
        std::string_view provider;
    } cases[] = {
        {"open-router", "x", "open_router"},
        {" Open-Router ", "x", "Open_Router"},
        {"  ", "claude-sonnet-4", "anthropic"},
        {std::nullopt, "claude-sonnet-4", "anthropic"},
        {std::nullopt, "gpt-4o", "openai"},
        {std::nullopt, "chatgpt-4o-latest", "openai"},
        {std::nullopt, "o4-mini", "openai"},
        {std::nullopt, "omni", "openai"},
        {std::nullopt, "gemini-2.5-pro", "google"},
        {std::nullopt, "qwen3-coder", "openrouter"},
        {std::nullopt, "QwQ", "goose"},
        {std::nullopt, "Qwen-max", "openrouter"},
        {std::nullopt, "Claude-3", "goose"},
        {std::nullopt, "llama3", "goose"},
        {std::nullopt, "gpt", "goose"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session_provider(c.name, c.model), c.provider) << c.name.value_or("<none>") << " " << c.model;
    }
}

}  // namespace
