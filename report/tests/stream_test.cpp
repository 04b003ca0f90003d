// The report's small exact pieces: the reader's output read as it arrives,
// event times, calendar days, money and number texts, and when colour is used.

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "event_time.hpp"
#include "reader_stream.hpp"
#include "record_text.hpp"
#include "refused_inputs.hpp"
#include "table.hpp"
#include "text_format.hpp"

namespace {

using namespace vela_report;

// Every event handed on, as "id:input" lines; fails at the `fail_at`th.
struct Events final : EventSink {
    // Records the event before counting it, so the event that fails is in text too. The count
    // starts at 0 and the first add makes it 1, so fail_at 0 never matches and the sink never
    // fails by default.
    std::expected<void, std::string> add(const Event& event) override {
        text += std::string(event.id) + ":" + std::to_string(event.input) + "\n";
        if (++count == fail_at) return std::unexpected(std::string("no room"));
        return {};
    }
    std::string text;
    std::size_t count = 0;
    std::size_t fail_at = 0;
};

// The input fed in pieces of `piece` bytes: the closing line's sources, or why it stopped.
std::string read_in_pieces(std::string_view input, std::size_t piece, Events& events) {
    // Feeds consecutive substrings, and the last one may be shorter because substr stops at the
    // end. The first failing feed or finish ends the run with its error text. Otherwise the result
    // is "closed:" followed by one " tool/status" for each source of the closing line.
    ReaderStream stream(events);
    for (std::size_t at = 0; at < input.size(); at += piece) {
        if (auto fed = stream.feed(input.substr(at, piece)); !fed) return fed.error().text;
    }
    const auto closing = stream.finish();
    if (!closing) return closing.error().text;
    std::string text = "closed:";
    for (const SourceOutcome& source : closing->sources) text += " " + source.tool + "/" + source.status;
    return text;
}

TEST(ReaderStream, RefusesTheSameLineWhicheverPiecesTheInputComesIn) {
    for (const auto& c : vela_report::testing::refused_inputs()) {
        // Only the first 400 characters of an input go into failure messages.
        SCOPED_TRACE(c.input.substr(0, 400));
        // A piece of size + 1 hands the whole input over in one feed, 1 splits it at every byte, 7
        // at odd places, and 65536 in large blocks. The error must not depend on where the splits
        // fall.
        for (const std::size_t piece : {c.input.size() + 1, std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
            Events events;
            EXPECT_EQ(read_in_pieces(c.input, piece, events), c.error) << "in pieces of " << piece;
        }
    }
}

// 500 event lines, each with id eN and input N, then a closing line without a newline.
TEST(ReaderStream, HandsOnEveryEventAsItsLineEndsAndStopsWhereTheSinkFails) {
    std::string input;
    for (int i = 0; i < 500; ++i) {
        input += R"({"at":"2025-01-02T03:04:05Z","cacheRead":0,"cacheWrite":0,"id":"e)" + std::to_string(i) +
                 R"(","input":)" + std::to_string(i) +
                 R"(,"model":null,"output":0,"pricing":null,"reasoning":0,"session":"s","tool":"amp","type":"event"})"
                 "\n";
    }
    // The last line may come without its newline.
    input += R"({"sources":[{"events":500,"skipped":0,"status":"ok","tool":"amp"}],"truncated":false,"type":"status"})";
    Events whole;
    // One feed of the whole input gives the reference text, which every split run must reproduce
    // exactly.
    ASSERT_EQ(read_in_pieces(input, input.size(), whole), "closed: amp/ok");
    EXPECT_EQ(whole.count, 500u);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{13}, std::size_t{4096}}) {
        Events events;
        EXPECT_EQ(read_in_pieces(input, piece, events), "closed: amp/ok");
        EXPECT_EQ(events.text, whole.text) << "in pieces of " << piece;

        Events failing;
        // The sink refuses the 321st event. The run must end with the sink's message, and a count
        // of 321 shows that no later event was offered.
        failing.fail_at = 321;
        EXPECT_EQ(read_in_pieces(input, piece, failing), "no room");
        EXPECT_EQ(failing.count, 321u);
    }
}

