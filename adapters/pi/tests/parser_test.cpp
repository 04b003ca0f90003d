/*
 * Tests how read_session_file_data turns one pi session file into entries, usage records, header
 * facts and a replay path. Every fixture test writes to the same path under sessions/proj/ with
 * session "abc" and prices against a small fixed catalog. The cases cover token reconciliation
 * with a reported total, which lines are rejected, how header fields yield a start time and a
 * parent, and how project and session are read from a path. They also cover choosing the active
 * branch of an event tree and counting the prefix a child replays from its parent. The last test
 * checks the exact usage identity string.
 */
#include "meterly_adapter_pi/parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "meterly_adapter_pi/detail/parser.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace meterly_adapter_pi::parser;
using meterly_core::pricing::Pricing;
using meterly_core::types::CostOrigin;

// Every line, the last included, ends in a newline.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + '\n';
    return text;
}

// An assistant message with the given usage object and extra line keys.
std::string usage_line(const std::string& usage, const std::string& extra = "",
                       const std::string& time = "2025-01-02T03:04:05.000Z") {
    // extra is pasted in raw after the type key, so it must end with a comma.
    return R"({"type":"message",)" + extra + R"("timestamp":")" + time +
           R"(","message":{"role":"assistant","model":"m1","usage":)" + usage + "}}";
}

// An empty parent leaves out parentId, which makes the event a root.
std::string event(const std::string& id, const std::string& parent, int input) {
    const std::string parent_key = parent.empty() ? "" : R"("parentId":")" + parent + R"(",)";
    return usage_line(R"({"input":)" + std::to_string(input) + "}", R"("id":")" + id + R"(",)" + parent_key);
}

// "[pi] labelled" reuses the m1 price object with only the input price raised to 1e-3, while
// "labelled" gets a default Pricing. That lets a test see which of the two keys was used.
class PiSessionFile : public ::testing::Test {
protected:
    PiSessionFile() {
        Pricing price;
        price.input_cost_per_token = 1e-6;
        price.output_cost_per_token = 2e-6;
        catalog_.insert("m1", price);
        price.input_cost_per_token = 1e-3;
        catalog_.insert("[pi] labelled", price);
        catalog_.insert("labelled", Pricing{});
    }

    // On a read failure the test is marked failed and an empty result is returned, so looping
    // cases keep running.
    PiSessionData read(const std::vector<std::string>& lines) {
        dir_.write(file_.lexically_relative(dir_.path()), join_lines(lines));
        auto data = read_session_file_data(file_, catalog_);
        EXPECT_TRUE(data.has_value());
        return data ? std::move(*data) : PiSessionData{};
    }

    meterly_test::TempDir dir_;
    // This path gives project "proj" and session "abc".
    const fs::path file_ = dir_.path() / "sessions/proj/2025-01-02T03-04-05_abc.jsonl";
    PricingMap catalog_;
};

// Output 0 with total 150 and input 100 makes output 50. With output 20, the missing 30 of the
// total becomes reasoning. A total of 100 below 100 + 20 is raised to 120. A lone total of 40
// becomes output. Input at the uint64 maximum plus 5 + 9 holds the total at the maximum instead of
// wrapping.
TEST_F(PiSessionFile, CountsAreReconciledWithTheReportedTotal) {
    struct Case {
        const char* usage;
        std::uint64_t output;
        std::uint64_t reasoning;
        std::uint64_t total;
    };
    const Case cases[] = {
        {R"({"input":100,"output":0,"totalTokens":150})", 50, 0, 150},
        {R"({"input":100,"output":20,"totalTokens":150})", 20, 30, 150},
        {R"({"input":100,"output":20,"totalTokens":100})", 20, 0, 120},
        {R"({"totalTokens":40})", 40, 0, 40},
        {R"({"input":18446744073709551615,"output":5,"cacheRead":9})", 5, 0, 18446744073709551615u},
    };
    for (const Case& c : cases) {
        const auto data = read({usage_line(c.usage)});
        ASSERT_EQ(data.entries.size(), 1u) << c.usage;
        EXPECT_EQ(data.entries[0].usage.output_tokens, c.output) << c.usage;
        EXPECT_EQ(data.entries[0].reasoning_tokens, c.reasoning) << c.usage;
        EXPECT_EQ(data.usage_records[0].total_tokens, c.total) << c.usage;
    }
}

