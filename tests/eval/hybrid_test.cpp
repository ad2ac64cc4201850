// The choice between the network and the classical evaluation.

#include <gtest/gtest.h>

#include <cstdlib>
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

    // The network path without optimism: nnue * scale / 1024, then damping.
    static Value network_path(const Position& pos) {
        int scale = 1136 + 20 * pos.non_pawn_material() / 1024;
        Value v = Eval::NNUE::evaluate(pos, true) * scale / 1024;
        return v * (207 - pos.rule50_count()) / 207;
    }
};

TEST_F(Hybrid, BalancedPositionsGoToTheNetwork) {
    const char* fens[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 5 11"};
    for (const char* fen : fens) {
        auto p = EvalTest::make(fen);
        int npm = p->pos.non_pawn_material();
        int r50 = p->pos.rule50_count();
        ASSERT_LE(std::abs(eg_value(p->pos.psq_sum())) * 5, (850 + npm / 64) * (5 + r50)) << fen;
        EXPECT_EQ(Eval::evaluate(p->pos, p->ctx), network_path(p->pos)) << fen;
    }
}

TEST_F(Hybrid, LargeImbalanceKeepsALargeClassicalValue) {
    // White is a queen up: the piece-square test picks the classical path and
    // its value is far above 300.
    auto p = EvalTest::make("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    Value classical = Eval::classical_value<Eval::Trace::NO_TRACE>(p->pos, p->ctx);
    ASSERT_GE(std::abs(classical), 300);
    EXPECT_EQ(Eval::evaluate(p->pos, p->ctx), classical);
}

TEST_F(Hybrid, SmallClassicalValueIsLeftToTheNetwork) {
    // A lone knight: the piece-square test picks the classical path, but
    // the ending is scaled to a draw and the classical value stays below 300.
    auto p = EvalTest::make("4k3/8/8/3N4/8/8/8/4K3 w - - 0 1");
    int npm = p->pos.non_pawn_material();
    ASSERT_GT(std::abs(eg_value(p->pos.psq_sum())) * 5, (850 + npm / 64) * 5);
    Value classical = Eval::classical_value<Eval::Trace::NO_TRACE>(p->pos, p->ctx);
    ASSERT_LT(std::abs(classical), 300);
    EXPECT_EQ(Eval::evaluate(p->pos, p->ctx), network_path(p->pos));
}

TEST_F(Hybrid, EndgameValuesAreAlsoLeftToTheNetworkWhenSmall) {
    // Two knights against a lone king: the piece-square test picks the
    // classical path, the specialised value is 0, and the network answers.
    auto p = EvalTest::make("4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1");
    int npm = p->pos.non_pawn_material();
    ASSERT_GT(std::abs(eg_value(p->pos.psq_sum())) * 5, (850 + npm / 64) * 5);
    ASSERT_TRUE(Material::probe(p->pos, p->ctx.material)->has_endgame_eval());
    EXPECT_EQ(Eval::evaluate(p->pos, p->ctx), network_path(p->pos));
}

TEST_F(Hybrid, TraceShowsTheNetworkSection) {
    auto p = EvalTest::make("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    std::string text = Eval::trace(p->pos, p->ctx);
    EXPECT_NE(text.find("NNUE evaluation        "), std::string::npos);
    EXPECT_NE(text.find(" (white side) [with scaled NNUE, hybrid, ...]\n"), std::string::npos);
    EXPECT_NE(text.find("\n\nClassical evaluation   "), std::string::npos);
}

} // namespace
