// The trainer's network: feature indices, the integer inference rules, the
// agreement of the quantised network with its float original, and the exact
// layout of the written file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "train/features.h"
#include "train/network.h"
#include "train/synthetic.h"

using namespace Velloran::Train;

namespace {

std::uint32_t le32(const std::string& s, std::size_t off) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(s[off + i])) << (8 * i);
    return v;
}

// Colour mirror: ranks flipped, colours and side to move swapped.
TrainingPosition mirrored(const TrainingPosition& p) {
    TrainingPosition m = p;
    for (int s = 0; s < 64; ++s) m.board[s ^ 56] = p.board[s] ? std::uint8_t(p.board[s] ^ 8) : 0;
    m.sideToMove = p.sideToMove ^ 1;
    return m;
}

// A float network with random parameters on the integer grid (so that
// quantising loses nothing) in ranges that keep most units unclipped.
FloatNetwork grid_network(std::mt19937_64& rng) {
    FloatNetwork net;
    auto grid = [&](int lo, int hi, float scale) {
        return float(int(rng() % std::uint64_t(hi - lo + 1)) + lo) / scale;
    };
    for (float& b : net.ftBias) b = grid(30, 90, FtScale);
    for (float& w : net.ftWeights) w = grid(-6, 6, FtScale);
    for (float& w : net.psqtWeights) w = grid(-3000, 3000, OutScale);
    for (FloatStack& s : net.stacks) {
        for (float& b : s.b1) b = grid(-40000, 4000, OutScale);
        for (float& w : s.w1) w = grid(-3, 3, WeightScale);
        for (float& b : s.b2) b = grid(0, 4000, OutScale);
        for (float& w : s.w2) w = grid(-40, 40, WeightScale);
        s.b3 = grid(-2000, 2000, OutScale);
        for (float& w : s.w3) w = grid(-60, 60, WeightScale);
    }
    return net;
}

} // namespace

TEST(NetworkFeatures, KingBucketsAndIndices) {
    // Bucket table by oriented king square: e1 31 ... h1 28, e8 3 ... h8 0.
    const int expected[][2] = {{4, 31}, {5, 30}, {6, 29}, {7, 28}, {60, 3}, {61, 2}, {62, 1}, {63, 0}, {36, 15}};
    for (auto [sq, bucket] : expected) EXPECT_EQ(king_bucket(sq), bucket) << sq;
    for (int sq = 0; sq < 64; ++sq)
        if ((sq & 7) < 4) {
            EXPECT_EQ(king_bucket(sq), -1);
        }
    // Piece blocks: own pieces even multiples of 64, the other side's odd.
    EXPECT_EQ(piece_square_index(0, 1), 0);
    EXPECT_EQ(piece_square_index(1, 1), 64);
    EXPECT_EQ(piece_square_index(0, 13), 576);
    EXPECT_EQ(piece_square_index(1, 13), 512);
    EXPECT_EQ(piece_square_index(0, 6), 640);
    EXPECT_EQ(piece_square_index(1, 14), 640);
    EXPECT_EQ(piece_square_index(0, 7), 0);
    // Worked examples. White king e1 (no mirror): white pawn e2 = 12 + 0 +
    // 31 * 704. White king d1 mirrors files: the pawn on e2 becomes d2 = 11,
    // the king d1 becomes e1, bucket 31. Black's view with its king on g8:
    // ranks flip (g8 -> g1, bucket 29), a black knight on f6 -> f3 = 21 as
    // an own knight (128); a white queen on a1 -> a8 = 56, other side's
    // queen (576).
    EXPECT_EQ(feature_index(0, 1, 12, 4), 12 + 31 * 704);
    EXPECT_EQ(feature_index(0, 1, 12, 3), 11 + 31 * 704);
    EXPECT_EQ(feature_index(1, 10, 45, 62), 21 + 128 + 29 * 704);
    EXPECT_EQ(feature_index(1, 5, 0, 62), 56 + 576 + 29 * 704);
    EXPECT_EQ(feature_index(1, 5, 0, 57), (0 ^ 63) + 576 + 29 * 704);  // king b8 -> g1 after both flips
    // Every index is inside the feature space, and colour mirroring gives
    // the same lists with the perspectives' roles kept (side to move first).
    std::mt19937_64 rng(11);
    for (int i = 0; i < 500; ++i) {
        TrainingPosition p = random_position(rng, 2 + i % 31);
        ActiveFeatures a, b;
        active_features(p, a);
        active_features(mirrored(p), b);
        ASSERT_EQ(a.count, p.piece_count());
        ASSERT_EQ(a.bucket, (a.count - 1) / 4);
        ASSERT_EQ(a.count, b.count);
        for (int q = 0; q < 2; ++q) {
            std::vector<int> fa(a.index[q], a.index[q] + a.count), fb(b.index[q], b.index[q] + b.count);
            std::sort(fa.begin(), fa.end());
            std::sort(fb.begin(), fb.end());
            ASSERT_EQ(fa, fb);
            for (int f : fa) ASSERT_LT(f, FeatureCount);
        }
    }
}