// Rejected lines: zero usage, a time without T or zone, a non-message type, a repeated key, a user
// role, usage that is not an object, a repeated usage key, a string message, a truncated line, and
// null usage.
TEST_F(PiSessionFile, LinesThatAreNotUsableAssistantUsageGiveNothing) {
    const auto data = read({
        usage_line(R"({"input":0,"output":0})"),
        usage_line(R"({"input":5})", "", "2025-01-02 03:04:05"),
        usage_line(R"({"input":5})", R"("type":"custom",)"),
        usage_line(R"({"input":5})", R"("timestamp":"2025-01-02T03:04:05Z",)"),  // "timestamp" twice
        R"({"timestamp":"2025-01-02T03:04:05Z","message":{"role":"user","usage":{"input":5}}})",
        R"({"timestamp":"2025-01-02T03:04:05Z","message":{"role":"assistant","usage":7}})",
        R"({"timestamp":"2025-01-02T03:04:05Z","message":{"role":"assistant","usage":{"input":1,"input":2}}})",
        R"({"timestamp":"2025-01-02T03:04:05Z","message":"text","usage":1})",
        R"({"timestamp":"2025-01-02T03:04:05Z","message":{"role":"assistant","usage":{"input":5}})",  // cut short
        R"({"timestamp":"2025-01-02T03:04:05Z","message":{"role":"assistant","usage":null}})",
    });
    EXPECT_TRUE(data.entries.empty());
    EXPECT_TRUE(data.usage_records.empty());
}

TEST_F(PiSessionFile, EntryCarriesThePlainModelAndTheLineFacts) {
    // The header line yields no entry, so the two usage lines become entries 0 and 1.
    const auto data = read({
        R"({"type":"session","timestamp":"2025-01-01T00:00:00Z"})",
        usage_line(R"({"input":1000,"output":500,"cacheRead":3,"cacheWrite":4})", R"("id":"e1",)",
                   "  2025-01-02T03:04:05.500+01:00 "),
        R"({"timestamp":"2025-01-02T03:04:06Z","message":{"role":"assistant","usage":{"input":10}}})",
    });
    ASSERT_EQ(data.entries.size(), 2u);
    const LoadedEntry& e = data.entries[0];
    EXPECT_EQ(e.model, "m1");
    EXPECT_EQ(e.id, "e1");
    // The identity keeps the offset as written but drops the surrounding spaces.
    EXPECT_NE(data.usage_records[0].identity.find(":2025-01-02T03:04:05.500+01:00:"), std::string::npos);
    // 03:04:05.500+01:00 is 02:04:05.500Z, which is 1735776000 s for midnight plus 7445.5 s, or
    // 1735783445500 ms.
    EXPECT_EQ(e.timestamp_ms, 1735783445500);
    EXPECT_EQ(e.session.view(), "abc");
    EXPECT_EQ(e.usage.cache_read_input_tokens, 3u);
    EXPECT_EQ(e.usage.cache_creation_input_tokens, 4u);
    // 1000 × 1e-6 + 500 × 2e-6 = 0.002.
    EXPECT_DOUBLE_EQ(e.cost_usd, 1000 * 1e-6 + 500 * 2e-6);
    EXPECT_EQ(e.cost_origin, CostOrigin::calculated);
    EXPECT_EQ(data.project, "proj");

    // Without a model: no model, no price, and the id is the line's place.
    const LoadedEntry& bare = data.entries[1];
    EXPECT_FALSE(bare.model);
    EXPECT_EQ(bare.cost_usd, 0.0);
    EXPECT_EQ(bare.cost_origin, CostOrigin::none);
    EXPECT_EQ(bare.id, "physical:" + file_.string() + ":2");
}

