// Compiled with the flags of the build, so that the compiler's macros tell
// which instruction sets the rest of the program may contain. Only constants
// live here: nothing in this file runs.

#include "platform/cpu_features.h"

#ifndef TARNWICK_ARCH_NAME
#define TARNWICK_ARCH_NAME "unknown"
#endif

namespace Velloran::Cpu {

namespace {

constexpr FeatureSet compiled_features() {
    FeatureSet s = 0;
#ifdef __SSE3__
    s |= bit(SSE3);
#endif
#ifdef __SSSE3__
    s |= bit(SSSE3);
#endif
#ifdef __SSE4_1__
    s |= bit(SSE41);
#endif
#ifdef __SSE4_2__
    s |= bit(SSE42);
#endif
#if defined(__POPCNT__) && !defined(__aarch64__)
    s |= bit(POPCNT);
#endif
#ifdef __AVX__
    s |= bit(AVX);
#endif
#ifdef __AVX2__
    s |= bit(AVX2);
#endif
#ifdef __BMI__
    s |= bit(BMI1);
#endif
#ifdef __BMI2__
    s |= bit(BMI2);
#endif
#ifdef __FMA__
    s |= bit(FMA);
#endif
#ifdef __LZCNT__
    s |= bit(LZCNT);
#endif
#ifdef __MOVBE__
    s |= bit(MOVBE);
#endif
#ifdef __F16C__
    s |= bit(F16C);
#endif
#ifdef __AVX512F__
    s |= bit(AVX512F);
#endif
#ifdef __AVX512BW__
    s |= bit(AVX512BW);
#endif
#ifdef __AVX512CD__
    s |= bit(AVX512CD);
#endif
#ifdef __AVX512DQ__
    s |= bit(AVX512DQ);
#endif
#ifdef __AVX512VL__
    s |= bit(AVX512VL);
#endif
#ifdef __AVX512VNNI__
    s |= bit(AVX512VNNI);
#endif
#ifdef __AVX512VBMI__
    s |= bit(AVX512VBMI);
#endif
#ifdef __AVX512VBMI2__
    s |= bit(AVX512VBMI2);
#endif
#ifdef __AVX512IFMA__
    s |= bit(AVX512IFMA);
#endif
#ifdef __AVX512BITALG__
    s |= bit(AVX512BITALG);
#endif
#ifdef __AVX512VPOPCNTDQ__
    s |= bit(AVX512VPOPCNTDQ);
#endif
#ifdef __AVX512BF16__
    s |= bit(AVX512BF16);
#endif
#ifdef __AVXVNNI__
    s |= bit(AVXVNNI);
#endif
    return s;
}

} // namespace

extern const FeatureSet BuildFeatures = compiled_features();
extern const char* const BuildArch = TARNWICK_ARCH_NAME;

} // namespace Velloran::Cpu
