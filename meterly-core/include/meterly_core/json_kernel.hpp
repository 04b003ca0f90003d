#pragma once
// simdjson's kernel for this process. simdjson finds the best one the processor
// runs on first use; with the baseline forced (simd::baseline_forced) it is its
// portable kernel instead, which is what a processor without SSE4.2 runs.

#include <string_view>

namespace meterly_core {

// Settles the kernel before anything is parsed; later calls change nothing.
void choose_json_kernel() noexcept;

// The kernel's name, as simdjson gives it ("haswell", "fallback", ...).
std::string_view json_kernel_name() noexcept;

}  // namespace meterly_core
