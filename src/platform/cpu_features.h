#ifndef CPU_FEATURES_H_INCLUDED
#define CPU_FEATURES_H_INCLUDED

#include <cstddef>
#include <cstdint>

// The instruction sets a build was compiled for, those the processor offers,
// and the check between the two that runs before anything else of the
// program does. A build started on a processor that lacks one of its sets
// says so in one line and ends with status 1, instead of dying on the first
// instruction it cannot execute.
//
// Everything declared here except BuildFeatures, BuildArch and
// build_set_words (build_features.cpp) is defined in cpu_check.cpp, which is
// compiled for the family's baseline processor and uses nothing but C
// library calls, so no code of a higher level runs before the check has
// passed.

namespace Velloran::Cpu {

// The sets the check knows, in the order they are named.
enum Feature : std::uint32_t {
    SSE3, SSSE3, SSE41, SSE42, POPCNT,
    AVX, AVX2, BMI1, BMI2, FMA, LZCNT, MOVBE, F16C,
    AVX512F, AVX512BW, AVX512CD, AVX512DQ, AVX512VL,
    AVX512VNNI, AVX512VBMI, AVX512VBMI2, AVX512IFMA, AVX512BITALG, AVX512VPOPCNTDQ, AVX512BF16, AVXVNNI,
    FeatureCount
};

// Bit f is set when Feature f is present.
using FeatureSet = std::uint32_t;
constexpr FeatureSet bit(Feature f) { return FeatureSet(1) << f; }

// What the compiler was allowed to use in this build (from its own macros)
// and the level's name ("x86-64-v3", "native", "armv8", ...).
extern const FeatureSet BuildFeatures;
extern const char* const BuildArch;

// The sets the build report lists for this build, each word with a space
// before it: " SSE4.1 AVX2 BMI2 POPCNT", " POPCNT NEON", " SIMD128"; made
// from BuildFeatures.
const char* build_set_words();

// The sets of the x86-64 levels 1 (SSE2 only) to 4 (AVX-512) and the name of
// the highest level all of whose sets are in `have`.
FeatureSet level_features(int level);
const char* best_level(FeatureSet have);

// Name of a set as the processor manuals write it ("SSE4.1", "AVX512BW").
const char* feature_name(Feature f);

// The sets this processor offers and its system enables (the AVX and AVX-512
// registers must be saved by the system, or they cannot be used). Empty on
// other families than x86.
FeatureSet processor_features();

// Writes into out (at most size bytes, always terminated) the line that
// names the sets of `need` missing from `have`, the build that needed them
// and the build to take instead. Returns false, and writes nothing, when
// nothing is missing.
bool missing_features_line(FeatureSet have, FeatureSet need, const char* buildArch, char* out, std::size_t size);

} // namespace Velloran::Cpu

#endif // #ifndef CPU_FEATURES_H_INCLUDED
