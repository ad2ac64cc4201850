// Compiled with the flags of the build, so that the compiler's macros tell
// which instruction sets the rest of the program may contain, and which
// compiler built it. Constants, and the build report's words made from
// them: nothing in this file runs before the processor check.

#include "platform/cpu_features.h"

#include <string>

#include "platform/platform.h"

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

const char* build_set_words() {
    // The x86 words come from the sets the build was compiled for; the other
    // families' words from their own macros (arm64 always has a population
    // count).
    struct Word {
        FeatureSet any;
        const char* text;
    };
    static constexpr Word Words[] = {
        {bit(SSE41), " SSE4.1"}, {bit(AVX2), " AVX2"}, {bit(BMI2), " BMI2"}, {bit(AVX512F), " AVX512"},
        {bit(AVX512VNNI) | bit(AVXVNNI), " VNNI"}, {bit(POPCNT), " POPCNT"},
    };
    static const std::string words = [] {
        std::string w;
        for (const Word& word : Words)
            if (BuildFeatures & word.any)
                w += word.text;
#if defined(__aarch64__)
        w += " POPCNT";
#endif
#if defined(__ARM_NEON)
        w += " NEON";
#endif
#if defined(__wasm_simd128__)
        w += " SIMD128";
#endif
        return w;
    }();
    return words.c_str();
}

} // namespace Velloran::Cpu

namespace Velloran::Platform {

#define TARNWICK_STRINGIFY2(x) #x
#define TARNWICK_STRINGIFY(x) TARNWICK_STRINGIFY2(x)
#define TARNWICK_VERSION_STRING(major, minor, patch) \
    TARNWICK_STRINGIFY(major) "." TARNWICK_STRINGIFY(minor) "." TARNWICK_STRINGIFY(patch)

extern const char* const BuildCompiler =
#if defined(__clang__)
    "clang++ " TARNWICK_VERSION_STRING(__clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    "g++ " TARNWICK_VERSION_STRING(__GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    "unknown compiler 0.0.0";
#endif

extern const char* const BuildCompilerVersion =
#ifdef __VERSION__
    __VERSION__;
#else
    "(undefined macro)";
#endif

} // namespace Velloran::Platform
