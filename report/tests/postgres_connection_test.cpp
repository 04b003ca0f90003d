// The shared ledger's URL in messages: the password never shows.

#include <gtest/gtest.h>

#include "postgres_connection.hpp"

namespace {

using vela_report::ledger::Connection;
using vela_report::ledger::mask_password;

TEST(PostgresUrl, ThePasswordIsMaskedWhereverTheUrlHoldsOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://ann:s3cret@db.example.com:5432/usage?sslmode=verify-full",
         "postgresql://ann:***@db.example.com:5432/usage?sslmode=verify-full"},
        {"postgres://ann:p%40ss%2Fw@db/usage", "postgres://ann:***@db/usage"},
        // libpq reads the user part up to the first '@' before any '/'.
        {"postgresql://ann:a?b#c@db/usage", "postgresql://ann:***@db/usage"},
        {"postgresql://db/usage?user=ann&password=s3cret&sslmode=require",
         "postgresql://db/usage?user=ann&password=***&sslmode=require"},
        {"postgresql://ann:one@db/usage?password=two", "postgresql://ann:***@db/usage?password=***"},
        // Nothing to mask.
        {"postgresql://ann@db/usage", "postgresql://ann@db/usage"},
        {"postgresql:///usage?host=/run/postgresql", "postgresql:///usage?host=/run/postgresql"},
        {"postgresql://db:5432/usage?passfile=/home/ann/.pgpass",
         "postgresql://db:5432/usage?passfile=/home/ann/.pgpass"},
        // An unencoded '/' in the password: everything before the last '@' goes.
        {"postgresql://ann:se/cr@et@db/usage", "postgresql://***@db/usage"},
    };
    for (const auto& [url, masked] : cases) EXPECT_EQ(mask_password(url), masked) << url;
}

TEST(PostgresUrl, AnUnencodedUserPartIsRefusedBeforeLibpqCouldEchoIt) {
    // libpq would take "ann:se" for a host and port and name the port in its error.
    const auto connection = Connection::open("postgresql://ann:se/cret@db/usage");
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error(),
              "ledger postgresql://***@db/usage: the user and password in the URL must be percent-encoded ('/' as "
              "%2F, '@' as %40)");
}

}  // namespace
