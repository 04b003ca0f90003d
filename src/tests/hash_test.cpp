/*
 * Checks vela::hash and vela::DigestPrefix against fixed digests. hash takes an array of up to
 * four pieces and a count of pieces to use. A DigestPrefix built from leading pieces must give the
 * same digest as hashing the whole list in one call, and must stay unchanged after being extended.
 */
#include "hash.hpp"

#include <gtest/gtest.h>

TEST(Hash, KnownDigests) {
    struct Case {
        std::array<std::string_view, 4> pieces;
        std::size_t count;
        std::string_view digest;
    };
    // The last two cases differ only in the fourth piece, "grok-4" versus empty, and their digests
    // differ, so an empty piece within the count is still hashed.
    const Case cases[] = {
        {{"amp", "s1", {}, {}}, 2, "1fb90563a1a47c21f6ef581c619b88c70b499e421b8e12924e20db1d20b9d0f3"},
        {{"amp", "s1", "m1", {}}, 3, "8aa5de144ac5444ecc1f5300217b7c6e1b195f6fa31e637c3b9b12997bccfd49"},
        {{"grok", "s1", "m1", "grok-4"}, 4, "8ad31f0388928e2d65919373dc59e83080055a2b6cbe8dd231f6023923d0de62"},
        {{"grok", "s1", "m1", ""}, 4, "157f424f37933546e4be0d58159b12456c8cba07e2f653d1b85b239ef1aa6d81"},
    };
    for (const Case& c : cases) EXPECT_EQ(vela::hash(c.pieces, c.count), c.digest);
}

TEST(Hash, LengthPrefixesKeepPieceBoundaries) {
    // Without per-piece lengths, "ab"+"c" and "a"+"bc" would feed the same bytes. Distinct digests
    // show that the boundary between pieces is part of the input.
    EXPECT_NE(vela::hash({"ab", "c", {}, {}}, 2), vela::hash({"a", "bc", {}, {}}, 2));
    EXPECT_NE(vela::hash({"amp", "s1", "m1", {}}, 3), vela::hash({"kimi", "s1", "m1", {}}, 3));
}

TEST(Hash, DigestsGoingOnFromASharedPrefixEqualWholeDigests) {
    const std::string_view session[] = {"grok", "s1"};
    const vela::DigestPrefix prefix(session);
    EXPECT_EQ(vela::view_of(prefix.digest()), vela::hash({"grok", "s1", {}, {}}, 2));
    // The prefix stays as it was after each digest made from it.
    for (int round = 0; round < 2; ++round) {
        const std::string_view id[] = {"m1"};
        EXPECT_EQ(vela::view_of(prefix.digest(id)), vela::hash({"grok", "s1", "m1", {}}, 3));
        const std::string_view id_and_model[] = {"m1", "grok-4"};
        EXPECT_EQ(vela::view_of(prefix.digest(id_and_model)),
                  "8ad31f0388928e2d65919373dc59e83080055a2b6cbe8dd231f6023923d0de62");
    }
    // Pieces longer than one digest block, fed in parts.
    const std::string long_session(300, 's');
    const std::string_view long_pieces[] = {"codebuff", long_session};
    const std::string long_id(100, 'i');
    const std::string_view more[] = {long_id};
    const std::string_view long_digest = "8d97db790985b39fe3668545b28268bfc4118b3125cf701c3fe9ce500b6412a2";
    // A two-piece prefix extended by one piece must match a single hash call over all three
    // pieces, with the same expected digest on both lines.
    EXPECT_EQ(vela::view_of(vela::DigestPrefix(long_pieces).digest(more)), long_digest);
    EXPECT_EQ(vela::hash({"codebuff", long_session, long_id, {}}, 3), long_digest);
}
