// Which vector instructions the machine offers the row work (the RGB swap, the predictor), asked
// once per process from CPUID; tests may hold the codec to a lower path, down to plain C++.
#include <atomic>

#include "tiflzw/tif_internal.h"

#if TIF_VECTOR_X86
#include <cpuid.h>
#endif

namespace {

#if TIF_VECTOR_X86
// The processor's answer to CPUID leaf (and subleaf) as eax, ebx, ecx, edx; zeros for a leaf it
// does not have.
struct TifCpuid {
    unsigned r[4] = {};
};
TifCpuid tif_cpuid(unsigned leaf, unsigned subleaf) {
    TifCpuid c;
    // GCC's __get_cpuid_max gives an unsigned value, clang's an int.
    if (static_cast<unsigned>(__get_cpuid_max(leaf & 0x80000000u, nullptr)) >= leaf)
        __cpuid_count(leaf, subleaf, c.r[0], c.r[1], c.r[2], c.r[3]);
    return c;
}
#endif

#if TIF_VECTOR_X86 && defined(__x86_64__)
// AVX-512 needs the processor's instructions and the system's saving of the vector state: XCR0
// bits 1, 2 (SSE, AVX) and 5 to 7 (opmask and the upper ZMM halves and registers). The path takes
// F, BW, VL and VBMI, with BMI1 and BMI2 (every processor with VBMI has the others).
bool tif_avx512_vbmi(const TifCpuid& leaf1) {
    constexpr unsigned kOsxsave = 1u << 27;
    if ((leaf1.r[2] & kOsxsave) == 0) return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 0xE6u) != 0xE6u) return false;
    const TifCpuid leaf7 = tif_cpuid(7, 0);
    constexpr unsigned kBmi1 = 1u << 3, kBmi2 = 1u << 8, kAvx512f = 1u << 16;
    constexpr unsigned kAvx512bw = 1u << 30, kAvx512vl = 1u << 31, kVbmi = 1u << 1;
    constexpr unsigned kEbx = kBmi1 | kBmi2 | kAvx512f | kAvx512bw | kAvx512vl;
    return (leaf7.r[1] & kEbx) == kEbx && (leaf7.r[2] & kVbmi) != 0;
}
#endif

TifVectorPath tif_vector_detect() {
#if TIF_VECTOR_X86
    const TifCpuid leaf1 = tif_cpuid(1, 0);
#if defined(__x86_64__)
    if (tif_avx512_vbmi(leaf1)) return TifVectorPath::kVbmi;
#endif
    constexpr unsigned kSsse3 = 1u << 9;
    if ((leaf1.r[2] & kSsse3) != 0) return TifVectorPath::kSsse3;
#endif
    return TifVectorPath::kPlain;
}

// The highest path a test allows.
std::atomic<TifVectorPath> g_limit{TifVectorPath::kVbmi};

}  // namespace

TifVectorPath tif_vector_best() {
    static const TifVectorPath best = tif_vector_detect();
    return best;
}

TifVectorPath tif_vector_path() {
    const TifVectorPath best = tif_vector_best();
    const TifVectorPath limit = g_limit.load(std::memory_order_relaxed);
    return limit < best ? limit : best;
}

void tif_vector_limit(TifVectorPath limit) { g_limit.store(limit, std::memory_order_relaxed); }