// 2 tokens × 1e-3 = 2e-3 shows the "[pi] labelled" key was used rather than the plain "labelled"
// entry, yet the reported model stays plain.
TEST_F(PiSessionFile, ALabelListedInTheCatalogPricesTheCall) {
    const auto data = read({R"({"timestamp":"2025-01-02T03:04:05Z","message":{"role":"assistant","model":"labelled",)"
                            R"("usage":{"input":2}}})"});
    ASSERT_EQ(data.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(data.entries[0].cost_usd, 2e-3);
    EXPECT_EQ(data.entries[0].model, "labelled");
}

TEST_F(PiSessionFile, ACallPricedUnderItsPlainNameIsNotUnpriced) {
    // The catalog finds "mistral-large" inside a longer key, but not its label.
    Pricing price;
    price.input_cost_per_token = 1e-6;
    catalog_.insert("mistral-large-latest", price);
    const auto data = read({R"({"timestamp":"2025-01-02T03:04:05Z","message":{"role":"assistant",)"
                            R"("model":"mistral-large","usage":{"input":1000}}})"});
    ASSERT_EQ(data.entries.size(), 1u);
    // 1000 × 1e-6 = 1e-3 from the longer key's price.
    EXPECT_DOUBLE_EQ(data.entries[0].cost_usd, 1e-3);
    EXPECT_EQ(data.entries[0].cost_origin, CostOrigin::calculated);
}

TEST_F(PiSessionFile, AReportedCostCountsWhenFiniteAndNotNegative) {
    struct Case {
        const char* cost;
        double expected;
        double record_cost;
        CostOrigin origin;
    };
    // 100 input tokens × 1e-6 is the fallback when the reported cost is not used.
    const double calculated = 100 * 1e-6;
    // A negative total and a total with a repeated key fall back to the calculated cost. 0.5 and
    // -0.0 are taken as reported.
    const Case cases[] = {
        {R"({"total":-1})", calculated, calculated, CostOrigin::calculated},
        {R"({"total":0.5})", 0.5, 0.5, CostOrigin::reported},
        // A reported 0 is the cost: the catalog's price is not asked for.
        {R"({"total":-0.0})", 0.0, 0.0, CostOrigin::reported},
        {R"({"total":1,"total":2})", calculated, calculated, CostOrigin::calculated},
    };
    for (const Case& c : cases) {
        const auto data = read({usage_line(std::string(R"({"input":100,"cost":)") + c.cost + "}")});
        ASSERT_EQ(data.entries.size(), 1u) << c.cost;
        EXPECT_DOUBLE_EQ(data.entries[0].cost_usd, c.expected) << c.cost;
        EXPECT_EQ(data.usage_records[0].cost, c.record_cost) << c.cost;
        EXPECT_EQ(data.entries[0].cost_origin, c.origin) << c.cost;
        // A reported -0.0 must come back as +0.0.
        if (c.record_cost == 0.0) {
            EXPECT_FALSE(std::signbit(data.usage_records[0].cost)) << c.cost;
        }
    }
}

// 03:04:05Z is midnight plus 11045 s, giving 1735787045000. The parent is kept as written, without
// resolving. A parentSession that is present but null, blank or non-string makes the parent
// unusable. Only when parentSession is absent does branchedFrom decide. A repeated key, a
// non-string message, or a type other than session means there is no header.
TEST_F(PiSessionFile, HeaderGivesStartAndParent) {
    struct Case {
        const char* first_line;
        bool has_header;
        std::optional<TimestampMs> started;
        std::optional<std::string> parent;
        bool unusable;
    };
    const Case cases[] = {
        {R"({"type":"session","timestamp":"2025-01-02T03:04:05Z","parentSession":"../p.jsonl"})", true, 1735787045000,
         "../p.jsonl", false},
        {R"({"type":"session","timestamp":"yesterday","parentSession":"  "})", true, std::nullopt, std::nullopt, true},
        {R"({"type":"session","parentSession":5})", true, std::nullopt, std::nullopt, true},
        {R"({"type":"session","timestamp":"2025-01-02T03:04:05Z"})", true, 1735787045000, std::nullopt, false},
        // Older headers name the parent "branchedFrom"; "parentSession" wins when the header has it.
        {R"({"type":"session","branchedFrom":"/s/p.jsonl"})", true, std::nullopt, "/s/p.jsonl", false},
        {R"({"type":"session","branchedFrom":""})", true, std::nullopt, std::nullopt, true},
        {R"({"type":"session","branchedFrom":null})", true, std::nullopt, std::nullopt, true},
        {R"({"type":"session","branchedFrom":"b.jsonl","parentSession":"p.jsonl"})", true, std::nullopt, "p.jsonl",
         false},
        {R"({"type":"session","parentSession":"p.jsonl","branchedFrom":7})", true, std::nullopt, "p.jsonl", false},
        {R"({"type":"session","parentSession":null,"branchedFrom":"b.jsonl"})", true, std::nullopt, std::nullopt, true},
        {R"({"type":"session","branchedFrom":"a.jsonl","branchedFrom":"b.jsonl"})", false, std::nullopt, std::nullopt,
         false},
        {R"({"type":"session","message":7})", false, std::nullopt, std::nullopt, false},
        {R"({"type":"message","parentSession":"p.jsonl"})", false, std::nullopt, std::nullopt, false},
        {R"(not json)", false, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto data = read({c.first_line});
        // started_at is set only when a header exists. Its value is itself optional and holds the
        // time only when that time parsed.
        EXPECT_EQ(data.started_at.has_value(), c.has_header) << c.first_line;
        if (data.started_at) {
            EXPECT_EQ(*data.started_at, c.started) << c.first_line;
        }
        EXPECT_EQ(data.parent_session, c.parent) << c.first_line;
        EXPECT_EQ(data.parent_session_unusable, c.unusable) << c.first_line;
    }
    // Only the first line can be the header.
    EXPECT_FALSE(read({"", R"({"type":"session","timestamp":"2025-01-02T03:04:05Z"})"}).started_at);
}

TEST(PiFileNames, ProjectAndSession) {
    struct Case {
        const char* path;
        const char* project;
        const char* session;
    };
    // The project is the directory right after the first "sessions" component, else "unknown". The
    // session is the stem after its first underscore, the whole stem when there is none, and
    // "unknown" for a non-UTF-8 stem.
    const Case cases[] = {
        {"/h/.pi/agent/sessions/myproj/2025-01-02T03-04-05_abc123.jsonl", "myproj", "abc123"},
        {"/h/sessions/a/sessions/b/plain.jsonl", "a", "plain"},
        {"/h/elsewhere/x_y_z.jsonl", "unknown", "y_z"},
        {"sessions", "unknown", "sessions"},
        {"/h/sessions/p/\xFF.jsonl", "p", "unknown"},
        {"/h/sessions/p/.hidden", "p", ".hidden"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(project_of(c.path), c.project) << c.path;
        EXPECT_EQ(session_of(c.path), c.session) << c.path;
    }
}

// Without ids the path is linear. Otherwise it lists the entry indices on the chain from the last
// event back to the root, and a missing id, a shared id, a missing parent, a cycle or a
// self-parent makes it invalid.
TEST_F(PiSessionFile, ActiveBranchOfTheEventTree) {
    using Kind = ReplayPath::Kind;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        ReplayPath expected;
    };
    const std::string header = R"({"type":"session","id":"s","timestamp":"2025-01-01T00:00:00Z"})";
    // In "branches", b, c and d are entries 0, 1 and 2, so the branch d→b→a gives {0, 2}. In "last
    // event without usage", t→b→a gives entries 0 and 1.
    const Case cases[] = {
        {"no ids", {header, usage_line(R"({"input":1})"), usage_line(R"({"input":2})")}, {Kind::linear, {}}},
        // a (root), b and c children of a, d child of b: the branch ends at d.
        {"branches",
         {header, R"({"type":"model_change","id":"a"})", event("b", "a", 1), event("c", "a", 2), event("d", "b", 3)},
         {Kind::path, {0, 2}}},
        {"last event without usage",
         {event("a", "", 1), event("b", "a", 2), event("c", "a", 3), R"({"type":"x","id":"t","parentId":"b"})"},
         {Kind::path, {0, 1}}},
        {"event without id", {event("a", "", 1), usage_line(R"({"input":2})")}, {Kind::invalid, {}}},
        {"shared id", {event("a", "", 1), event("a", "", 2)}, {Kind::invalid, {}}},
        {"missing parent", {event("a", "", 1), event("b", "zz", 2)}, {Kind::invalid, {}}},
        {"cycle", {event("a", "", 1), event("b", "c", 2), event("c", "b", 3)}, {Kind::invalid, {}}},
        {"self parent", {event("a", "a", 1)}, {Kind::invalid, {}}},
        {"parentId twice",
         {event("a", "", 1), R"({"id":"b","parentId":"a","parentId":"a"})", event("c", "a", 2)},
         {Kind::path, {0, 1}}},
    };
    // In "parentId twice", the line with a repeated key does not spoil the tree, and c→a gives {0,
    // 1}.
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.lines).replay_path, c.expected) << c.name;
    }
}

