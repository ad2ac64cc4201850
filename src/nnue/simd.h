#ifndef NNUE_SIMD_H_INCLUDED
#define NNUE_SIMD_H_INCLUDED

// The platform layer of the network arithmetic: a handful of vector
// operations, implemented once per instruction set and chosen at build time
// from the target. The kernels in nnue_kernels.h are written against these
// operations only, so every instruction set runs the same algorithm and gives
// the same integers as the scalar reference.
//
//   accumulator lanes  vec_i16: load16, store16, add16, sub16 (wrapping);
//                      load8to16 widens signed bytes to a vec_i16
//   material lanes     vec_psqt: loadp, storep, addp, subp (wrapping, 32-bit)
//   transformer clip   clip16_to_u8: ClipLanes signed 16-bit sums -> bytes
//                      clamped to 0..127
//   byte dot products  vec_i32 dot_acc(acc, u8 x, i8 w): every 32-bit lane k
//                      of acc gains the four products of bytes 4k..4k+3;
//                      x must be 0..127 (clipped activations); dot_acc4
//                      adds four such dot products at once
//   128-bit helpers    v128 forms of the dot product, hsum4 (four horizontal
//                      sums in one vector), pair_sums (sums of neighbouring
//                      lanes), load64_dup128 and the hidden-layer clip of 16 or
//                      8 sums
//
// Selection: AVX-512 BW (with VNNI where present), else AVX2, else SSE2, else
// NEON, else WebAssembly SIMD128 (with the relaxed byte dot product when
// built with -mrelaxed-simd); TARNWICK_SIMD_NONE when none is available (the
// scalar kernels run).

#include <cstdint>

#if defined(__AVX512F__) && defined(__AVX512BW__)
#define TARNWICK_SIMD_AVX512 1
#if defined(__AVX512VNNI__) && defined(__AVX512VL__)
#define TARNWICK_SIMD_VNNI 1
#endif
#elif defined(__AVX2__)
#define TARNWICK_SIMD_AVX2 1
#elif defined(__SSE2__)
#define TARNWICK_SIMD_SSE2 1
#elif defined(__ARM_NEON)
#define TARNWICK_SIMD_NEON 1
#elif defined(__wasm_simd128__)
#define TARNWICK_SIMD_WASM 1
#if defined(__wasm_relaxed_simd__)
#define TARNWICK_SIMD_WASM_RELAXED 1
#endif
#else
#define TARNWICK_SIMD_NONE 1
#endif

#if defined(TARNWICK_SIMD_AVX512) || defined(TARNWICK_SIMD_AVX2) || defined(TARNWICK_SIMD_SSE2)
#include <immintrin.h>
#define TARNWICK_SIMD_X86 1
#elif defined(TARNWICK_SIMD_NEON)
#include <arm_neon.h>
#elif defined(TARNWICK_SIMD_WASM)
#include <wasm_simd128.h>
#endif

