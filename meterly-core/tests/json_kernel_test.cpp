#include "meterly_core/json_kernel.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include "meterly_core/simd_dispatch.hpp"

namespace {

using meterly_core::simd::Isa;

// Run twice by ctest: as it stands, and with VELA_BASELINE_ISA=1.
TEST(KernelChoice, BestOrBaselineWhenForced) {
    meterly_core::choose_json_kernel();
    if (meterly_core::simd::baseline_forced()) {
        EXPECT_EQ(meterly_core::json_kernel_name(), "fallback");
        EXPECT_NE(meterly_core::simd::best_isa(), Isa::avx2);
    } else {
        EXPECT_EQ(meterly_core::json_kernel_name(),
                  simdjson::get_available_implementations().detect_best_supported()->name());
        // The best ISA is AVX2 exactly when the machine has AVX2.
        EXPECT_EQ(meterly_core::simd::best_isa() == Isa::avx2, meterly_core::simd::available(Isa::avx2));
    }
    // A document parses the same either way.
    simdjson::ondemand::parser parser;
    simdjson::padded_string json(std::string_view(R"({"a":"x\u00e9y","b":[1,2.5,-3]})"));
    auto doc = parser.iterate(json);
    std::string_view a;
    ASSERT_EQ(doc["a"].get_string().get(a), simdjson::SUCCESS);
    // The escape is decoded to its UTF-8 bytes.
    EXPECT_EQ(a, "x\xc3\xa9y");
}

}  // namespace
