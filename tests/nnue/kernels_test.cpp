// The vector kernels against the scalar reference on random data over the
// full value ranges (wrapping sums, saturating clips), plus hand-computed
// cases that pin the reference itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "nnue/nnue_kernels.h"

using namespace Velloran::Eval::NNUE;
using Kernels::Active;
using Kernels::Scalar;

namespace {

constexpr int Rows = 96; // distinct weight rows in the small test table

struct Data {
    std::mt19937_64 rng{20261222};
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
};

void random_list(Data& d, IndexList& list, int maxSize) {
    list.clear();
    const int n = d.uniform(0, maxSize);
    for (int i = 0; i < n; ++i)
        list.push_back(unsigned(d.uniform(0, Rows - 1)));
}

} // namespace

// The engine runs the widest vector path the build's target offers. A slip
// in the selection would fall back to a narrower path, or to the scalar
// kernels, which compute the same numbers, only slower: no comparison with
// the reference below would notice. The expectation comes from the
// compiler's own target macros.
TEST(NnueKernels, ActivePathIsTheWidestTheTargetOffers) {
    const char* widest =
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VNNI__) && defined(__AVX512VL__)
        "AVX-512 VNNI";
#elif defined(__AVX512F__) && defined(__AVX512BW__)
        "AVX-512";
#elif defined(__AVX2__)
        "AVX2";
#elif defined(__SSE4_1__)
        "SSE4.1";
#elif defined(__SSSE3__)
        "SSSE3";
#elif defined(__SSE2__)
        "SSE2";
#elif defined(__ARM_NEON)
        "NEON";
#elif defined(__wasm_simd128__)
        "WebAssembly SIMD128";
#else
        "scalar";
#endif
    // Recorded so that a test log shows which vector path was checked.
    RecordProperty("vector_path", Simd::Name);
    EXPECT_STREQ(Simd::Name, widest);
    EXPECT_EQ((std::is_same<Active, Scalar>::value), std::string(widest) == "scalar");
}

// Random updates of one or two targets through the vector kernel against
// the scalar reference (which reads the 16-bit rows only). bytesEvery: 0 for
// no byte copy at all, otherwise every bytesEvery-th row has one (1: all).
// Rows with a byte copy take values over the whole byte range, the others
// over the whole 16-bit range.
void check_updates_against_scalar(int bytesEvery) {
    Data d;
    std::vector<std::int16_t> wide(std::size_t(Rows) * Kernels::Lanes);
    std::vector<std::int8_t> bytes(wide.size());
    std::vector<std::uint8_t> inBytes(Rows);
    std::vector<std::int32_t> psqtWeights(std::size_t(Rows) * PSQTBuckets);
    for (int r = 0; r < Rows; ++r) {
        inBytes[r] = bytesEvery > 0 && r % bytesEvery == 0;
        for (int k = 0; k < Kernels::Lanes; ++k) {
            const std::size_t i = std::size_t(r) * Kernels::Lanes + k;
            wide[i] = std::int16_t(inBytes[r] ? d.uniform(-128, 127) : d.uniform(-32768, 32767));
            bytes[i] = inBytes[r] ? std::int8_t(wide[i]) : std::int8_t(d.uniform(-128, 127)); // junk if unused
        }
    }
    for (auto& w : psqtWeights)
        w = std::int32_t(d.rng());
    const Kernels::RowTable rows =
        bytesEvery > 0 ? Kernels::RowTable{wide.data(), bytes.data(), inBytes.data()} : Kernels::RowTable{wide.data()};

    for (int iter = 0; iter < 1000; ++iter) {
        alignas(64) std::int16_t from[Kernels::Lanes];
        alignas(64) std::int32_t psqtFrom[PSQTBuckets];
        for (auto& v : from)
            v = std::int16_t(d.uniform(-32768, 32767));
        for (auto& v : psqtFrom)
            v = std::int32_t(d.rng());
        const int targets = d.uniform(1, 2);
        IndexList removed[2], added[2];
        for (int t = 0; t < targets; ++t) {
            random_list(d, removed[t], 32);
            random_list(d, added[t], 32);
        }

        alignas(64) std::int16_t outA[2][Kernels::Lanes], outS[2][Kernels::Lanes];
        alignas(64) std::int32_t psqtA[2][PSQTBuckets], psqtS[2][PSQTBuckets];
        std::int16_t* toA[2] = {outA[0], outA[1]};
        std::int16_t* toS[2] = {outS[0], outS[1]};
        std::int32_t* ptA[2] = {psqtA[0], psqtA[1]};
        std::int32_t* ptS[2] = {psqtS[0], psqtS[1]};
        Active::update_sums(from, toA, targets, removed, added, rows);
        Scalar::update_sums(from, toS, targets, removed, added, Kernels::RowTable{wide.data()});
        Active::update_psqt(psqtFrom, ptA, targets, removed, added, psqtWeights.data());
        Scalar::update_psqt(psqtFrom, ptS, targets, removed, added, psqtWeights.data());
        for (int t = 0; t < targets; ++t) {
            ASSERT_EQ(0, std::memcmp(outA[t], outS[t], sizeof(outA[t]))) << "iteration " << iter << " target " << t;
            ASSERT_EQ(0, std::memcmp(psqtA[t], psqtS[t], sizeof(psqtA[t]))) << "iteration " << iter;
        }
    }
}