TEST(EventTime, ReadsExactlyTheReadersTimeTexts) {
    const struct {
        const char* text;
        std::optional<std::int64_t> ms;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T00:00:01.5Z", 1500},
        {"1970-01-01T00:00:01.01Z", 1010},
        {"1970-01-01T00:00:01.123Z", 1123},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2025-01-02T03:04:05.6Z", 1'735'787'045'600},
        {"9999-12-31T23:59:59Z", 253'402'300'799'000},
        {"-000001-01-01T00:00:00Z", -62'198'755'200'000},
        {"1970-01-01T00:00:01.50Z", std::nullopt},  // the reader drops trailing zeros
        {"1970-01-01T00:00:01.Z", std::nullopt},
        {"1970-01-01T00:00:01.1234Z", std::nullopt},
        {"1970-01-01T00:00:01", std::nullopt},
        {"1970-01-01T00:00:01+00:00", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-01-01T24:00:00Z", std::nullopt},
        {"2025-01-01 00:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    // Times are in milliseconds since the epoch: 00:00:01.5 is 1500, and one millisecond before
    // 1970 is -1. Only the exact form in the table is read: 1 to 3 fraction digits with no
    // trailing zero, a T separator, a final Z, a real date and an hour below 24. Anything else
    // yields nullopt.
    for (const auto& c : cases) EXPECT_EQ(parse_event_time(c.text), c.ms) << c.text;
}

TEST(EventTime, DaysInUtcAndInTheLocalZone) {
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
    // EST5EDT is five hours behind UTC until daylight time starts in March, so 02:30Z on 1 March
    // is 21:30 on 28 February locally. The second argument of day_of picks UTC (true) or the local
    // zone (false), and tzset makes the local conversion use the TZ set above.
    const std::int64_t ms = *parse_event_time("2025-03-01T02:30:00Z");
    EXPECT_EQ(format_day(day_of(ms, true).day), "2025-03-01");
    EXPECT_EQ(format_day(day_of(ms, false).day), "2025-02-28");
    EXPECT_EQ(day_of(ms, false).hour, 21);
    EXPECT_EQ(format_month(month_of(day_of(ms, false).day)), "2025-02");
    // A negative time falls on the day before the epoch, not on 1970-01-01.
    EXPECT_EQ(format_day(day_of(-1, true).day), "1969-12-31");
    ::unsetenv("TZ");
    ::tzset();

    // Days are yyyymmdd keys and months are yyyymm. parse_day accepts only real dates with
    // two-digit fields. next_day and next_month carry across the leap day and the year's end. TZ
    // was removed again above, so later tests use the process's default zone.
    EXPECT_EQ(parse_day("2024-02-29"), 20240229);
    EXPECT_EQ(parse_day("2025-02-29"), std::nullopt);
    EXPECT_EQ(parse_day("2025-1-01"), std::nullopt);
    EXPECT_EQ(next_day(20240228), 20240229);
    EXPECT_EQ(next_day(20241231), 20250101);
    EXPECT_EQ(next_month(202412), 202501);
}

TEST(EventTime, IsoWeeksStartOnMondayAndBelongToTheYearOfTheirThursday) {
    const struct {
        DayKey day;
        DayKey monday;
        const char* label;
    } cases[] = {
        {20241230, 20241230, "2025-W01"},  // Monday of a week mostly in the next year
        {20250105, 20241230, "2025-W01"},  // its Sunday
        {20210103, 20201228, "2020-W53"},  // a Sunday of January in the last year's week 53
        {20261231, 20261228, "2026-W53"},  // a Thursday: its week is the year's 53rd
        {20270101, 20261228, "2026-W53"},  // and New Year's Day after it
        {20250303, 20250303, "2025-W10"},  // a Monday
        {20250302, 20250224, "2025-W09"},  // the Sunday before it
        {19700101, 19691229, "1970-W01"},  // the epoch, a Thursday
    };
    // week_of gives the Monday of a day's ISO week as a day key, and the label takes its year from
    // that week's Thursday. So 2024-12-30, whose Thursday is 2025-01-02, is in 2025-W01.
    for (const auto& c : cases) {
        EXPECT_EQ(week_of(c.day), c.monday) << c.day;
        EXPECT_EQ(format_week(week_of(c.day)), c.label) << c.day;
    }
    // Next weeks across the year's end and across 29 February 2024: 26 February plus 7 days is 4
    // March.
    EXPECT_EQ(next_week(20241230), 20250106);
    EXPECT_EQ(next_week(20240226), 20240304);
}

TEST(TextFormat, NumbersAndDollars) {
    EXPECT_EQ(with_separators(0), "0");
    EXPECT_EQ(with_separators(999), "999");
    EXPECT_EQ(with_separators(1000), "1,000");
    EXPECT_EQ(with_separators(18446744073709551615u), "18,446,744,073,709,551,615");
    // dollars takes micro-dollars and rounds half up to cents: 5,000 is half a cent and shows
    // $0.01, 995,000 shows $1.00, and 1,234,567,890 shows $1,234.57. A non-zero amount under half
    // a cent shows <$0.01 rather than $0.00.
    EXPECT_EQ(dollars(0), "$0.00");
    EXPECT_EQ(dollars(1), "<$0.01");
    EXPECT_EQ(dollars(4'999), "<$0.01");
    EXPECT_EQ(dollars(5'000), "$0.01");
    EXPECT_EQ(dollars(14'999), "$0.01");
    EXPECT_EQ(dollars(995'000), "$1.00");
    EXPECT_EQ(dollars(1'234'567'890), "$1,234.57");
    // exact_dollars keeps every non-zero micro digit but at least two decimals: 1,500 is 0.0015,
    // and 12,000,000 is 12.00.
    EXPECT_EQ(exact_dollars(1'500), "0.0015");
    EXPECT_EQ(exact_dollars(12'000'000), "12.00");
    std::string xml;
    append_xml_text(xml, "<a & \"b\">");
    EXPECT_EQ(xml, "&lt;a &amp; &quot;b&quot;&gt;");
}

TEST(Colour, OnlyOnATerminalAndNeverWithNoColor) {
    int controller = -1, terminal = -1;
    ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    // colour_wanted takes a descriptor and a NO_COLOR value. It allows colour only on a terminal
    // and only when that value is null; any value, even an empty one, turns it off, and a pipe
    // never gets it.
    EXPECT_TRUE(colour_wanted(terminal, nullptr));
    EXPECT_FALSE(colour_wanted(terminal, "1"));
    EXPECT_FALSE(colour_wanted(terminal, ""));
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    EXPECT_FALSE(colour_wanted(pipe_fds[1], nullptr));
    for (const int fd : {controller, terminal, pipe_fds[0], pipe_fds[1]}) ::close(fd);

    const std::string output =
        R"({"at":"1970-01-01T00:00:00Z","cacheRead":0,"cacheWrite":0,"id":"a","input":1,"model":null,"output":0,)"
        R"("pricing":null,"reasoning":0,"session":"s","tool":"amp","type":"event"})"
        "\n"
        R"({"sources":[{"events":0,"skipped":0,"status":"error","tool":"kimi"}],"truncated":false,"type":"status"})"
        "\n";
    // A ledger with one event and a closing line whose only source, kimi, failed, so the report
    // has a failed-sources line to colour.
    const ReportOptions options{.utc = true};
    auto ledger = open_scratch_ledger();
    ASSERT_TRUE(ledger) << ledger.error();
    ASSERT_TRUE(vela_report::testing::record_text(**ledger, output, "here", 0));
    const ClosingLine closing{.sources = {{"kimi", "error", 0, 0}}};
    const auto built = build_report(**ledger, closing, options);
    ASSERT_TRUE(built) << built.error();
    const Report& report = *built;
    const std::string plain = render_table(report, options, {.colour = false});
    const std::string coloured = render_table(report, options, {.colour = true});
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    // With colour on, the failed-sources heading is red (SGR 31); the plain table holds no escape
    // byte at all.
    EXPECT_NE(coloured.find("\x1b[31mSources that failed"), std::string::npos);
    // Colour changes no visible character.
    std::string stripped;
    // Drops each escape sequence from its ESC up to and including the next m. What remains must
    // equal the plain table byte for byte.
    for (std::size_t i = 0; i < coloured.size(); ++i) {
        if (coloured[i] == '\x1b') {
            i = coloured.find('m', i);
            continue;
        }
        stripped.push_back(coloured[i]);
    }
    EXPECT_EQ(stripped, plain);
}

}  // namespace
