#ifndef TRAIN_HALF_H_INCLUDED
#define TRAIN_HALF_H_INCLUDED

// IEEE half-precision copies of float rows: the trainer's forward pass reads
// its input-layer rows in half precision to halve the memory traffic (the
// rounding, below 1/2048 relative, is far finer than the network's integer
// steps of 1/127), while Adam and the export keep the float originals.
// Vector conversions where the target has them, the same results in plain
// code elsewhere (round to nearest even).

#include <cstdint>
#include <cstring>

#if defined(__F16C__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace Velloran::Train {

inline std::uint16_t half_from_float(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const std::uint32_t absx = x & 0x7FFFFFFFu;
    if (absx >= 0x7F800000u) return std::uint16_t(sign | 0x7C00u | (absx > 0x7F800000u ? 0x200u : 0u));
    if (absx >= 0x477FF000u) return std::uint16_t(sign | 0x7C00u);  // rounds to infinity
    if (absx < 0x38800000u) {                                       // subnormal or zero
        if (absx < 0x33000000u) return std::uint16_t(sign);
        const std::uint32_t mant = (absx & 0x007FFFFFu) | 0x00800000u;
        const int shift = 126 - int(absx >> 23);                    // 14..24
        std::uint32_t h = mant >> shift;
        const std::uint32_t rem = mant & ((1u << shift) - 1), halfway = 1u << (shift - 1);
        if (rem > halfway || (rem == halfway && (h & 1))) ++h;
        return std::uint16_t(sign | h);
    }
    std::uint32_t h = ((absx - 0x38000000u) >> 13);
    const std::uint32_t rem = absx & 0x1FFFu;
    if (rem > 0x1000u || (rem == 0x1000u && (h & 1))) ++h;
    return std::uint16_t(sign | h);
}

inline float float_from_half(std::uint16_t h) {
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    std::uint32_t exp = (h >> 10) & 0x1F, mant = h & 0x3FFu, x;
    if (exp == 0) {
        if (mant == 0) x = sign;
        else {
            int e = -1;
            do ++e, mant <<= 1;
            while (!(mant & 0x400u));
            x = sign | std::uint32_t(112 - e) << 23 | (mant & 0x3FFu) << 13;
        }
    } else if (exp == 31) x = sign | 0x7F800000u | mant << 13;
    else x = sign | (exp + 112) << 23 | mant << 13;
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

// out[i] = half(in[i]) for n a multiple of 16.
inline void to_half(const float* in, std::uint16_t* out, int n) {
#if defined(__AVX512F__)
    for (int i = 0; i < n; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm512_mask_cvtps_ph(_mm256_setzero_si256(), 0xFFFF, _mm512_loadu_ps(in + i),
                                                 _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
#elif defined(__F16C__)
    for (int i = 0; i < n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
#else
    for (int i = 0; i < n; ++i) out[i] = half_from_float(in[i]);
#endif
}

// acc[i] += float(row[i]) for n a multiple of 16.
inline void add_half(float* acc, const std::uint16_t* row, int n) {
#if defined(__AVX512F__)
    for (int i = 0; i < n; i += 16)
        _mm512_storeu_ps(acc + i, _mm512_add_ps(_mm512_loadu_ps(acc + i),
            _mm512_mask_cvtph_ps(_mm512_setzero_ps(), 0xFFFF,
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)))));
#elif defined(__F16C__)
    for (int i = 0; i < n; i += 8)
        _mm256_storeu_ps(acc + i, _mm256_add_ps(_mm256_loadu_ps(acc + i),
            _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)))));
#else
    for (int i = 0; i < n; ++i) acc[i] += float_from_half(row[i]);
#endif
}

} // namespace Velloran::Train

#endif // #ifndef TRAIN_HALF_H_INCLUDED