TEST(NnueKernels, AccumulatorUpdatesMatchScalarWithWrapping) {
    // 16-bit rows only, all rows in bytes (widened with their sign: negative
    // bytes included), and a mix of the two.
    for (int bytesEvery : {0, 1, 3}) {
        SCOPED_TRACE(bytesEvery);
        check_updates_against_scalar(bytesEvery);
    }
}

TEST(NnueKernels, ScalarUpdateAppliesRowsPerTarget) {
    // Two rows, two targets: the second target carries the first one's changes.
    std::vector<std::int16_t> weights(2 * Kernels::Lanes);
    for (int k = 0; k < Kernels::Lanes; ++k) {
        weights[k] = std::int16_t(k);
        weights[Kernels::Lanes + k] = 1;
    }
    std::vector<std::int16_t> from(Kernels::Lanes, 32767), a(Kernels::Lanes), b(Kernels::Lanes);
    IndexList removed[2], added[2];
    added[0].push_back(1);  // +1 wraps 32767 to -32768
    removed[1].push_back(0); // then -k
    std::int16_t* to[2] = {a.data(), b.data()};
    Scalar::update_sums(from.data(), to, 2, removed, added, Kernels::RowTable{weights.data()});
    EXPECT_EQ(a[0], -32768);
    EXPECT_EQ(a[1023], -32768);
    EXPECT_EQ(b[0], -32768);
    EXPECT_EQ(b[1], 32767);
    EXPECT_EQ(b[5], 32763);
}

TEST(NnueKernels, TransformClipMatchesScalar) {
    Data d;
    for (int iter = 0; iter < 200; ++iter) {
        alignas(64) std::int16_t sums[Kernels::Lanes];
        for (auto& v : sums)
            v = std::int16_t(iter % 2 ? d.uniform(-32768, 32767) : d.uniform(-200, 300));
        sums[0] = -1, sums[1] = 0, sums[2] = 127, sums[3] = 128, sums[4] = 32767, sums[5] = -32768;
        alignas(64) std::uint8_t a[Kernels::Lanes], s[Kernels::Lanes];
        Active::clip_transform(sums, a, Kernels::Lanes);
        Scalar::clip_transform(sums, s, Kernels::Lanes);
        ASSERT_EQ(0, std::memcmp(a, s, sizeof(a))) << "iteration " << iter;
        EXPECT_EQ(s[0], 0);
        EXPECT_EQ(s[2], 127);
        EXPECT_EQ(s[3], 127);
        EXPECT_EQ(s[5], 0);
    }
}

TEST(NnueKernels, HiddenClipMatchesScalarAndEdges) {
    Data d;
    for (int iter = 0; iter < 500; ++iter) {
        alignas(64) std::int32_t in[32];
        for (auto& v : in)
            v = iter % 3 == 0 ? std::int32_t(d.rng()) : d.uniform(-2000, 10000);
        static constexpr int Sizes[] = {8, 24, 32}; // groups of 16, of 8, and both
        const int n = Sizes[iter % 3];
        alignas(64) std::uint8_t a[32] = {}, s[32] = {};
        Active::clipped_relu(in, a, n);
        Scalar::clipped_relu(in, s, n);
        ASSERT_EQ(0, std::memcmp(a, s, sizeof(a))) << "iteration " << iter;
    }
    // -1 clips to 0; 64 * 127 + 63 = 8191 is the last value of the ceiling's
    // range, and anything larger clips to 127 too.
    alignas(64) std::int32_t in[16] = {-1, 0, 63, 64, 8191, 8192, 2147483647, -2147483647 - 1, 127 * 64 - 1};
    const std::uint8_t expected[9] = {0, 0, 0, 1, 127, 127, 127, 0, 126};
    for (auto clip : {&Active::clipped_relu, &Scalar::clipped_relu})
        for (int n : {16, 8}) {
            alignas(64) std::uint8_t out[16];
            clip(in, out, n);
            for (int k = 0; k < 9 && k < n; ++k)
                EXPECT_EQ(out[k], expected[k]) << "value " << in[k] << " in a group of " << n;
        }
}

