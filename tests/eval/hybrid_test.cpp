// The choice between the network and the classical evaluation.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "board/position.h"
#include "eval/classical.h"
#include "eval/eval_fixture.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "nnue/evaluate_nnue.h"
#include "nnue/nnue_test_util.h"

using namespace Velloran;

namespace {

class Hybrid : public ::testing::Test {
protected:
    void SetUp() override {
        EvalTest::init_tables();
        NnueTest::load_random_network(11);
        Eval::useNNUE = true;
    }
    void TearDown() override { Eval::useNNUE = false; }

    // The value of each position under the network of the given seed.
    template <size_t N>
    static std::array<Value, N> values(std::uint64_t seed, const char* const (&fens)[N]) {
        NnueTest::load_random_network(seed);
        std::array<Value, N> v{};
        for (size_t i = 0; i < N; ++i) {
            auto p = EvalTest::make(fens[i]);
            v[i] = Eval::evaluate(p->pos, p->ctx);
        }
        NnueTest::load_random_network(11);
        return v;
    }
};

// Positions without a large piece-square imbalance, and those whose
// classical value is small, are left to the network, whatever the
// classical value (also one from a specialised ending); a large classical
// value stands.
TEST_F(Hybrid, TheNetworkAnswersUnlessTheClassicalValueIsLarge) {
    // Which evaluator answered, seen from outside: the value of a position
    // under two different networks. A network answer moves with the
    // network; a classical one stays, and is the classical value.
    const char* const fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 5 11",
        // The piece-square test picks the classical path, but the lone
        // knight is scaled to a draw: below 300, so the network answers.
        "4k3/8/8/3N4/8/8/8/4K3 w - - 0 1",
        // Likewise the specialised value 0 of two knights against the king.
        "4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1",
        // A queen up: the classical value is far above 300 and stands.
        "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    };
    const bool network[] = {true, true, true, true, true, false};
    const auto first = values(11, fens), second = values(12, fens);
    for (size_t i = 0; i < std::size(fens); ++i) {
        if (network[i]) {
            EXPECT_NE(first[i], second[i]) << fens[i] << ": the value does not follow the network";
        } else {
            auto p = EvalTest::make(fens[i]);
            const Value classical = Eval::classical_value<Eval::Trace::NO_TRACE>(p->pos, p->ctx);
            EXPECT_EQ(first[i], second[i]) << fens[i] << ": the value follows the network";
            EXPECT_EQ(first[i], classical) << fens[i];
            EXPECT_GE(std::abs(classical), 300) << fens[i];
        }
    }
}

// The fifty-move counter draws every value towards 0, more the longer no
// pawn moved and nothing was taken, and never past it: on the network path
// (a balanced middlegame) and on the classical one (the network off).
TEST_F(Hybrid, FiftyMoveCounterDampsTowardsTheDraw) {
    struct Case { const char* board; bool useNNUE; };
    for (const Case& c : {Case{"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", true},
                          Case{"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false}}) {
        Eval::useNNUE = c.useNNUE;
        Value previous = 0;
        for (int r50 : {0, 10, 30, 60, 90, 99}) {
            auto p = EvalTest::make(std::string(c.board) + " " + std::to_string(r50) + " 40");
            const Value v = Eval::evaluate(p->pos, p->ctx);
            if (r50 == 0)
                ASSERT_NE(v, 0) << c.board;
            else {
                EXPECT_LE(std::abs(v), std::abs(previous)) << c.board << " at " << r50;
                EXPECT_GT(std::abs(v), 0) << c.board << " at " << r50;
                EXPECT_EQ(v > 0, previous > 0) << c.board << " at " << r50;
            }
            previous = v;
        }
    }
}

// Pin: the network path's exact value (without optimism), as the formula
// defines it; no independent figure exists for a random network.
TEST_F(Hybrid, PinNetworkPathScaleAndDamping) {
    auto p = EvalTest::make("8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 5 11");
    const int scale = 1136 + 20 * p->pos.non_pawn_material() / 1024;
    const Value nnue = Eval::NNUE::evaluate(p->pos, true);
    EXPECT_EQ(Eval::evaluate(p->pos, p->ctx), nnue * scale / 1024 * (207 - 5) / 207);
}

TEST_F(Hybrid, TraceShowsTheNetworkSection) {
    auto p = EvalTest::make("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    std::string text = Eval::trace(p->pos, p->ctx);
    EXPECT_NE(text.find("NNUE evaluation        "), std::string::npos);
    EXPECT_NE(text.find(" (white side) [with scaled NNUE, hybrid, ...]\n"), std::string::npos);
    EXPECT_NE(text.find("\n\nClassical evaluation   "), std::string::npos);
}

} // namespace
