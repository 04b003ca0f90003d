/*
 * Selects, once per process, which simdjson implementation parses JSON, and reports its name.
 */
#include "meterly_core/json_kernel.hpp"

#include <simdjson.h>

#include "meterly_core/simd_dispatch.hpp"

namespace meterly_core {

void choose_json_kernel() noexcept {
    // The initializer runs once. When baseline is forced, the portable fallback implementation
    // replaces simdjson's own choice if it is available.
    static const bool chosen = [] {
        if (simd::baseline_forced()) {
            if (const auto* portable = simdjson::get_available_implementations()["fallback"]; portable != nullptr) {
                simdjson::get_active_implementation() = portable;
            }
        }
        return true;
    }();
    (void)chosen;
}

std::string_view json_kernel_name() noexcept {
    const std::string& name = simdjson::get_active_implementation()->name();
    return name;
}

}  // namespace meterly_core
