// Stand-alone check of the network's vector kernels against the scalar
// reference, for targets the test suite does not run on (other x86 levels,
// arm64 NEON under an emulator). Needs only the header-only kernels and
// layers, so it builds with nothing but a compiler:
//
//   g++ -std=c++17 -O2 -march=haswell -Isrc tools/nnue-kernel-check.cpp
//   aarch64-linux-gnu-g++ -std=c++17 -O2 -static -Isrc tools/nnue-kernel-check.cpp
//
// Prints the vector path and the number of mismatches; exit status 0 only
// when every comparison agreed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "nnue/nnue_architecture.h"
#include "nnue/nnue_kernels.h"

using namespace Velloran::Eval::NNUE;
using Kernels::Active;
using Kernels::Scalar;

namespace {

std::mt19937_64 rng(20261222);
int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
int failures = 0, comparisons = 0;

void expect_same(const void* a, const void* b, std::size_t n, const char* what) {
    ++comparisons;
    if (std::memcmp(a, b, n) != 0 && failures++ < 10)
        std::printf("mismatch: %s\n", what);
}

void check_accumulator() {
    constexpr int Rows = 64;
    std::vector<std::int16_t> weights(std::size_t(Rows) * Kernels::Lanes);
    std::vector<std::int32_t> psqt(std::size_t(Rows) * PSQTBuckets);
    for (auto& w : weights)
        w = std::int16_t(uniform(-32768, 32767));
    // Every other row also in bytes (the whole signed range), the same values
    // in its 16-bit row; the other rows over the whole 16-bit range.
    std::vector<std::int8_t> bytes(weights.size());
    std::vector<std::uint8_t> inBytes(Rows);
    for (int r = 0; r < Rows; r += 2) {
        inBytes[r] = 1;
        for (int k = 0; k < Kernels::Lanes; ++k) {
            const std::size_t i = std::size_t(r) * Kernels::Lanes + k;
            weights[i] = bytes[i] = std::int8_t(uniform(-128, 127));
        }
    }
    const Kernels::RowTable wideRows{weights.data()}, mixedRows{weights.data(), bytes.data(), inBytes.data()};
    for (auto& w : psqt)
        w = std::int32_t(rng());
    for (int iter = 0; iter < 500; ++iter) {
        alignas(64) std::int16_t from[Kernels::Lanes], a[2][Kernels::Lanes], s[2][Kernels::Lanes];
        alignas(64) std::int32_t pfrom[PSQTBuckets], pa[2][PSQTBuckets], ps[2][PSQTBuckets];
        for (auto& v : from)
            v = std::int16_t(uniform(-32768, 32767));
        for (auto& v : pfrom)
            v = std::int32_t(rng());
        IndexList removed[2], added[2];
        for (int t = 0; t < 2; ++t) {
            for (int n = uniform(0, 32); n > 0; --n)
                removed[t].push_back(unsigned(uniform(0, Rows - 1)));
            for (int n = uniform(0, 32); n > 0; --n)
                added[t].push_back(unsigned(uniform(0, Rows - 1)));
        }
        const int targets = uniform(1, 2);
        std::int16_t* ta[2] = {a[0], a[1]};
        std::int16_t* ts[2] = {s[0], s[1]};
        std::int32_t* pta[2] = {pa[0], pa[1]};
        std::int32_t* pts[2] = {ps[0], ps[1]};
        Active::update_sums(from, ta, targets, removed, added, wideRows);
        Scalar::update_sums(from, ts, targets, removed, added, wideRows);
        Active::update_psqt(pfrom, pta, targets, removed, added, psqt.data());
        Scalar::update_psqt(pfrom, pts, targets, removed, added, psqt.data());
        for (int t = 0; t < targets; ++t) {
            expect_same(a[t], s[t], sizeof(a[t]), "accumulator sums");
            expect_same(pa[t], ps[t], sizeof(pa[t]), "material sums");
        }
        Active::update_sums(from, ta, targets, removed, added, mixedRows);
        for (int t = 0; t < targets; ++t)
            expect_same(a[t], s[t], sizeof(a[t]), "accumulator sums over byte and 16-bit rows");
        alignas(64) std::uint8_t ca[Kernels::Lanes], cs[Kernels::Lanes];
        Active::clip_transform(a[0], ca, Kernels::Lanes);
        Scalar::clip_transform(a[0], cs, Kernels::Lanes);
        expect_same(ca, cs, sizeof(ca), "transformer clip");
    }
}

void check_layers() {
    // Whole layer stacks with random parameters: every layer's output lies in
    // the propagation buffer, so comparing the buffers compares them all.
    auto stack = std::make_unique<LayerStack>();
    auto& l1 = stack->previousLayer.previousLayer.previousLayer.previousLayer;
    auto& l2 = stack->previousLayer.previousLayer;
    for (int iter = 0; iter < 300; ++iter) {
        const int w1 = iter % 3 == 0 ? 127 : 6;
        for (auto& w : l1.weights)
            w = std::int8_t(uniform(-w1 - 1, w1));
        for (auto& b : l1.biases)
            b = uniform(-20000, 20000);
        for (auto& w : l2.weights)
            w = std::int8_t(uniform(-128, 127));
        for (auto& b : l2.biases)
            b = uniform(-5000, 9000);
        for (auto& w : stack->weights)
            w = std::int8_t(uniform(-128, 127));
        stack->biases[0] = uniform(-100000, 100000);

        alignas(64) std::uint8_t in[L1Inputs];
        for (auto& x : in)
            x = std::uint8_t(uniform(0, 2) ? 0 : uniform(0, 127));
        alignas(64) char ba[LayerStack::BufferSize] = {}, bs[LayerStack::BufferSize] = {};
        const std::int32_t va = stack->propagate<Active>(in, ba)[0];
        const std::int32_t vs = stack->propagate<Scalar>(in, bs)[0];
        expect_same(ba, bs, sizeof(ba), "layer outputs");
        expect_same(&va, &vs, sizeof(va), "layer stack value");
    }
    alignas(64) std::int32_t h[32];
    for (int iter = 0; iter < 300; ++iter) {
        alignas(64) std::uint8_t a[32] = {}, s[32] = {};
        for (auto& v : h)
            v = std::int32_t(rng());
        const int n = (iter % 3 + 2) * 8; // 16, 24 or 32: groups of 16 and of 8
        Active::clipped_relu(h, a, n);
        Scalar::clipped_relu(h, s, n);
        expect_same(a, s, sizeof(a), "hidden clip");
    }
}

} // namespace

int main() {
    check_accumulator();
    check_layers();
    std::printf("vector path %s: %d comparisons, %d mismatches\n", Simd::Name, comparisons, failures);
    return failures == 0 ? 0 : 1;
}
