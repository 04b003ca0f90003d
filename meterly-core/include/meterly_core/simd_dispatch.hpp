#pragma once
// The one choice of vector kernels. A scanning routine keeps a portable kernel
// and, on x86, SSE2 and AVX2 ones side by side; the process runs the best one
// the machine supports, chosen once, and tests run every one the machine has
// against the portable one. Header only: the JSON string writer, which the
// usage report shares, uses it without the rest of the core.

#include <cstdlib>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
// x86 kernels are compiled in: SSE2 ones for the baseline, AVX2 ones under
// [[gnu::target("avx2")]], run only where the processor has it.
#define METERLY_SIMD_X86 1
#define METERLY_SIMD_X86_ONLY(kernel) kernel
#else
#define METERLY_SIMD_X86_ONLY(kernel) nullptr
#endif

namespace meterly_core::simd {

// The instruction sets kernels are written for, from least to most capable.
enum class Isa { portable, sse2, avx2 };

// Whether this build, on this machine, runs kernels written for the set. AVX2
// kernels may also use POPCNT, which every processor with AVX2 has.
inline bool available(Isa isa) noexcept {
    switch (isa) {
        case Isa::portable:
            return true;
#if defined(METERLY_SIMD_X86)
        case Isa::sse2:
            return true;
        case Isa::avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
        case Isa::sse2:
        case Isa::avx2:
            return false;
#endif
    }
    return false;
}

// Whether VELA_BASELINE_ISA asks for the kernels every processor of this
// architecture runs (set, and neither "" nor "0"). It is for the tests, the
// fuzz regression and the benchmark, which run both paths on one machine; it is
// not an interface for users.
inline bool baseline_forced() noexcept {
    const char* forced = std::getenv("VELA_BASELINE_ISA");
    return forced != nullptr && forced[0] != '\0' && !(forced[0] == '0' && forced[1] == '\0');
}

// The most capable set this machine runs (or the baseline, when forced), found
// once per process.
inline Isa best_isa() noexcept {
    static const Isa best = baseline_forced()      ? (available(Isa::sse2) ? Isa::sse2 : Isa::portable)
                            : available(Isa::avx2) ? Isa::avx2
                            : available(Isa::sse2) ? Isa::sse2
                                                   : Isa::portable;
    return best;
}

// The kernels of one routine, by instruction set. A set without a kernel of
// its own (nullptr) runs the one of the next less capable set.
template <class Kernel>
struct Kernels {
    Kernel portable;
    Kernel sse2 = nullptr;
    Kernel avx2 = nullptr;

    // The kernel for the set, which must be available.
    constexpr Kernel for_isa(Isa isa) const noexcept {
        if (isa == Isa::avx2 && avx2 != nullptr) return avx2;
        if (isa != Isa::portable && sse2 != nullptr) return sse2;
        return portable;
    }

    // The kernel this process runs.
    Kernel best() const noexcept { return for_isa(best_isa()); }
};

}  // namespace meterly_core::simd
