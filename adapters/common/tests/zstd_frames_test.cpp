// Decompressing zstd column data: frames with and without a stated size, more
// than one frame, the size bound and damaged data.

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>

#include "meterly_adapter_common/zstd_frames.hpp"

namespace {

using meterly_adapter_common::ZstdDecompressor;

// One frame that states its content size.
std::string frame(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1));
    return out;
}

// One frame written as a stream, without a stated size.
std::string unsized_frame(const std::string& text) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    std::string out(ZSTD_compressBound(text.size()) + 64, '\0');
    ZSTD_inBuffer in{text.data(), text.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    while (ZSTD_compressStream2(context, &output, &in, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(context);
    out.resize(output.pos);
    return out;
}

TEST(ZstdDecompressor, FramesWithinTheBound) {
    const std::string small = R"({"type":"message","usage":{"input":3}})";
    const std::string medium(50000, 'y');
    const std::string at_bound(100000, 'x');  // compresses far beyond four to one
    struct Case {
        const char* name;
        std::string compressed;
        std::string expected;
    };
    const Case cases[] = {
        {"stated size", frame(small), small},
        {"stated size, exactly the bound", frame(at_bound), at_bound},
        {"no stated size, exactly the bound", unsized_frame(at_bound), at_bound},
        {"two frames", frame(small) + unsized_frame(medium), small + medium},
        {"empty frame", frame(""), ""},
    };
    ZstdDecompressor zstd(at_bound.size());
    std::string out = "left over";
    for (const Case& c : cases) {
        ASSERT_TRUE(zstd.decompress(c.compressed, out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(ZstdDecompressor, RefusesWhatItCannotTrust) {
    const std::string text(5000, 'z');
    const std::string whole = frame(text);
    struct Case {
        const char* name;
        std::string compressed;
    };
    const Case cases[] = {
        {"empty input", ""},
        {"not zstd", "plain text, not a frame"},
        {"truncated frame", whole.substr(0, whole.size() - 3)},
        {"trailing bytes", whole + "xyz"},
        {"one byte over the bound (stated)", frame(std::string(4097, 'z'))},
        {"one byte over the bound (unsized)", unsized_frame(std::string(4097, 'z'))},
    };
    ZstdDecompressor zstd(4096);
    std::string out;
    for (const Case& c : cases) EXPECT_FALSE(zstd.decompress(c.compressed, out)) << c.name;
    // Still usable after a refusal.
    ASSERT_TRUE(zstd.decompress(frame("ok"), out));
    EXPECT_EQ(out, "ok");
}

}  // namespace