TEST(NetworkInference, IntegerRulesOfTheOutput) {
    // The white pawn's features carry all material weight; stacks are zero.
    // (Index 1: the kings come first in square order only for e1; the two
    // kings share one block, so their features coincide across views.)
    QuantNetwork q;
    TrainingPosition p;
    ASSERT_TRUE(from_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", p));
    ActiveFeatures af;
    active_features(p, af);
    ASSERT_EQ(af.bucket, 0);
    auto set_psqt = [&](int stmSum, int otherSum) {
        std::fill(q.psqtWeights.begin(), q.psqtWeights.end(), 0);
        q.psqtWeights[std::size_t(af.index[0][1]) * PsqtBuckets + 0] = stmSum;
        q.psqtWeights[std::size_t(af.index[1][1]) * PsqtBuckets + 0] = otherSum;
    };
    // psqt = (1600 - 0) / 2 = 800 and positional 0.
    set_psqt(1600, 0);
    EXPECT_EQ(evaluate(q, af, false), 50);
    EXPECT_EQ(evaluate(q, af, true), (121 * 800 / 128) / 16);
    // With positional 160 from the output bias: 60 plain, 57 adjusted.
    q.stacks[0].b3 = 160;
    EXPECT_EQ(evaluate(q, af, false), 60);
    EXPECT_EQ(evaluate(q, af, true), 57);
    // Rounds toward zero: psqt + positional = -31 gives -1.
    q.stacks[0].b3 = 0;
    set_psqt(0, 62);
    EXPECT_EQ(evaluate(q, af, false), -1);
    // Hidden units clip: 8191 >> 6 = 127 (ceiling), -1 >> 6 = -1 -> 0.
    set_psqt(0, 0);
    q.stacks[0].b1[0] = 8191;
    q.stacks[0].b1[1] = -1;
    q.stacks[0].w2[0 * L2In + 0] = 1;   // second layer unit 0 reads unit 0
    q.stacks[0].w2[1 * L2In + 1] = 64;  // unit 1 reads unit 1 (clipped to 0)
    q.stacks[0].w3[0] = 1;
    q.stacks[0].w3[1] = 100;
    // h2[0] = 127 -> 127 >> 6 = 1; h2[1] = 0.
    EXPECT_EQ(evaluate(q, af, false), (1 * 1) / 16);
    q.stacks[0].b3 = 16 * 10 - 1;
    EXPECT_EQ(evaluate(q, af, false), 10);
    // Accumulators clip to 0..127 and wrap in 16 bits: bias 32767 plus a
    // weight of 2 wraps to -32767 and the lane reads 0.
    QuantNetwork w;
    w.ftBias[0] = 32767;
    w.ftBias[1] = 100;
    w.ftWeights[std::size_t(af.index[0][0]) * Lanes + 0] = 2;
    w.stacks[0].w1[0 * L1In + 0] = 64;   // unit 0 sees lane 0 of the side to move
    w.stacks[0].w1[1 * L1In + 1] = 64;   // unit 1 sees lane 1
    w.stacks[0].w2[0 * L2In + 0] = 64;
    w.stacks[0].w2[1 * L2In + 1] = 64;
    w.stacks[0].w3[0] = 16;
    w.stacks[0].w3[1] = 1;
    // Lane 0: 0 -> unit 0: 0. Lane 1: 100 -> h1 = 6400 -> 100 -> h2 = 6400 -> 100.
    EXPECT_EQ(evaluate(w, af, false), (16 * 0 + 1 * 100) / 16);
}

TEST(NetworkQuantisation, QuantisedFollowsFloatOnRandomNetwork) {
    std::mt19937_64 rng(5);
    FloatNetwork f = grid_network(rng);
    QuantNetwork q = quantise(f);
    double sumAbs = 0, maxAbs = 0, sumEval = 0, sum = 0;
    int active = 0;
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        TrainingPosition p = random_position(rng, 2 + i % 31);
        ActiveFeatures af;
        active_features(p, af);
        for (bool adjusted : {false, true}) {
            double fv = evaluate(f, af, adjusted);
            int qv = evaluate(q, af, adjusted);
            sum += qv - fv;
            sumAbs += std::abs(qv - fv), maxAbs = std::max(maxAbs, std::abs(qv - fv));
            sumEval += std::abs(fv);
        }
        // The positional part must matter, or the test checks material only.
        active += evaluate(q, af, false) != evaluate(q, af, true);
    }
    EXPECT_GT(sumEval / (2 * n), 50.0);
    EXPECT_GT(active, n / 2);
    // Parameters are on the grid, so only the rounding of the hidden units to
    // steps of 1/127 (about 4 value units each through the output weights)
    // and the final truncation separate the two; a wrong scale anywhere
    // gives errors in the hundreds. The rounding is unbiased (measured: mean
    // |error| 3.6, mean error +0.04, max 10.4).
    EXPECT_LT(sumAbs / (2 * n), 5.0);
    EXPECT_LT(std::abs(sum / (2 * n)), 1.5);
    EXPECT_LT(maxAbs, 20.0);
}