TEST(NnueKernels, FirstLayerMatchesScalarAndBlockedOrder) {
    Data d;
    std::vector<std::int8_t> weights(8 * 2048);
    for (int iter = 0; iter < 300; ++iter) {
        for (auto& w : weights)
            w = std::int8_t(d.uniform(-128, 127));
        alignas(64) std::uint8_t in[2048];
        // Mostly sparse inputs as a clipped accumulator gives, sometimes all
        // at the ceiling with extreme weights (largest sums).
        for (auto& x : in)
            x = std::uint8_t(iter % 10 == 0 ? 127 : d.uniform(0, 3) == 0 ? d.uniform(0, 127) : 0);
        std::int32_t biases[8];
        for (auto& b : biases)
            b = d.uniform(-100000, 100000);
        std::int32_t a[8], s[8];
        Active::affine_blocked(in, weights.data(), biases, a, 2048);
        Scalar::affine_blocked(in, weights.data(), biases, s, 2048);
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(a[i], s[i]) << "iteration " << iter << " output " << i;
    }
    // A single active input j picks weight (i, j) at (j / 8) * 64 + i * 8 + j % 8.
    for (auto& w : weights)
        w = 0;
    weights[(1000 / 8) * 64 + 5 * 8 + 1000 % 8] = -7;
    alignas(64) std::uint8_t in[2048] = {};
    in[1000] = 3;
    const std::int32_t biases[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::int32_t a[8];
    Active::affine_blocked(in, weights.data(), biases, a, 2048);
    EXPECT_EQ(a[5], 6 - 21);
    EXPECT_EQ(a[4], 5);
}

TEST(NnueKernels, DenseLayersMatchScalar) {
    Data d;
    for (int iter = 0; iter < 1000; ++iter) {
        std::int8_t w2[32 * 32], w3[32];
        for (auto& w : w2)
            w = std::int8_t(d.uniform(-128, 127));
        for (auto& w : w3)
            w = std::int8_t(d.uniform(-128, 127));
        std::int32_t b2[32], b3[1] = {d.uniform(-(1 << 20), 1 << 20)};
        for (auto& b : b2)
            b = d.uniform(-(1 << 20), 1 << 20);
        // Second layer: 8 real inputs, the rest padding zeros; output layer:
        // 32 inputs.
        alignas(64) std::uint8_t in2[32] = {}, in3[32];
        for (int j = 0; j < 8; ++j)
            in2[j] = std::uint8_t(d.uniform(0, 127));
        for (auto& x : in3)
            x = std::uint8_t(d.uniform(0, 127));
        // The second layer keeps its weights in narrow order: both kernels
        // on that order must give the row-major reference's sums.
        alignas(64) std::int8_t narrow[32 * 32];
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j)
                narrow[Kernels::narrow_index<32, 32>(i, j)] = w2[i * 32 + j];
        alignas(64) std::int32_t a2[32], n2[32], s2[32], a3[1], s3[1];
        Scalar::affine_dense<32, 32, 16>(in2, w2, b2, s2);
        Active::affine_narrow<32, 32>(in2, narrow, b2, a2);
        Scalar::affine_narrow<32, 32>(in2, narrow, b2, n2);
        Active::affine_dense<1, 32, 32>(in3, w3, b3, a3);
        Scalar::affine_dense<1, 32, 32>(in3, w3, b3, s3);
        ASSERT_EQ(0, std::memcmp(a2, s2, sizeof(a2))) << "iteration " << iter;
        ASSERT_EQ(0, std::memcmp(n2, s2, sizeof(n2))) << "iteration " << iter;
        ASSERT_EQ(a3[0], s3[0]) << "iteration " << iter;
    }
}
