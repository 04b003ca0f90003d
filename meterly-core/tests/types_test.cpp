/*
 * Checks three things: TokenUsage counts cache writes from the split once one is set, with a
 * saturating sum. CliError::from_io shows the error code's own message. A copied LoadedEntry
 * compares equal and shares its session text.
 */
#include "meterly_core/types.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <system_error>

#include "meterly_core/error.hpp"

using namespace meterly_core::types;

TEST(TokenUsage, SplitReplacesTotalAndSaturates) {
    TokenUsage usage;
    usage.cache_creation_input_tokens = 999;
    EXPECT_EQ(usage.cache_writes(), 999u);
    // With the split set, the 999 total is ignored: 3 + 4 = 7.
    usage.cache_creation = CacheCreationSplit{3, 4};
    EXPECT_EQ(usage.cache_writes(), 7u);
    // max + 1 would wrap to 0, so the sum saturates instead.
    usage.cache_creation = CacheCreationSplit{std::numeric_limits<std::uint64_t>::max(), 1};
    EXPECT_EQ(usage.cache_writes(), std::numeric_limits<std::uint64_t>::max());
}

TEST(CliError, FromIoErrorIsTheErrorsOwnText) {
    const auto ec = std::make_error_code(std::errc::no_such_file_or_directory);
    EXPECT_EQ(meterly_core::CliError::from_io(ec).display(), ec.message());
}

TEST(LoadedEntry, CopySharesTheSessionKey) {
    LoadedEntry a;
    a.session = SharedText(std::string("session-1"));
    a.id = "m1";
    const LoadedEntry b = a;
    EXPECT_EQ(a, b);
    EXPECT_TRUE(b.session.shares_with(a.session));
    EXPECT_EQ(LoadedEntry{}.session.str(), "");
}