TEST(NetworkQuantisation, BiasCorrectionRemovesTheRoundingOffset) {
    // First-layer weights off the integer grid: their rounding errors, summed
    // over inputs that are never negative, shift every hidden unit.
    std::mt19937_64 rng(6);
    FloatNetwork f = grid_network(rng);
    std::uniform_real_distribution<float> off(-0.5f / WeightScale, 0.5f / WeightScale);
    for (FloatStack& s : f.stacks)
        for (float& w : s.w1) w += off(rng);
    std::vector<PackedPosition> calibration, held;
    for (int i = 0; i < 400; ++i) calibration.push_back(pack(random_position(rng, 2 + i % 31)));
    for (int i = 0; i < 400; ++i) held.push_back(pack(random_position(rng, 2 + i % 31)));
    auto errors = [&](const QuantNetwork& q) {
        double sum = 0, sumAbs = 0;
        for (const PackedPosition& r : held) {
            TrainingPosition p;
            EXPECT_TRUE(unpack(r, p));
            ActiveFeatures af;
            active_features(p, af);
            const double d = evaluate(q, af, true) - evaluate(f, af, true);
            sum += d, sumAbs += std::abs(d);
        }
        return std::pair<double, double>(sum / double(held.size()), sumAbs / double(held.size()));
    };
    QuantNetwork q = quantise(f);
    const auto [meanBefore, absBefore] = errors(q);
    EXPECT_EQ(correct_biases(f, q, calibration), calibration.size());
    const auto [meanAfter, absAfter] = errors(q);
    // Measured on the held-out positions: mean error -22.3 -> +1.2, mean
    // |error| 40.3 -> 7.3.
    EXPECT_GT(absBefore, 10.0) << "the offsets this test is about";
    EXPECT_LT(std::abs(meanAfter), 3.0) << meanBefore << " -> " << meanAfter;
    EXPECT_LT(absAfter, 0.6 * absBefore) << absBefore << " -> " << absAfter;
}

TEST(NetworkQuantisation, RoundsAndSaturates) {
    FloatNetwork f;
    f.ftWeights[0] = 1.0f;         // 127
    f.ftWeights[1] = -0.5f / 127;  // rounds half away from zero: -1
    f.ftWeights[2] = 300.0f;       // saturates at 32767
    f.psqtWeights[0] = 0.25f;      // 2032
    f.stacks[0].w1[0] = 5.0f;      // 127
    f.stacks[0].w1[1] = -5.0f;     // -128
    f.stacks[0].w1[2] = 0.5f;      // 32
    f.stacks[0].w2[1 * L1Out + 3] = 1.0f;  // row 1, input 3 -> file column 3
    f.stacks[0].b3 = 1.0f;         // 8128
    f.ftWeights[3] = FtLimit;      // the trainer's largest weight
    f.ftBias[0] = -FtLimit;
    QuantNetwork q = quantise(f);
    // A bias and 32 rows at the trainer's limit still fit 16 bits.
    EXPECT_LE(33 * int(q.ftWeights[3]), 32767);
    EXPECT_GE(33 * int(q.ftBias[0]), -32767);
    EXPECT_EQ(q.ftWeights[0], 127);
    EXPECT_EQ(q.ftWeights[1], -1);
    EXPECT_EQ(q.ftWeights[2], 32767);
    EXPECT_EQ(q.psqtWeights[0], 2032);
    EXPECT_EQ(q.stacks[0].w1[0], 127);
    EXPECT_EQ(q.stacks[0].w1[1], -128);
    EXPECT_EQ(q.stacks[0].w1[2], 32);
    EXPECT_EQ(q.stacks[0].w2[1 * L2In + 3], 64);
    for (int j = L1Out; j < L2In; ++j) EXPECT_EQ(q.stacks[0].w2[1 * L2In + j], 0);
    EXPECT_EQ(q.stacks[0].b3, 8128);
}

