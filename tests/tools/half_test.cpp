// Half-precision rows of the trainer: the plain conversions are exact IEEE
// round-to-nearest-even, and the vector paths give the same numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "train/half.h"

using namespace Velloran::Train;

TEST(HalfPrecision, ConversionsAreExact) {
    // Every half that is not a NaN survives the trip through float.
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const float f = float_from_half(std::uint16_t(h));
        if (std::isnan(f)) {
            EXPECT_EQ(h & 0x7C00u, 0x7C00u);
            continue;
        }
        ASSERT_EQ(half_from_float(f), h) << std::hex << h;
    }
    struct Case { float in; std::uint16_t out; };
    const Case cases[] = {
        {0.0f, 0x0000}, {-0.0f, 0x8000}, {1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF}, {65520.0f, 0x7C00}, {1e9f, 0x7C00}, {-1e9f, 0xFC00},
        {std::numeric_limits<float>::infinity(), 0x7C00}, {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -25), 0x0000},       // halfway: to even
        {std::ldexp(1.5f, -25), 0x0001}, {std::ldexp(3.0f, -25), 0x0002},       // 1.5 steps -> 2
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},                                 // halfway: to even
        {1.0f + std::ldexp(3.0f, -11), 0x3C02},                                 // halfway: to even (up)
        {0.1f, 0x2E66}, {-0.05f, 0xAA66},
    };
    for (const Case& c : cases) EXPECT_EQ(half_from_float(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(float_from_half(half_from_float(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(HalfPrecision, RowOperationsMatchPlainCode) {
    std::mt19937_64 rng(2);
    std::vector<float> in(1024), acc(1024), expected(1024);
    std::vector<std::uint16_t> half(1024);
    for (int trial = 0; trial < 20; ++trial) {
        for (int i = 0; i < 1024; ++i) {
            std::uint32_t bits = std::uint32_t(rng());
            float f;
            std::memcpy(&f, &bits, 4);
            // Mostly weights of training size, some of every magnitude.
            in[i] = (i % 4) && std::isfinite(f) ? f : std::ldexp(float(int(rng() % 2001) - 1000), -int(rng() % 30));
            acc[i] = expected[i] = float(int(rng() % 100)) / 7.0f;
        }
        to_half(in.data(), half.data(), 1024);
        for (int i = 0; i < 1024; ++i) {
            if (std::isnan(in[i])) continue;
            ASSERT_EQ(half[i], half_from_float(in[i])) << in[i];
            expected[i] += float_from_half(half[i]);
        }
        add_half(acc.data(), half.data(), 1024);
        for (int i = 0; i < 1024; ++i) {
            if (!std::isnan(in[i]) && !std::isnan(expected[i])) {
                ASSERT_EQ(acc[i], expected[i]) << i;
            }
        }
    }
}
