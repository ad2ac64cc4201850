#ifndef NNUE_KERNELS_H_INCLUDED
#define NNUE_KERNELS_H_INCLUDED

// The arithmetic kernels of the network, each in two forms: Scalar, the plain
// reference that states what is computed, and Vector, written against the
// platform layer of simd.h. Both are compiled into every build so that tests
// can run them side by side; Active names the one the engine uses. They are
// structs of static functions so that layers can take the set as a template
// parameter.

#include <cstdint>

#include "nnue/nnue_common.h"
#include "nnue/simd.h"

namespace Velloran::Eval::NNUE::Kernels {

constexpr int Lanes = TransformedFeatureDimensions;

// Position of weight (output i, input j) of the first affine layer in its
// blocked in-memory order: each 64-byte block holds 8 consecutive inputs for
// all 8 outputs.
constexpr int blocked_index(int i, int j) { return (j / 8) * 64 + i * 8 + (j % 8); }

// Position of weight (output i, input j) of a layer over 8 inputs padded to
// inDims (the second layer): the 8 weights of every output first, one 8-byte
// row per output, then the padding columns, which multiply zero inputs.
template <int outDims, int inDims>
constexpr int narrow_index(int i, int j) {
    return j < 8 ? i * 8 + j : outDims * 8 + i * (inDims - 8) + (j - 8);
}

// The weight rows of the input layer: the 16-bit weights, and optionally a
// copy in signed bytes of the rows whose weights all fit in one (the same
// values in half the memory), with a flag per row saying whether its byte
// copy is valid. Without the copy every row is read from wide.
struct RowTable {
    const std::int16_t* wide;
    const std::int8_t* bytes = nullptr;
    const std::uint8_t* inBytes = nullptr;
};

struct Scalar {

// to[t] = from - rows(removed[0..t]) + rows(added[0..t]) for each target t in
// order, all additions wrapping in 16 bits. The reference reads the 16-bit
// rows only.
static void update_sums(const std::int16_t* from, std::int16_t* const* to, int targets,
                        const IndexList* removed, const IndexList* added, const RowTable& rows) {
    const std::int16_t* weights = rows.wide;
    std::uint16_t acc[Lanes];
    for (int k = 0; k < Lanes; ++k)
        acc[k] = std::uint16_t(from[k]);
    for (int t = 0; t < targets; ++t) {
        for (unsigned idx : removed[t])
            for (int k = 0; k < Lanes; ++k)
                acc[k] = std::uint16_t(acc[k] - std::uint16_t(weights[std::size_t(idx) * Lanes + k]));
        for (unsigned idx : added[t])
            for (int k = 0; k < Lanes; ++k)
                acc[k] = std::uint16_t(acc[k] + std::uint16_t(weights[std::size_t(idx) * Lanes + k]));
        for (int k = 0; k < Lanes; ++k)
            to[t][k] = std::int16_t(acc[k]);
    }
}

// The same for the 8 material sums (32-bit wrapping).
static void update_psqt(const std::int32_t* from, std::int32_t* const* to, int targets,
                        const IndexList* removed, const IndexList* added, const std::int32_t* weights) {
    std::uint32_t acc[PSQTBuckets];
    for (int k = 0; k < PSQTBuckets; ++k)
        acc[k] = std::uint32_t(from[k]);
    for (int t = 0; t < targets; ++t) {
        for (unsigned idx : removed[t])
            for (int k = 0; k < PSQTBuckets; ++k)
                acc[k] -= std::uint32_t(weights[std::size_t(idx) * PSQTBuckets + k]);
        for (unsigned idx : added[t])
            for (int k = 0; k < PSQTBuckets; ++k)
                acc[k] += std::uint32_t(weights[std::size_t(idx) * PSQTBuckets + k]);
        for (int k = 0; k < PSQTBuckets; ++k)
            to[t][k] = std::int32_t(acc[k]);
    }
}

// out[k] = clamp(sums[k], 0, 127).
static void clip_transform(const std::int16_t* sums, std::uint8_t* out, int n) {
    for (int k = 0; k < n; ++k)
        out[k] = std::uint8_t(sums[k] < 0 ? 0 : sums[k] > ClipCeiling ? ClipCeiling : sums[k]);
}

// First affine layer: 8 outputs over inDims inputs, weights in blocked order.
static void affine_blocked(const std::uint8_t* in, const std::int8_t* weights, const std::int32_t* biases,
                           std::int32_t* out, int inDims) {
    for (int i = 0; i < 8; ++i) {
        std::int32_t sum = biases[i];
        for (int j = 0; j < inDims; ++j)
            sum += std::int32_t(weights[blocked_index(i, j)]) * in[j];
        out[i] = sum;
    }
}

// Row-major affine layer over all inDims (padded) inputs. usedCols is only a
// hint to the vector form (columns beyond it multiply zero inputs).
template <int outDims, int inDims, int usedCols>
static void affine_dense(const std::uint8_t* in, const std::int8_t* weights, const std::int32_t* biases,
                         std::int32_t* out) {
    for (int i = 0; i < outDims; ++i) {
        std::int32_t sum = biases[i];
        for (int j = 0; j < inDims; ++j)
            sum += std::int32_t(weights[i * inDims + j]) * in[j];
        out[i] = sum;
    }
}

// Affine layer over 8 inputs padded to inDims, weights in narrow order; all
// inDims inputs are multiplied.
template <int outDims, int inDims>
static void affine_narrow(const std::uint8_t* in, const std::int8_t* weights, const std::int32_t* biases,
                          std::int32_t* out) {
    for (int i = 0; i < outDims; ++i) {
        std::int32_t sum = biases[i];
        for (int j = 0; j < inDims; ++j)
            sum += std::int32_t(weights[narrow_index<outDims, inDims>(i, j)]) * in[j];
        out[i] = sum;
    }
}

// Hidden-layer clip: (x >> 6) clamped to 0..127 (arithmetic shift).
static void clipped_relu(const std::int32_t* in, std::uint8_t* out, int n) {
    for (int k = 0; k < n; ++k) {
        std::int32_t v = in[k] >> WeightScaleBits;
        out[k] = std::uint8_t(v < 0 ? 0 : v > ClipCeiling ? ClipCeiling : v);
    }
}

};

#if !defined(TARNWICK_SIMD_NONE)
struct Vector {

static constexpr int Vec16Lanes = Simd::VecBytes / 2;
// Lanes per pass over the feature rows: sixteen registers, which the rows
// stream through as memory operands (256 lanes with AVX2, 512 with AVX-512).
static constexpr int PassRegs = 16;
static constexpr int PassLanes = PassRegs * Vec16Lanes < Lanes ? PassRegs * Vec16Lanes : Lanes;
static_assert(Lanes % PassLanes == 0);

// acc -= (Sign < 0) or += (Sign > 0) one pass of a row, read from its byte
// copy where it has one.
template <int Sign, int Regs>
static void apply_row(Simd::vec_i16* acc, const RowTable& rows, std::size_t at) {
    if (rows.bytes && rows.inBytes[at / Lanes]) {
        const std::int8_t* row = rows.bytes + at;
        for (int r = 0; r < Regs; ++r) {
            const Simd::vec_i16 w = Simd::load8to16(row + r * Vec16Lanes);
            acc[r] = Sign < 0 ? Simd::sub16(acc[r], w) : Simd::add16(acc[r], w);
        }
    } else {
        const std::int16_t* row = rows.wide + at;
        for (int r = 0; r < Regs; ++r) {
            const Simd::vec_i16 w = Simd::load16(row + r * Vec16Lanes);
            acc[r] = Sign < 0 ? Simd::sub16(acc[r], w) : Simd::add16(acc[r], w);
        }
    }
}

static void update_sums(const std::int16_t* from, std::int16_t* const* to, int targets,
                        const IndexList* removed, const IndexList* added, const RowTable& rows) {
    constexpr int Regs = PassLanes / Vec16Lanes;
    for (int offset = 0; offset < Lanes; offset += PassLanes) {
        Simd::vec_i16 acc[Regs];
        for (int r = 0; r < Regs; ++r)
            acc[r] = Simd::load16(from + offset + r * Vec16Lanes);
        for (int t = 0; t < targets; ++t) {
            for (unsigned idx : removed[t])
                apply_row<-1, Regs>(acc, rows, std::size_t(idx) * Lanes + offset);
            for (unsigned idx : added[t])
                apply_row<+1, Regs>(acc, rows, std::size_t(idx) * Lanes + offset);
            for (int r = 0; r < Regs; ++r)
                Simd::store16(to[t] + offset + r * Vec16Lanes, acc[r]);
        }
    }
}

static void update_psqt(const std::int32_t* from, std::int32_t* const* to, int targets,
                        const IndexList* removed, const IndexList* added, const std::int32_t* weights) {
    constexpr int Regs = PSQTBuckets / Simd::PsqtLanes;
    Simd::vec_psqt acc[Regs];
    for (int r = 0; r < Regs; ++r)
        acc[r] = Simd::loadp(from + r * Simd::PsqtLanes);
    for (int t = 0; t < targets; ++t) {
        for (unsigned idx : removed[t])
            for (int r = 0; r < Regs; ++r)
                acc[r] = Simd::subp(acc[r], Simd::loadp(weights + std::size_t(idx) * PSQTBuckets + r * Simd::PsqtLanes));
        for (unsigned idx : added[t])
            for (int r = 0; r < Regs; ++r)
                acc[r] = Simd::addp(acc[r], Simd::loadp(weights + std::size_t(idx) * PSQTBuckets + r * Simd::PsqtLanes));
        for (int r = 0; r < Regs; ++r)
            Simd::storep(to[t] + r * Simd::PsqtLanes, acc[r]);
    }
}

// Two groups per step; n is a multiple of 128 (a perspective's 1024 lanes).
static void clip_transform(const std::int16_t* sums, std::uint8_t* out, int n) {
    for (int k = 0; k < n; k += 2 * Simd::ClipLanes) {
        Simd::clip16_to_u8(sums + k, out + k);
        Simd::clip16_to_u8(sums + k + Simd::ClipLanes, out + k + Simd::ClipLanes);
    }
}

static void affine_blocked(const std::uint8_t* in, const std::int8_t* weights, const std::int32_t* biases,
                           std::int32_t* out, int inDims) {
    // Four blocks per step, their products summed before they meet the
    // accumulators (one register per 16 lanes of a block). Padded inputs come
    // in groups of 32, so the blocks come in whole steps.
    constexpr int RegsPerBlock = 64 / Simd::VecBytes;
    constexpr int Step = 4;
    Simd::vec_i32 acc[RegsPerBlock];
    for (int r = 0; r < RegsPerBlock; ++r)
        acc[r] = Simd::zero32();
    const int blocks = inDims / 8;
    for (int b = 0; b < blocks; b += Step) {
        const Simd::vec_u8 x0 = Simd::broadcast64(in + 8 * b);
        const Simd::vec_u8 x1 = Simd::broadcast64(in + 8 * b + 8);
        const Simd::vec_u8 x2 = Simd::broadcast64(in + 8 * b + 16);
        const Simd::vec_u8 x3 = Simd::broadcast64(in + 8 * b + 24);
        const std::int8_t* w = weights + 64 * b;
        for (int r = 0; r < RegsPerBlock; ++r) {
            const std::int8_t* wr = w + r * Simd::VecBytes;
            acc[r] = Simd::dot_acc4(acc[r], x0, Simd::loadb(wr), x1, Simd::loadb(wr + 64), x2,
                                    Simd::loadb(wr + 128), x3, Simd::loadb(wr + 192));
        }
    }
    // Lane pair (2i, 2i + 1) of the 16 lanes across a block holds output i.
    alignas(64) std::int32_t lanes[16];
    for (int r = 0; r < RegsPerBlock; ++r)
        Simd::store32(lanes + r * (Simd::VecBytes / 4), acc[r]);
    for (int i = 0; i < 8; ++i)
        out[i] = biases[i] + lanes[2 * i] + lanes[2 * i + 1];
}

template <int outDims, int inDims, int usedCols>
static void affine_dense(const std::uint8_t* in, const std::int8_t* weights, const std::int32_t* biases,
                         std::int32_t* out) {
    const Simd::v128 zero = Simd::zero128();
    int i = 0;
    for (; i + 4 <= outDims; i += 4) {
        Simd::v128 a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int c = 0; c < usedCols; c += 16) {
            const Simd::v128 x = Simd::load128(in + c);
            a0 = Simd::dot_acc128(a0, x, Simd::load128(weights + (i + 0) * inDims + c));
            a1 = Simd::dot_acc128(a1, x, Simd::load128(weights + (i + 1) * inDims + c));
            a2 = Simd::dot_acc128(a2, x, Simd::load128(weights + (i + 2) * inDims + c));
            a3 = Simd::dot_acc128(a3, x, Simd::load128(weights + (i + 3) * inDims + c));
        }
        Simd::store128(out + i, Simd::add32_128(Simd::hsum4(a0, a1, a2, a3), Simd::load128(biases + i)));
    }
    if constexpr (outDims % 4 != 0)
        for (; i < outDims; ++i) { // rows left over from the groups of four
            Simd::v128 a = zero;
            for (int c = 0; c < usedCols; c += 16)
                a = Simd::dot_acc128(a, Simd::load128(in + c), Simd::load128(weights + i * inDims + c));
            alignas(16) std::int32_t s[4];
            Simd::store128(s, Simd::hsum4(a, zero, zero, zero));
            out[i] = biases[i] + s[0];
        }
}

// Only the first 8 inputs can be nonzero (the rest is the zero padding of
// the clip below): each 16-byte load holds the 8 weights of two outputs.
template <int outDims, int inDims>
static void affine_narrow(const std::uint8_t* in, const std::int8_t* weights, const std::int32_t* biases,
                          std::int32_t* out) {
    static_assert(outDims % 4 == 0);
    const Simd::v128 zero = Simd::zero128();
    const Simd::v128 x = Simd::load64_dup128(in);
    for (int i = 0; i < outDims; i += 4) {
        const Simd::v128 a = Simd::dot_acc128(zero, x, Simd::load128(weights + 8 * i));
        const Simd::v128 b = Simd::dot_acc128(zero, x, Simd::load128(weights + 8 * i + 16));
        Simd::store128(out + i, Simd::add32_128(Simd::pair_sums(a, b), Simd::load128(biases + i)));
    }
}

static void clipped_relu(const std::int32_t* in, std::uint8_t* out, int n) {
    int k = 0;
    for (; k + 16 <= n; k += 16)
        Simd::clipped_relu16(in + k, out + k);
    for (; k + 8 <= n; k += 8)
        Simd::clipped_relu8(in + k, out + k);
    Scalar::clipped_relu(in + k, out + k, n - k);
}

};
using Active = Vector;
#else
using Active = Scalar;
#endif

} // namespace Velloran::Eval::NNUE::Kernels

#endif // #ifndef NNUE_KERNELS_H_INCLUDED