// Training can start from a network file: scaled back to floats and
// quantised again, the shipped network comes back unchanged, parameter by
// parameter.
TEST(NetworkQuantisation, DequantisedShippedNetworkQuantisesBackExactly) {
    const std::string path = TARNWICK_NETWORK;
    QuantNetwork q;
    std::string error;
    if (path.empty() || !load_network(path, q, &error)) GTEST_SKIP() << "no network file: " << error;
    QuantNetwork back = quantise(dequantise(q));
    EXPECT_EQ(back.ftBias, q.ftBias);
    EXPECT_EQ(back.ftWeights, q.ftWeights);
    EXPECT_EQ(back.psqtWeights, q.psqtWeights);
    for (int b = 0; b < StackCount; ++b) {
        const QuantStack &x = back.stacks[b], &y = q.stacks[b];
        EXPECT_EQ(std::memcmp(x.b1, y.b1, sizeof x.b1), 0) << "bucket " << b;
        EXPECT_EQ(std::memcmp(x.w1, y.w1, sizeof x.w1), 0) << "bucket " << b;
        EXPECT_EQ(std::memcmp(x.b2, y.b2, sizeof x.b2), 0) << "bucket " << b;
        EXPECT_EQ(std::memcmp(x.w2, y.w2, sizeof x.w2), 0) << "bucket " << b;
        EXPECT_EQ(x.b3, y.b3) << "bucket " << b;
        EXPECT_EQ(std::memcmp(x.w3, y.w3, sizeof x.w3), 0) << "bucket " << b;
    }
}

TEST(NetworkFile, ExactLayoutAndStrictReading) {
    std::mt19937_64 rng(9);
    QuantNetwork q = quantise(grid_network(rng));
    q.description = "test net";
    q.stacks[3].b3 = -123456;
    q.stacks[7].w3[31] = -7;
    q.ftBias[1023] = -2;
    std::ostringstream os(std::ios::binary);
    ASSERT_TRUE(write_network(os, q));
    const std::string file = os.str();
    const std::size_t N = q.description.size(), D = 12 + N;
    ASSERT_EQ(file.size(), FileBytesWithoutDescription + N);
    EXPECT_EQ(le32(file, 0), 0x7AF32F20u);
    EXPECT_EQ(le32(file, 4), 0x1C102EECu);
    EXPECT_EQ(le32(file, 8), N);
    EXPECT_EQ(file.substr(12, N), "test net");
    EXPECT_EQ(le32(file, D), 0x7F2344B8u);
    EXPECT_EQ(std::int16_t(le32(file, D + 4 + 2 * 1023)), -2);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(le32(file, D + 46860292 + k * StackBytes), 0x63336A54u) << k;
    const std::size_t s3 = D + 46860292 + 3 * StackBytes, s7 = D + 46860292 + 7 * StackBytes;
    EXPECT_EQ(std::int32_t(le32(file, s3 + 17572)), -123456);
    EXPECT_EQ(std::int8_t(file[s7 + 17576 + 31]), -7);
    // First-layer weights row-major: output 1, input 5 at 36 + 2048 + 5.
    EXPECT_EQ(std::int8_t(file[s3 + 36 + 2048 + 5]), q.stacks[3].w1[1 * L1In + 5]);

    QuantNetwork back;
    std::string error;
    {
        std::istringstream is(file, std::ios::binary);
        ASSERT_TRUE(read_network(is, back, &error)) << error;
    }
    EXPECT_EQ(back.description, q.description);
    EXPECT_EQ(back.ftWeights, q.ftWeights);
    EXPECT_EQ(back.psqtWeights, q.psqtWeights);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(std::memcmp(&back.stacks[k], &q.stacks[k], sizeof(QuantStack)), 0);

    struct Case { const char* what; std::string data; };
    std::string badStack = file;
    badStack[D + 46860292 + 5 * StackBytes] ^= 1;
    std::string badVersion = file;
    badVersion[0] ^= 1;
    const Case cases[] = {
        {"one byte short", file.substr(0, file.size() - 1)},
        {"one byte long", file + '\0'},
        {"bad version", badVersion},
        {"bad stack hash", badStack},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        std::istringstream is(c.data, std::ios::binary);
        EXPECT_FALSE(read_network(is, back)) << c.what;
    }
}
