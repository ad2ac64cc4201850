// The processor check. This file is compiled for the baseline processor of
// the family (see cmake/arch.cmake) and runs as a constructor of the highest
// priority, so before the static objects of the rest of the program are
// built: those are compiled for the build's level and may already use its
// instructions. For the same reason it uses only C library calls and
// functions of its own with internal linkage; a shared inline C++ function
// could be taken from a file compiled for the higher level.

#include "platform/cpu_features.h"

#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define TARNWICK_CPUID 1
#endif

namespace Velloran::Cpu {

namespace {

const char* const Names[FeatureCount] = {
    "SSE3", "SSSE3", "SSE4.1", "SSE4.2", "POPCNT",
    "AVX", "AVX2", "BMI1", "BMI2", "FMA", "LZCNT", "MOVBE", "F16C",
    "AVX512F", "AVX512BW", "AVX512CD", "AVX512DQ", "AVX512VL",
    "AVX512VNNI", "AVX512VBMI", "AVX512VBMI2", "AVX512IFMA", "AVX512BITALG", "AVX512VPOPCNTDQ", "AVX512BF16",
    "AVXVNNI",
};

constexpr FeatureSet V2 = bit(SSE3) | bit(SSSE3) | bit(SSE41) | bit(SSE42) | bit(POPCNT);
constexpr FeatureSet V3 = V2 | bit(AVX) | bit(AVX2) | bit(BMI1) | bit(BMI2) | bit(FMA) | bit(LZCNT) | bit(MOVBE)
                          | bit(F16C);
constexpr FeatureSet V4 = V3 | bit(AVX512F) | bit(AVX512BW) | bit(AVX512CD) | bit(AVX512DQ) | bit(AVX512VL);

// Appends text to a fixed buffer, cutting what does not fit.
struct Line {
    char* out;
    std::size_t size, used = 0;
    void add(const char* s) {
        while (*s && used + 1 < size)
            out[used++] = *s++;
        out[used] = '\0';
    }
};

#if defined(TARNWICK_CPUID)
bool cpuid(unsigned leaf, unsigned sub, unsigned r[4]) { return __get_cpuid_count(leaf, sub, &r[0], &r[1], &r[2], &r[3]); }

// The state components the system saves on a task switch (XCR0); only
// valid when the processor reports OSXSAVE.
unsigned long long enabled_state() {
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}
#endif

// Ends the program before any higher-level code when a set is missing. The
// line goes to standard output, the stream a GUI reads and shows in its
// log; many do not show standard error at all.
__attribute__((constructor(101))) void check_processor() {
    char line[512];
    if (missing_features_line(processor_features(), BuildFeatures, BuildArch, line, sizeof line)) {
        std::fputs(line, stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
}

} // namespace

const char* feature_name(Feature f) { return f < FeatureCount ? Names[f] : "?"; }

FeatureSet level_features(int level) {
    return level >= 4 ? V4 : level == 3 ? V3 : level == 2 ? V2 : 0;
}

const char* best_level(FeatureSet have) {
    return (have & V4) == V4 ? "x86-64-v4" : (have & V3) == V3 ? "x86-64-v3" : (have & V2) == V2 ? "x86-64-v2" : "x86-64";
}

FeatureSet processor_features() {
    FeatureSet s = 0;
#if defined(TARNWICK_CPUID)
    unsigned r[4] = {}; // eax, ebx, ecx, edx
    auto take = [&](unsigned reg, int b, Feature f) {
        if (r[reg] >> b & 1)
            s |= bit(f);
    };
    if (!cpuid(1, 0, r))
        return 0;
    take(2, 0, SSE3);
    take(2, 9, SSSE3);
    take(2, 12, FMA);
    take(2, 19, SSE41);
    take(2, 20, SSE42);
    take(2, 22, MOVBE);
    take(2, 23, POPCNT);
    take(2, 28, AVX);
    take(2, 29, F16C);
    const bool osxsave = r[2] >> 27 & 1;
    const unsigned long long state = osxsave ? enabled_state() : 0;
    const bool avxState = (state & 0x6) == 0x6;     // SSE and AVX registers
    const bool avx512State = (state & 0xE6) == 0xE6; // and the AVX-512 ones

    if (cpuid(7, 0, r)) {
        take(1, 3, BMI1);
        take(1, 5, AVX2);
        take(1, 8, BMI2);
        take(1, 16, AVX512F);
        take(1, 17, AVX512DQ);
        take(1, 21, AVX512IFMA);
        take(1, 28, AVX512CD);
        take(1, 30, AVX512BW);
        take(1, 31, AVX512VL);
        take(2, 1, AVX512VBMI);
        take(2, 6, AVX512VBMI2);
        take(2, 11, AVX512VNNI);
        take(2, 12, AVX512BITALG);
        take(2, 14, AVX512VPOPCNTDQ);
        const unsigned subleaves = r[0];
        if (subleaves >= 1 && cpuid(7, 1, r)) {
            take(0, 4, AVXVNNI);
            take(0, 5, AVX512BF16);
        }
    }
    if (cpuid(0x80000001, 0, r))
        take(2, 5, LZCNT);

    // Sets whose registers the system does not save cannot be used.
    const FeatureSet avxSets = bit(AVX) | bit(AVX2) | bit(FMA) | bit(F16C) | bit(AVXVNNI);
    FeatureSet avx512Sets = 0;
    for (unsigned f = AVX512F; f <= AVX512BF16; ++f)
        avx512Sets |= bit(Feature(f));
    if (!avxState)
        s &= ~(avxSets | avx512Sets);
    if (!avx512State)
        s &= ~avx512Sets;
#endif
    return s;
}

bool missing_features_line(FeatureSet have, FeatureSet need, const char* buildArch, char* out, std::size_t size) {
    const FeatureSet missing = need & ~have;
    if (!missing || size == 0)
        return false;
    Line l{out, size};
    l.add("This processor lacks");
    for (unsigned f = 0; f < FeatureCount; ++f)
        if (missing & bit(Feature(f))) {
            l.add(" ");
            l.add(Names[f]);
        }
    l.add(", which this build of Tarnwick (");
    l.add(buildArch);
    l.add(") needs: take the ");
    l.add(best_level(have));
    l.add(" build instead");
    return true;
}

} // namespace Velloran::Cpu
