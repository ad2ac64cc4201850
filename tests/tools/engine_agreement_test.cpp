// The trainer against the engine: the same feature indices, networks written
// by the trainer load in the engine, and the engine's integer inference gives
// exactly the trainer's integer values (and so follows the float network).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <sstream>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "nnue/evaluate_nnue.h"
#include "nnue/features/half_ka_v2_hm.h"
#include "train/features.h"
#include "train/network.h"

using namespace Velloran;
namespace T = Velloran::Train;
using EngineFeatures = Velloran::Eval::NNUE::Features::HalfKAv2_hm;

namespace {

// Positions of random games from the start position, each with its history.
template <typename Visit>
void random_games(std::uint64_t seed, int games, int plies, Visit visit) {
    std::mt19937_64 rng(seed);
    for (int g = 0; g < games; ++g) {
        std::deque<StateInfo> states(1);
        Position pos;
        pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &states.back(), nullptr);
        for (int ply = 0; ply < plies; ++ply) {
            visit(pos);
            MoveList<GEN_LEGAL> moves(pos);
            if (moves.size() == 0) break;
            // Prefer captures now and then so that games reach every bucket.
            std::vector<Move> caps;
            for (const auto& m : moves)
                if (pos.capture(m)) caps.push_back(m);
            Move m = (!caps.empty() && rng() % 2) ? caps[rng() % caps.size()] : moves.begin()[rng() % moves.size()].move;
            states.emplace_back();
            pos.do_move(m, states.back());
        }
    }
}

T::FloatNetwork grid_network(std::mt19937_64& rng) {
    T::FloatNetwork net;
    auto grid = [&](int lo, int hi, float scale) {
        return float(int(rng() % std::uint64_t(hi - lo + 1)) + lo) / scale;
    };
    for (float& b : net.ftBias) b = grid(30, 90, T::FtScale);
    for (float& w : net.ftWeights) w = grid(-6, 6, T::FtScale);
    for (float& w : net.psqtWeights) w = grid(-3000, 3000, T::OutScale);
    for (T::FloatStack& s : net.stacks) {
        for (float& b : s.b1) b = grid(-40000, 4000, T::OutScale);
        for (float& w : s.w1) w = grid(-3, 3, T::WeightScale);
        for (float& b : s.b2) b = grid(0, 4000, T::OutScale);
        for (float& w : s.w2) w = grid(-40, 40, T::WeightScale);
        s.b3 = grid(-2000, 2000, T::OutScale);
        for (float& w : s.w3) w = grid(-60, 60, T::WeightScale);
    }
    return net;
}

} // namespace

TEST(TrainerAndEngine, ActiveFeaturesAreTheEngines) {
    // Active lists of whole positions, in the engine's order.
    int checked = 0;
    random_games(21, 20, 120, [&](const Position& pos) {
        T::TrainingPosition tp;
        ASSERT_TRUE(T::from_fen(pos.fen(), tp)) << pos.fen();
        T::ActiveFeatures af;
        T::active_features(tp, af);
        const Color us = pos.side_to_move();
        for (int p = 0; p < 2; ++p) {
            Eval::NNUE::IndexList list;
            EngineFeatures::append_active_indices(pos, p == 0 ? us : ~us, list);
            ASSERT_EQ(int(list.size()), af.count);
            for (int k = 0; k < af.count; ++k) ASSERT_EQ(int(list[k]), int(af.index[p][k])) << pos.fen();
        }
        ++checked;
    });
    EXPECT_GT(checked, 1000);
}

TEST(TrainerAndEngine, WrittenNetworkLoadsAndEvaluatesIdentically) {
    std::mt19937_64 rng(17);
    T::FloatNetwork f = grid_network(rng);
    T::QuantNetwork q = T::quantise(f);
    q.description = "trainer test network";
    std::stringstream file(std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(T::write_network(file, q));
    const std::string bytes = file.str();
    ASSERT_TRUE(Eval::NNUE::load_eval("trainer-test.nnue", file));
    EXPECT_EQ(Eval::NNUE::netDescription, q.description);
    // The engine writes back exactly the trainer's bytes.
    std::ostringstream back(std::ios::binary);
    ASSERT_TRUE(Eval::NNUE::write_parameters(back));
    EXPECT_TRUE(back.str() == bytes) << "engine's file differs from the trainer's";

    // Evaluated along the games, so the engine updates its accumulators
    // incrementally; every bucket is reached.
    int positions = 0, buckets[8] = {};
    double sumAbs = 0, maxAbs = 0;
    random_games(5, 30, 160, [&](const Position& pos) {
        T::TrainingPosition tp;
        ASSERT_TRUE(T::from_fen(pos.fen(), tp));
        T::ActiveFeatures af;
        T::active_features(tp, af);
        for (bool adjusted : {false, true}) {
            const int engine = Eval::NNUE::evaluate(pos, adjusted);
            ASSERT_EQ(engine, T::evaluate(q, af, adjusted)) << pos.fen() << " adjusted " << adjusted;
            const double d = std::abs(engine - T::evaluate(f, af, adjusted));
            sumAbs += d, maxAbs = std::max(maxAbs, d);
        }
        ++positions, ++buckets[af.bucket];
    });
    for (int b = 0; b < 8; ++b) EXPECT_GT(buckets[b], 0) << "bucket " << b;
    EXPECT_LT(sumAbs / (2 * positions), 5.0);
    EXPECT_LT(maxAbs, 20.0);
}
