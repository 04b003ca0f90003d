// Decompressing zstd column data: frames with and without a stated size, more
// than one frame, the size bound and damaged data. And zstd files streamed as
// lines: the same lines as the text they hold, or an error for damaged data.

#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "meterly_adapter_common/line_stream.hpp"
#include "meterly_adapter_common/zstd_frames.hpp"
#include "temp_dir.hpp"

namespace {

using meterly_adapter_common::Compression;
using meterly_adapter_common::StreamedLine;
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

// The lines of a zstd file streamed with the given chunk size; none when the
// stream fails.
std::optional<std::vector<std::string>> zstd_lines(const std::filesystem::path& path, std::size_t chunk) {
    std::vector<std::string> lines;
    const auto result = meterly_adapter_common::stream_lines(
        {path, Compression::zstd}, nullptr, [&](const StreamedLine& line) { lines.emplace_back(line.text); }, chunk);
    if (!result) return std::nullopt;
    return lines;
}

TEST(ZstdFileLines, TheLinesOfTheTextTheFramesHold) {
    std::string long_line(300000, 'l');  // longer than a chunk, and than zstd's own blocks
    const std::string text = "{\"a\":1}\n\n{\"b\":2}\n" + long_line + "\nhalf-written";
    const std::vector<std::string> expected = {"{\"a\":1}", "{\"b\":2}", long_line, "half-written"};
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"one frame", frame(text), expected},
        {"a frame per piece, cut inside a line", frame(text.substr(0, 5)) + unsized_frame(text.substr(5)), expected},
        {"an empty file", "", {}},
        {"an empty frame", frame(""), {}},
    };
    meterly_test::TempDir dir;
    for (const Case& c : cases) {
        const auto path = dir / "rollout.jsonl.zst";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        for (const std::size_t chunk : {std::size_t{7}, meterly_adapter_common::kLineChunkSize}) {
            EXPECT_EQ(zstd_lines(path, chunk), c.lines) << c.name << ", chunks of " << chunk;
        }
    }
}

TEST(ZstdFileLines, DamagedFramesMakeTheFileUnreadable) {
    const std::string text = "{\"a\":1}\n{\"b\":2}\n";
    const std::string whole = frame(text);
    const std::string cases[] = {
        "plain text, not a frame", whole.substr(0, whole.size() - 3),  // cut short
        whole + "xyz",                                                 // bytes after the last frame that are no frame
        whole.substr(0, 4),                                            // only the magic number
    };
    meterly_test::TempDir dir;
    for (const std::string& bytes : cases) {
        const auto path = dir / "rollout.jsonl.zst";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(zstd_lines(path, 7), std::nullopt) << bytes.size() << " bytes";
    }
    EXPECT_EQ(zstd_lines(dir / "missing.jsonl.zst", 7), std::nullopt);
}

}  // namespace
