/*
 * Tests row_to_entry, which turns one grok.db usage row into a priced entry. row() builds a fixed
 * valid row that each test changes in one field. convert() prices that row against a one-model
 * catalog. The tests cover the entry's id, session, model and time, the choice between reported
 * and catalog cost, the fallback for a missing model, and the rows that are rejected.
 */
#include "meterly_adapter_grok/database.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace meterly_adapter_grok;
using database::GrokUsageRow;
using database::LoadedEntry;
using database::PricingMap;
using meterly_core::types::CostOrigin;

PricingMap small_catalog() {
    PricingMap catalog;
    // Only grok-4 is priced, so a row under any other model name gets no catalog cost.
    catalog.insert("grok-4", {.input_cost_per_token = 3e-6, .output_cost_per_token = 15e-6});
    return catalog;
}

// The session id carries spaces on both sides so the tests can check that it is trimmed;
// created_at uses the ISO form with milliseconds and a Z suffix, which is the form that converts.
GrokUsageRow row(std::uint64_t cost_micros = 0, std::optional<std::string> model = "grok-4") {
    return {.id = 42,
            .session_id = " s-1 ",
            .model = std::move(model),
            .input_tokens = 1000,
            .output_tokens = 100,
            .total_tokens = 1100,
            .cost_micros = cost_micros,
            .created_at = "2026-05-01T10:20:30.123Z"};
}

std::optional<LoadedEntry> convert(const GrokUsageRow& r) {
    const PricingMap catalog = small_catalog();
    // The candidates and the catalog are rebuilt on every call, so no test depends on state left
    // by another.
    parser::ModelCandidates candidates(catalog);
    return database::row_to_entry(r, candidates, catalog);
}

TEST(GrokDatabaseRow, OneEntryPerCall) {
    const auto entry = convert(row());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->session.view(), "s-1");
    // The entry id is a tab, then "grok.db:", then the row's numeric id.
    EXPECT_EQ(entry->id, "\tgrok.db:42");
    EXPECT_EQ(entry->model, "grok-4");
    // The ISO time 2026-05-01T10:20:30.123Z becomes milliseconds since the Unix epoch, keeping the
    // .123.
    EXPECT_EQ(entry->timestamp_ms, 1777630830123);
    EXPECT_EQ(entry->usage.input_tokens, 1000u);
    EXPECT_EQ(entry->usage.output_tokens, 100u);
    // The row has no cache columns, so both cache counts stay zero.
    EXPECT_EQ(entry->usage.cache_read_input_tokens, 0u);
    EXPECT_EQ(entry->usage.cache_creation_input_tokens, 0u);
    EXPECT_EQ(entry->reasoning_tokens, 0u);
}

TEST(GrokDatabaseRow, TheAgentsCostWhenAboveZero) {
    // Priced at 1000 × 3e-6 + 100 × 15e-6, this comes to 0.003 + 0.0015 = 0.0045 USD.
    const double catalog_cost = 1000 * 3e-6 + 100 * 15e-6;
    // 2,500,000 micros is 2.5 USD and is reported as is; a cost of zero falls back to the catalog
    // price of 0.0045 and is marked calculated.
    const struct {
        std::uint64_t cost_micros;
        double cost;
        CostOrigin origin;
    } cases[] = {
        {2500000, 2.5, CostOrigin::reported},
        {0, catalog_cost, CostOrigin::calculated},
    };
    for (const auto& c : cases) {
        const auto entry = convert(row(c.cost_micros));
        ASSERT_TRUE(entry) << c.cost_micros;
        EXPECT_DOUBLE_EQ(entry->cost_usd, c.cost) << c.cost_micros;
        EXPECT_EQ(entry->cost_origin, c.origin) << c.cost_micros;
    }
}

TEST(GrokDatabaseRow, AModelThatIsMissingIsUnknown) {
    // An absent model and a whitespace-only model both become "unknown" and are left unpriced.
    for (const std::optional<std::string>& model : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
        const auto entry = convert(row(0, model));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->model, "unknown");
        EXPECT_EQ(entry->cost_origin, CostOrigin::none);
    }
}

TEST(GrokDatabaseRow, RowsThatGiveNothing) {
    GrokUsageRow no_tokens = row(700);
    // With every token count at zero the row is dropped, even though it carries a cost of 700
    // micros.
    no_tokens.input_tokens = no_tokens.output_tokens = no_tokens.total_tokens = 0;
    GrokUsageRow blank_session = row();
    blank_session.session_id = " \t";
    // A space-separated time with no zone and a fraction of one digit are both rejected.
    GrokUsageRow sqlite_time = row();
    sqlite_time.created_at = "2026-05-01 10:20:30";
    GrokUsageRow short_fraction = row();
    short_fraction.created_at = "2026-05-01T10:20:30.5Z";
    for (const GrokUsageRow& r : {no_tokens, blank_session, sqlite_time, short_fraction}) {
        EXPECT_FALSE(convert(r)) << r.session_id << " " << r.created_at;
    }
    // The total count by itself is enough to keep a row.
    GrokUsageRow total_only = row();
    total_only.input_tokens = total_only.output_tokens = 0;
    EXPECT_TRUE(convert(total_only));
}

}  // namespace
