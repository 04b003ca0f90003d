#include "hash.hpp"

#include <gtest/gtest.h>

TEST(Hash, KnownDigests) {
    struct Case {
        std::array<std::string_view, 4> pieces;
        std::size_t count;
        std::string_view digest;
    };
    const Case cases[] = {
        {{"amp", "s1", {}, {}}, 2, "1fb90563a1a47c21f6ef581c619b88c70b499e421b8e12924e20db1d20b9d0f3"},
        {{"amp", "s1", "m1", {}}, 3, "8aa5de144ac5444ecc1f5300217b7c6e1b195f6fa31e637c3b9b12997bccfd49"},
        {{"grok", "s1", "m1", "grok-4"}, 4, "8ad31f0388928e2d65919373dc59e83080055a2b6cbe8dd231f6023923d0de62"},
        {{"grok", "s1", "m1", ""}, 4, "157f424f37933546e4be0d58159b12456c8cba07e2f653d1b85b239ef1aa6d81"},
    };
    for (const Case& c : cases) EXPECT_EQ(vela::hash(c.pieces, c.count), c.digest);
}

TEST(Hash, LengthPrefixesKeepPieceBoundaries) {
    EXPECT_NE(vela::hash({"ab", "c", {}, {}}, 2), vela::hash({"a", "bc", {}, {}}, 2));
    EXPECT_NE(vela::hash({"amp", "s1", "m1", {}}, 3), vela::hash({"kimi", "s1", "m1", {}}, 3));
}