TEST_F(PiSessionFile, RepeatedPrefixStopsAtTheFirstDifferenceOrTheLimit) {
    const auto at = [](int second, int input) {
        return usage_line(R"({"input":)" + std::to_string(input) + "}", "",
                          "2025-01-02T03:04:0" + std::to_string(second) + "Z");
    };
    // The parent's inputs are 1, 2, 3 at seconds 1 to 3, and third is 03:04:03Z in ms.
    const auto parent = read({at(1, 1), at(2, 2), at(3, 3)});
    const TimestampMs third = 1735787043000;
    // A limit one ms before the third call cuts the count to 2. A different input at second 2
    // stops it at 1. A one-entry child gives at most 1.
    EXPECT_EQ(PiSessionData::matching_replay_prefix(parent, read({at(1, 1), at(2, 2), at(3, 3)}), third), 3u);
    EXPECT_EQ(PiSessionData::matching_replay_prefix(parent, read({at(1, 1), at(2, 2), at(3, 3)}), third - 1), 2u);
    EXPECT_EQ(PiSessionData::matching_replay_prefix(parent, read({at(1, 1), at(2, 9), at(3, 3)}), third), 1u);
    EXPECT_EQ(PiSessionData::matching_replay_prefix(parent, read({at(1, 1)}), third), 1u);

    // The parent's active branch is compared, not its abandoned one.
    const auto branched = read({event("a", "", 1), event("b", "a", 7), event("c", "a", 2)});
    const TimestampMs later = third + 10'000;
    // The parent's active branch is a→c with inputs 1, 2, so it matches the child's 1, 2 even
    // though b's 7 sits between them in the file.
    EXPECT_EQ(PiSessionData::matching_replay_prefix(branched, read({event("x", "", 1), event("y", "x", 2)}), later),
              2u);
    const auto broken = read({event("a", "", 1), event("a", "", 2)});
    // An invalid tree on either side gives no count at all.
    EXPECT_EQ(PiSessionData::matching_replay_prefix(broken, read({event("x", "", 1)}), later), std::nullopt);
    EXPECT_EQ(PiSessionData::matching_replay_prefix(read({event("x", "", 1)}), broken, later), std::nullopt);
}

TEST_F(PiSessionFile, IdentityKeepsTheTimeAsWrittenAndLeavesTheMessageIdOut) {
    const std::string time = "2025-01-02T04:04:05+01:00";
    auto data = read({usage_line(R"({"input":100,"cost":{"total":0.0000001}})", R"("id":"e1",)", time),
                      usage_line(R"({"input":100,"cost":{"total":0.0000001}})", R"("id":"e2",)", time)});
    ASSERT_EQ(data.entries.size(), 2u);
    // The identity is the prefix "pi", then project, session, time as written, model, the token
    // counts and the cost in plain decimal. The differing ids e1 and e2 do not change it.
    EXPECT_EQ(data.usage_records[0].identity, "pi:proj:abc:2025-01-02T04:04:05+01:00:m1:100:0:0:0:0:0.0000001");
    EXPECT_EQ(data.usage_records[0].identity, data.usage_records[1].identity);
}

}  // namespace