namespace Velloran::Eval::NNUE::Simd {

#if defined(TARNWICK_SIMD_AVX512) && defined(TARNWICK_SIMD_VNNI)
constexpr const char* Name = "AVX-512 VNNI";
#elif defined(TARNWICK_SIMD_AVX512)
constexpr const char* Name = "AVX-512";
#elif defined(TARNWICK_SIMD_AVX2)
constexpr const char* Name = "AVX2";
#elif defined(TARNWICK_SIMD_SSE2) && defined(__SSE4_1__)
constexpr const char* Name = "SSE4.1";
#elif defined(TARNWICK_SIMD_SSE2) && defined(__SSSE3__)
constexpr const char* Name = "SSSE3";
#elif defined(TARNWICK_SIMD_SSE2)
constexpr const char* Name = "SSE2";
#elif defined(TARNWICK_SIMD_NEON)
constexpr const char* Name = "NEON";
#elif defined(TARNWICK_SIMD_WASM_RELAXED)
constexpr const char* Name = "WebAssembly relaxed SIMD";
#elif defined(TARNWICK_SIMD_WASM)
constexpr const char* Name = "WebAssembly SIMD128";
#else
constexpr const char* Name = "scalar";
#endif

#if defined(TARNWICK_SIMD_X86)

// ---------------------------------------------------------------- x86 ----

#if defined(TARNWICK_SIMD_AVX512)
using vec_i16 = __m512i;
using vec_u8 = __m512i;
using vec_i32 = __m512i;
constexpr int VecBytes = 64;
inline vec_i16 load16(const std::int16_t* p) { return _mm512_loadu_si512(p); }
inline vec_i16 load8to16(const std::int8_t* p) {
    return _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
inline void store16(std::int16_t* p, vec_i16 v) { _mm512_storeu_si512(p, v); }
inline vec_i16 add16(vec_i16 a, vec_i16 b) { return _mm512_add_epi16(a, b); }
inline vec_i16 sub16(vec_i16 a, vec_i16 b) { return _mm512_sub_epi16(a, b); }
inline vec_u8 loadb(const void* p) { return _mm512_loadu_si512(p); }
inline vec_u8 broadcast64(const std::uint8_t* p) {
    std::int64_t v;
    __builtin_memcpy(&v, p, 8);
    return _mm512_set1_epi64(v);
}
inline vec_i32 zero32() { return _mm512_setzero_si512(); }
inline void store32(std::int32_t* p, vec_i32 v) { _mm512_storeu_si512(p, v); }
inline vec_i32 dot_acc(vec_i32 acc, vec_u8 x, vec_u8 w) {
#if defined(TARNWICK_SIMD_VNNI)
    return _mm512_dpbusd_epi32(acc, x, w);
#else
    __m512i t = _mm512_maddubs_epi16(x, w);
    return _mm512_add_epi32(acc, _mm512_madd_epi16(t, _mm512_set1_epi16(1)));
#endif
}
// The four products are summed in a tree before they meet acc, so that the
// chain through acc is one addition long and the compiler needs no copies.
inline vec_i32 dot_acc4(vec_i32 acc, vec_u8 x0, vec_u8 w0, vec_u8 x1, vec_u8 w1, vec_u8 x2, vec_u8 w2, vec_u8 x3,
                        vec_u8 w3) {
#if defined(TARNWICK_SIMD_VNNI)
    const __m512i zero = _mm512_setzero_si512();
    __m512i a = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(zero, x0, w0), x1, w1);
    __m512i b = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(zero, x2, w2), x3, w3);
    return _mm512_add_epi32(acc, _mm512_add_epi32(a, b));
#else
    const __m512i ones = _mm512_set1_epi16(1);
    __m512i p0 = _mm512_madd_epi16(_mm512_maddubs_epi16(x0, w0), ones);
    __m512i p1 = _mm512_madd_epi16(_mm512_maddubs_epi16(x1, w1), ones);
    __m512i p2 = _mm512_madd_epi16(_mm512_maddubs_epi16(x2, w2), ones);
    __m512i p3 = _mm512_madd_epi16(_mm512_maddubs_epi16(x3, w3), ones);
    return _mm512_add_epi32(acc, _mm512_add_epi32(_mm512_add_epi32(p0, p1), _mm512_add_epi32(p2, p3)));
#endif
}
constexpr int ClipLanes = 64;
inline void clip16_to_u8(const std::int16_t* in, std::uint8_t* out) {
    const __m512i ceiling = _mm512_set1_epi16(127);
    __m512i a = _mm512_min_epi16(_mm512_loadu_si512(in), ceiling);
    __m512i b = _mm512_min_epi16(_mm512_loadu_si512(in + 32), ceiling);
    // packus interleaves the two sources per 128-bit lane; the permutation
    // puts the 64-bit groups back into lane order.
    __m512i packed = _mm512_packus_epi16(a, b);
    _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), packed));
}
#elif defined(TARNWICK_SIMD_AVX2)
using vec_i16 = __m256i;
using vec_u8 = __m256i;
using vec_i32 = __m256i;
constexpr int VecBytes = 32;
inline vec_i16 load16(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline vec_i16 load8to16(const std::int8_t* p) {
    return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void store16(std::int16_t* p, vec_i16 v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline vec_i16 add16(vec_i16 a, vec_i16 b) { return _mm256_add_epi16(a, b); }
inline vec_i16 sub16(vec_i16 a, vec_i16 b) { return _mm256_sub_epi16(a, b); }
inline vec_u8 loadb(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline vec_u8 broadcast64(const std::uint8_t* p) {
    long long v;
    __builtin_memcpy(&v, p, 8);
    return _mm256_set1_epi64x(v);
}
inline vec_i32 zero32() { return _mm256_setzero_si256(); }
inline void store32(std::int32_t* p, vec_i32 v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline vec_i32 dot_acc(vec_i32 acc, vec_u8 x, vec_u8 w) {
    __m256i t = _mm256_maddubs_epi16(x, w);
    return _mm256_add_epi32(acc, _mm256_madd_epi16(t, _mm256_set1_epi16(1)));
}
inline vec_i32 dot_acc4(vec_i32 acc, vec_u8 x0, vec_u8 w0, vec_u8 x1, vec_u8 w1, vec_u8 x2, vec_u8 w2, vec_u8 x3,
                        vec_u8 w3) {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i p0 = _mm256_madd_epi16(_mm256_maddubs_epi16(x0, w0), ones);
    __m256i p1 = _mm256_madd_epi16(_mm256_maddubs_epi16(x1, w1), ones);
    __m256i p2 = _mm256_madd_epi16(_mm256_maddubs_epi16(x2, w2), ones);
    __m256i p3 = _mm256_madd_epi16(_mm256_maddubs_epi16(x3, w3), ones);
    return _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_add_epi32(p0, p1), _mm256_add_epi32(p2, p3)));
}
constexpr int ClipLanes = 32;
inline void clip16_to_u8(const std::int16_t* in, std::uint8_t* out) {
    const __m256i ceiling = _mm256_set1_epi16(127);
    __m256i a = _mm256_min_epi16(load16(in), ceiling);
    __m256i b = _mm256_min_epi16(load16(in + 16), ceiling);
    __m256i packed = _mm256_packus_epi16(a, b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(packed, 0xD8));
}
#else // SSE2
using vec_i16 = __m128i;
using vec_u8 = __m128i;
using vec_i32 = __m128i;
constexpr int VecBytes = 16;
inline vec_i16 load16(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// SSE4.1 widens with one instruction; before it each byte is doubled into a
// 16-bit lane, then shifted down with its sign.
inline vec_i16 load8to16(const std::int8_t* p) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
#if defined(__SSE4_1__)
    return _mm_cvtepi8_epi16(bytes);
#else
    return _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
#endif
}
inline void store16(std::int16_t* p, vec_i16 v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline vec_i16 add16(vec_i16 a, vec_i16 b) { return _mm_add_epi16(a, b); }
inline vec_i16 sub16(vec_i16 a, vec_i16 b) { return _mm_sub_epi16(a, b); }
inline vec_u8 loadb(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline vec_u8 broadcast64(const std::uint8_t* p) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline vec_i32 zero32() { return _mm_setzero_si128(); }
inline void store32(std::int32_t* p, vec_i32 v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
constexpr int ClipLanes = 16;
inline void clip16_to_u8(const std::int16_t* in, std::uint8_t* out) {
    const __m128i ceiling = _mm_set1_epi16(127);
    __m128i a = _mm_min_epi16(load16(in), ceiling);
    __m128i b = _mm_min_epi16(load16(in + 8), ceiling);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
}
#endif

// 128-bit operations, available at every x86 level.
using v128 = __m128i;
inline v128 load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store128(void* p, v128 v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline v128 zero128() { return _mm_setzero_si128(); }
inline v128 add32_128(v128 a, v128 b) { return _mm_add_epi32(a, b); }

inline v128 dot_acc128(v128 acc, v128 x, v128 w) {
#if defined(TARNWICK_SIMD_VNNI)
    return _mm_dpbusd_epi32(acc, x, w);
#elif defined(__SSSE3__)
    __m128i t = _mm_maddubs_epi16(x, w);
    return _mm_add_epi32(acc, _mm_madd_epi16(t, _mm_set1_epi16(1)));
#else
    // SSE2: widen both operands to 16 bits, multiply-add pairs, then add
    // neighbouring pair sums so that lane k holds bytes 4k..4k+3.
    const __m128i zero = _mm_setzero_si128();
    const __m128i sign = _mm_cmpgt_epi8(zero, w);
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(w, sign));
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(w, sign));
    __m128 lof = _mm_castsi128_ps(lo), hif = _mm_castsi128_ps(hi);
    __m128i even = _mm_castps_si128(_mm_shuffle_ps(lof, hif, _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i odd = _mm_castps_si128(_mm_shuffle_ps(lof, hif, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(acc, _mm_add_epi32(even, odd));
#endif
}

#if defined(TARNWICK_SIMD_SSE2)
inline vec_i32 dot_acc(vec_i32 acc, vec_u8 x, vec_u8 w) { return dot_acc128(acc, x, w); }
inline vec_i32 dot_acc4(vec_i32 acc, vec_u8 x0, vec_u8 w0, vec_u8 x1, vec_u8 w1, vec_u8 x2, vec_u8 w2, vec_u8 x3,
                        vec_u8 w3) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = _mm_add_epi32(dot_acc128(zero, x0, w0), dot_acc128(zero, x1, w1));
    __m128i b = _mm_add_epi32(dot_acc128(zero, x2, w2), dot_acc128(zero, x3, w3));
    return _mm_add_epi32(acc, _mm_add_epi32(a, b));
}
#endif

// Eight bytes repeated in both halves.
inline v128 load64_dup128(const std::uint8_t* p) {
    long long v;
    __builtin_memcpy(&v, p, 8);
    return _mm_set1_epi64x(v);
}

// Sums of neighbouring lanes: (a0 + a1, a2 + a3, b0 + b1, b2 + b3).
inline v128 pair_sums(v128 a, v128 b) {
    __m128 af = _mm_castsi128_ps(a), bf = _mm_castsi128_ps(b);
    __m128i even = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i odd = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(even, odd);
}

// Lane i of the result is the sum of the four lanes of the i-th argument.
inline v128 hsum4(v128 a, v128 b, v128 c, v128 d) {
    __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// Hidden-layer clip of 16 sums: (x >> 6) clamped to 0..127, as bytes.
inline void clipped_relu16(const std::int32_t* in, std::uint8_t* out) {
    __m128i a = _mm_srai_epi32(load128(in + 0), 6);
    __m128i b = _mm_srai_epi32(load128(in + 4), 6);
    __m128i c = _mm_srai_epi32(load128(in + 8), 6);
    __m128i d = _mm_srai_epi32(load128(in + 12), 6);
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    store128(out, _mm_min_epu8(bytes, _mm_set1_epi8(127)));
}
// The same for 8 sums.
inline void clipped_relu8(const std::int32_t* in, std::uint8_t* out) {
    __m128i words = _mm_packs_epi32(_mm_srai_epi32(load128(in + 0), 6), _mm_srai_epi32(load128(in + 4), 6));
    __m128i bytes = _mm_min_epu8(_mm_packus_epi16(words, words), _mm_set1_epi8(127));
    _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(out)), bytes);
}

// Material sums: 8 lanes of 32 bits.
#if defined(TARNWICK_SIMD_AVX512) || defined(TARNWICK_SIMD_AVX2)
using vec_psqt = __m256i;
constexpr int PsqtLanes = 8;
inline vec_psqt loadp(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void storep(std::int32_t* p, vec_psqt v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline vec_psqt addp(vec_psqt a, vec_psqt b) { return _mm256_add_epi32(a, b); }
inline vec_psqt subp(vec_psqt a, vec_psqt b) { return _mm256_sub_epi32(a, b); }
#else
using vec_psqt = __m128i;
constexpr int PsqtLanes = 4;
inline vec_psqt loadp(const std::int32_t* p) { return load128(p); }
inline void storep(std::int32_t* p, vec_psqt v) { store128(p, v); }
inline vec_psqt addp(vec_psqt a, vec_psqt b) { return _mm_add_epi32(a, b); }
inline vec_psqt subp(vec_psqt a, vec_psqt b) { return _mm_sub_epi32(a, b); }
#endif

#elif defined(TARNWICK_SIMD_NEON)

// --------------------------------------------------------------- NEON ----

using vec_i16 = int16x8_t;
using vec_u8 = uint8x16_t;
using vec_i32 = int32x4_t;
constexpr int VecBytes = 16;
inline vec_i16 load16(const std::int16_t* p) { return vld1q_s16(p); }
inline vec_i16 load8to16(const std::int8_t* p) { return vmovl_s8(vld1_s8(p)); }
inline void store16(std::int16_t* p, vec_i16 v) { vst1q_s16(p, v); }
inline vec_i16 add16(vec_i16 a, vec_i16 b) { return vaddq_s16(a, b); }
inline vec_i16 sub16(vec_i16 a, vec_i16 b) { return vsubq_s16(a, b); }
inline vec_u8 loadb(const void* p) { return vld1q_u8(static_cast<const std::uint8_t*>(p)); }
inline vec_u8 broadcast64(const std::uint8_t* p) {
    uint8x8_t half = vld1_u8(p);
    return vcombine_u8(half, half);
}
inline vec_i32 zero32() { return vdupq_n_s32(0); }
inline void store32(std::int32_t* p, vec_i32 v) { vst1q_s32(p, v); }
inline vec_i32 dot_acc(vec_i32 acc, vec_u8 x, vec_u8 w) {
    // x is at most 127, so it may be taken as signed; every product fits in
    // 16 bits, pairs are widened to 32 bits and neighbouring pairs added.
    int8x16_t xs = vreinterpretq_s8_u8(x), ws = vreinterpretq_s8_u8(w);
    int32x4_t lo = vpaddlq_s16(vmull_s8(vget_low_s8(xs), vget_low_s8(ws)));
    int32x4_t hi = vpaddlq_s16(vmull_s8(vget_high_s8(xs), vget_high_s8(ws)));
    return vaddq_s32(acc, vpaddq_s32(lo, hi));
}
inline vec_i32 dot_acc4(vec_i32 acc, vec_u8 x0, vec_u8 w0, vec_u8 x1, vec_u8 w1, vec_u8 x2, vec_u8 w2, vec_u8 x3,
                        vec_u8 w3) {
    const int32x4_t zero = vdupq_n_s32(0);
    int32x4_t a = vaddq_s32(dot_acc(zero, x0, w0), dot_acc(zero, x1, w1));
    int32x4_t b = vaddq_s32(dot_acc(zero, x2, w2), dot_acc(zero, x3, w3));
    return vaddq_s32(acc, vaddq_s32(a, b));
}
constexpr int ClipLanes = 16;
inline void clip16_to_u8(const std::int16_t* in, std::uint8_t* out) {
    const int16x8_t ceiling = vdupq_n_s16(127);
    uint8x8_t a = vqmovun_s16(vminq_s16(vld1q_s16(in), ceiling));
    uint8x8_t b = vqmovun_s16(vminq_s16(vld1q_s16(in + 8), ceiling));
    vst1q_u8(out, vcombine_u8(a, b));
}

using v128 = int32x4_t;
inline v128 load128(const void* p) { return vld1q_s32(static_cast<const std::int32_t*>(p)); }
inline void store128(void* p, v128 v) { vst1q_s32(static_cast<std::int32_t*>(p), v); }
inline v128 zero128() { return vdupq_n_s32(0); }
inline v128 add32_128(v128 a, v128 b) { return vaddq_s32(a, b); }
inline v128 dot_acc128(v128 acc, v128 x, v128 w) {
    return dot_acc(acc, vreinterpretq_u8_s32(x), vreinterpretq_u8_s32(w));
}
inline v128 hsum4(v128 a, v128 b, v128 c, v128 d) {
    return vpaddq_s32(vpaddq_s32(a, b), vpaddq_s32(c, d));
}
inline v128 load64_dup128(const std::uint8_t* p) {
    uint8x8_t half = vld1_u8(p);
    return vreinterpretq_s32_u8(vcombine_u8(half, half));
}
inline v128 pair_sums(v128 a, v128 b) { return vpaddq_s32(a, b); }
inline void clipped_relu16(const std::int32_t* in, std::uint8_t* out) {
    int16x8_t ab = vcombine_s16(vqmovn_s32(vshrq_n_s32(vld1q_s32(in + 0), 6)),
                                vqmovn_s32(vshrq_n_s32(vld1q_s32(in + 4), 6)));
    int16x8_t cd = vcombine_s16(vqmovn_s32(vshrq_n_s32(vld1q_s32(in + 8), 6)),
                                vqmovn_s32(vshrq_n_s32(vld1q_s32(in + 12), 6)));
    uint8x16_t bytes = vcombine_u8(vqmovun_s16(ab), vqmovun_s16(cd));
    vst1q_u8(out, vminq_u8(bytes, vdupq_n_u8(127)));
}
inline void clipped_relu8(const std::int32_t* in, std::uint8_t* out) {
    int16x8_t words = vcombine_s16(vqmovn_s32(vshrq_n_s32(vld1q_s32(in + 0), 6)),
                                   vqmovn_s32(vshrq_n_s32(vld1q_s32(in + 4), 6)));
    vst1_u8(out, vmin_u8(vqmovun_s16(words), vdup_n_u8(127)));
}

using vec_psqt = int32x4_t;
constexpr int PsqtLanes = 4;
inline vec_psqt loadp(const std::int32_t* p) { return vld1q_s32(p); }
inline void storep(std::int32_t* p, vec_psqt v) { vst1q_s32(p, v); }
inline vec_psqt addp(vec_psqt a, vec_psqt b) { return vaddq_s32(a, b); }
inline vec_psqt subp(vec_psqt a, vec_psqt b) { return vsubq_s32(a, b); }

#elif defined(TARNWICK_SIMD_WASM)

// ---------------------------------------------------- WebAssembly SIMD ----

// One vector type for every lane width; the operations say how they read it.
using vec_i16 = v128_t;
using vec_u8 = v128_t;
using vec_i32 = v128_t;
constexpr int VecBytes = 16;
inline vec_i16 load16(const std::int16_t* p) { return wasm_v128_load(p); }
inline vec_i16 load8to16(const std::int8_t* p) { return wasm_i16x8_load8x8(p); }
inline void store16(std::int16_t* p, vec_i16 v) { wasm_v128_store(p, v); }
inline vec_i16 add16(vec_i16 a, vec_i16 b) { return wasm_i16x8_add(a, b); }
inline vec_i16 sub16(vec_i16 a, vec_i16 b) { return wasm_i16x8_sub(a, b); }
inline vec_u8 loadb(const void* p) { return wasm_v128_load(p); }
inline vec_u8 broadcast64(const std::uint8_t* p) { return wasm_v128_load64_splat(p); }
inline vec_i32 zero32() { return wasm_i32x4_splat(0); }
inline void store32(std::int32_t* p, vec_i32 v) { wasm_v128_store(p, v); }

using v128 = v128_t;
inline v128 load128(const void* p) { return wasm_v128_load(p); }
inline void store128(void* p, v128 v) { wasm_v128_store(p, v); }
inline v128 zero128() { return wasm_i32x4_splat(0); }
inline v128 add32_128(v128 a, v128 b) { return wasm_i32x4_add(a, b); }

// Sums of neighbouring lanes: (a0 + a1, a2 + a3, b0 + b1, b2 + b3).
inline v128 pair_sums(v128 a, v128 b) {
    return wasm_i32x4_add(wasm_i32x4_shuffle(a, b, 0, 2, 4, 6), wasm_i32x4_shuffle(a, b, 1, 3, 5, 7));
}

#if defined(TARNWICK_SIMD_WASM_RELAXED)
// i32x4.relaxed_dot_i8x16_i7x16_add_s(w, x, acc): every 32-bit lane k of acc
// gains the four products of the signed bytes 4k..4k+3 of w and x. Its
// result is defined by the standard only when no byte of x has its high bit
// set (the "i7" operand); x is a clipped activation, 0..127, so every
// implementation gives the exact sums: on x86 the pairs of products are
// added in 16 bits first, and 2 * 128 * 127 < 2^15 keeps them from
// saturating. LLVM 14 has no builtin for it: it is written as f32x4 fma,
// whose early relaxed opcode nothing else in the engine uses, and
// tools/wasm-relaxed-dot puts the dot product's opcode in its place in the
// linked module. Operands keep their order: w, x, acc.
inline v128_t relaxed_dot_add(v128_t w, v128_t x, v128_t acc) {
    return (v128_t)__builtin_wasm_fma_f32x4((__f32x4)w, (__f32x4)x, (__f32x4)acc);
}
inline vec_i32 dot_acc(vec_i32 acc, vec_u8 x, vec_u8 w) { return relaxed_dot_add(w, x, acc); }
inline vec_i32 dot_acc4(vec_i32 acc, vec_u8 x0, vec_u8 w0, vec_u8 x1, vec_u8 w1, vec_u8 x2, vec_u8 w2, vec_u8 x3,
                        vec_u8 w3) {
    return relaxed_dot_add(w3, x3, relaxed_dot_add(w2, x2, relaxed_dot_add(w1, x1, relaxed_dot_add(w0, x0, acc))));
}
#else
inline vec_i32 dot_acc(vec_i32 acc, vec_u8 x, vec_u8 w) {
    // x is at most 127, so it may be taken as signed; every product fits in
    // 16 bits, pairs are widened to 32 bits and neighbouring pairs added.
    const v128_t lo = wasm_i32x4_extadd_pairwise_i16x8(wasm_i16x8_extmul_low_i8x16(x, w));
    const v128_t hi = wasm_i32x4_extadd_pairwise_i16x8(wasm_i16x8_extmul_high_i8x16(x, w));
    return wasm_i32x4_add(acc, pair_sums(lo, hi));
}
// Two products of a byte lane fit in 16 bits (2 * 127 * 128 < 2^15), so the
// four dot products share their widenings and the one regrouping of lanes.
inline v128_t product_pairs_low(v128_t x0, v128_t w0, v128_t x1, v128_t w1) {
    return wasm_i32x4_extadd_pairwise_i16x8(
        wasm_i16x8_add(wasm_i16x8_extmul_low_i8x16(x0, w0), wasm_i16x8_extmul_low_i8x16(x1, w1)));
}
inline v128_t product_pairs_high(v128_t x0, v128_t w0, v128_t x1, v128_t w1) {
    return wasm_i32x4_extadd_pairwise_i16x8(
        wasm_i16x8_add(wasm_i16x8_extmul_high_i8x16(x0, w0), wasm_i16x8_extmul_high_i8x16(x1, w1)));
}
inline vec_i32 dot_acc4(vec_i32 acc, vec_u8 x0, vec_u8 w0, vec_u8 x1, vec_u8 w1, vec_u8 x2, vec_u8 w2, vec_u8 x3,
                        vec_u8 w3) {
    const v128_t lo = wasm_i32x4_add(product_pairs_low(x0, w0, x1, w1), product_pairs_low(x2, w2, x3, w3));
    const v128_t hi = wasm_i32x4_add(product_pairs_high(x0, w0, x1, w1), product_pairs_high(x2, w2, x3, w3));
    return wasm_i32x4_add(acc, pair_sums(lo, hi));
}
#endif
inline v128 dot_acc128(v128 acc, v128 x, v128 w) { return dot_acc(acc, x, w); }

constexpr int ClipLanes = 16;
inline void clip16_to_u8(const std::int16_t* in, std::uint8_t* out) {
    // The narrowing saturates below at 0; the minimum caps at 127.
    const v128_t ceiling = wasm_i16x8_splat(127);
    const v128_t a = wasm_i16x8_min(wasm_v128_load(in), ceiling);
    const v128_t b = wasm_i16x8_min(wasm_v128_load(in + 8), ceiling);
    wasm_v128_store(out, wasm_u8x16_narrow_i16x8(a, b));
}

// Lane i of the result is the sum of the four lanes of the i-th argument.
inline v128 hsum4(v128 a, v128 b, v128 c, v128 d) { return pair_sums(pair_sums(a, b), pair_sums(c, d)); }

// Eight bytes repeated in both halves.
inline v128 load64_dup128(const std::uint8_t* p) { return wasm_v128_load64_splat(p); }

// Hidden-layer clip: (x >> 6) clamped to 0..127, as bytes. Both narrowings
// saturate, so no value wraps on its way down to a byte.
inline v128 clipped_words(const std::int32_t* in) {
    return wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(wasm_v128_load(in), 6), wasm_i32x4_shr(wasm_v128_load(in + 4), 6));
}
inline void clipped_relu16(const std::int32_t* in, std::uint8_t* out) {
    const v128_t bytes = wasm_u8x16_narrow_i16x8(clipped_words(in), clipped_words(in + 8));
    wasm_v128_store(out, wasm_u8x16_min(bytes, wasm_u8x16_splat(127)));
}
inline void clipped_relu8(const std::int32_t* in, std::uint8_t* out) {
    const v128_t words = clipped_words(in);
    const v128_t bytes = wasm_u8x16_min(wasm_u8x16_narrow_i16x8(words, words), wasm_u8x16_splat(127));
    const std::int64_t low = wasm_i64x2_extract_lane(bytes, 0);
    __builtin_memcpy(out, &low, 8);
}

using vec_psqt = v128_t;
constexpr int PsqtLanes = 4;
inline vec_psqt loadp(const std::int32_t* p) { return wasm_v128_load(p); }
inline void storep(std::int32_t* p, vec_psqt v) { wasm_v128_store(p, v); }
inline vec_psqt addp(vec_psqt a, vec_psqt b) { return wasm_i32x4_add(a, b); }
inline vec_psqt subp(vec_psqt a, vec_psqt b) { return wasm_i32x4_sub(a, b); }

#endif

} // namespace Velloran::Eval::NNUE::Simd

#endif // #ifndef NNUE_SIMD_H_INCLUDED
