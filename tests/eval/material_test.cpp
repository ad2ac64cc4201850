/*
 * Looks up material entries for small hand-made positions and compares them with figures worked
 * out by hand. Each test builds a position from a FEN, passes it with its context's material table
 * to the probe, and reads phase, imbalance, factors or endgame functions from the returned entry.
 * The entry belongs to the table and can be shared by positions with equal material, so
 * expectations may depend on piece counts but not on squares or side to move.
 */
#include <gtest/gtest.h>

#include "eval/eval_fixture.h"
#include "eval/material.h"

using namespace Velloran;

namespace {

struct MaterialCase {
    const char* fen;
    // The expected phase runs from 0 for the light endings to 128 for the full set of pieces.
    int phase;
    // Imbalance from White's side, after the division by 16.
    int imbalanceMg, imbalanceEg;
    // Expected factor for each colour, where 64 is normal. The two can differ: the bishop pair
    // against a knight expects 64 for White and 0 for Black.
    int factorWhite, factorBlack;
    const char* why;
};

// Imbalance of the bishop pair against a knight, by hand:
//   white: pair 1419/1455 + 2 bishops x (their knight 60/15) = 1539/1485
//   black: knight -49/-62 + (their pair 46/18) = -3/-44
//   (1542/16, 1529/16) = (96, 95).
//   knight v bishop: (-49 - 60, -62 - 15) / 16 = (-6, -4)
//   two bishops v one: (1419 - 75, 1455 - 35) / 16 = (84, 88)
//   rook and knight v rook: (-195 + 208, -225 + 205) / 16 = (0, -1)
// Phase of queen and rook each: (7628 - 3915) * 128 / 11343 = 41.
const MaterialCase Cases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 128, 0, 0, 64, 64, "start position"},
    {"1n2k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", 0, 96, 95, 64, 0, "bishop pair against a knight"},
    {"3qk2r/8/8/8/8/8/8/R2QK3 w - - 0 1", 41, 0, 0, 14, 14, "queen and rook each, no pawns"},
    {"4k3/8/8/8/8/8/8/1N2Kb2 w - - 0 1", 0, -6, -4, 0, 0, "knight against bishop"},
    {"4k3/8/8/8/8/8/8/2B1KBb1 w - - 0 1", 0, 84, 88, 4, 0, "two bishops against one"},
    {"4k2r/8/8/8/8/8/8/1N2K2R w - - 0 1", 0, 0, -1, 14, 14, "rook and knight against rook"},
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 0, 0, "bare kings"},
};

TEST(Material, PhaseImbalanceAndFactors) {
    for (const auto& c : Cases) {
        auto p = EvalTest::make(c.fen);
        Material::Entry* e = Material::probe(p->pos, p->ctx.material);
        EXPECT_EQ(e->game_phase(), c.phase) << c.why;
        EXPECT_EQ(mg_value(e->imbalance()), c.imbalanceMg) << c.why;
        EXPECT_EQ(eg_value(e->imbalance()), c.imbalanceEg) << c.why;
        EXPECT_EQ(e->factor[WHITE], c.factorWhite) << c.why;
        EXPECT_EQ(e->factor[BLACK], c.factorBlack) << c.why;
    }
}

// Swapping the colours must only change the sign. This depends on the division by 16 truncating
// towards zero: -109 / 16 gives -6 and 109 / 16 gives 6, whereas rounding down would give -7 and
// 6.
TEST(Material, ImbalanceIsAntisymmetric) {
    const char* fens[] = {"1n2k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", "r1bqk2r/pp3ppp/2n5/8/8/8/PPP2PPP/R1B1KBNR w - - 0 1",
                          "4k3/pppp4/8/8/8/8/8/2Q1K3 w - - 0 1"};
    for (const char* fen : fens) {
        auto p = EvalTest::make(fen);
        auto q = EvalTest::make(EvalTest::flipped_fen(fen));
        Score a = Material::probe(p->pos, p->ctx.material)->imbalance();
        Score b = Material::probe(q->pos, q->ctx.material)->imbalance();
        EXPECT_EQ(mg_value(a), -mg_value(b)) << fen;
        EXPECT_EQ(eg_value(a), -eg_value(b)) << fen;
    }
}

TEST(Material, ProbeHitReturnsTheSameEntry) {
    auto p = EvalTest::make("1n2k3/8/8/8/8/8/8/2B1KB2 w - - 0 1");
    auto q = EvalTest::make("4k1n1/8/8/8/8/8/8/1B2K1B1 b - - 0 1");
    // Same material, different placement: one slot, not refilled.
    Material::Entry* e = Material::probe(p->pos, p->ctx.material);
    EXPECT_EQ(Material::probe(q->pos, q->ctx.material), e);
    // The pointer alone would also match if a different key had overwritten the same slot, so the
    // key is compared after the second probe.
    EXPECT_EQ(e->key, p->pos.material_key());
}

struct SelectionCase {
    const char* fen;
    // True when a specialised function replaces the whole evaluation; the scale flags instead
    // expect a function for that colour's side.
    bool valueFunction;
    bool scaleWhite, scaleBlack;
    const char* why;
};

const SelectionCase Selections[] = {
    {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", true, false, false, "rook against lone king: generic mate evaluator"},
    {"4k3/8/8/8/8/8/P7/4K3 w - - 0 1", true, false, false, "registered pawn-against-king evaluator"},
    {"4k3/8/8/8/8/8/PP6/4K3 w - - 0 1", false, true, false, "two pawns against king: pawns scaling"},
    {"4k3/8/8/8/8/8/P7/4KB2 w - - 0 1", false, true, false, "bishop and pawn against king"},
    {"4k3/7p/8/8/8/8/P7/4K3 w - - 0 1", false, true, true, "pawn against pawn, both sides"},
    {"4k3/7r/8/8/8/8/P7/4K2R w - - 0 1", false, true, false, "registered rook-and-pawn against rook"},
    {"4k3/7r/8/8/8/8/P7/4K2R b - - 0 1", false, true, false, "registered rook-and-pawn against rook"},
    {"4k3/5pr1/8/8/8/8/8/4K2Q w - - 0 1", false, true, false, "queen against rook and pawn"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, false, false, "start position"},
};

TEST(Material, SelectsEndgameFunctions) {
    for (const auto& c : Selections) {
        auto p = EvalTest::make(c.fen);
        Material::Entry* e = Material::probe(p->pos, p->ctx.material);
        EXPECT_EQ(e->has_endgame_eval(), c.valueFunction) << c.why;
        EXPECT_EQ(e->endgameScale[WHITE] != nullptr, c.scaleWhite) << c.why;
        EXPECT_EQ(e->endgameScale[BLACK] != nullptr, c.scaleBlack) << c.why;
        if (c.valueFunction) { // a specialised evaluator leaves the factors at normal
            // The lone king's side is checked too: it must keep 64 here, although bare kings
            // expect 0 for both colours in Cases.
            EXPECT_TRUE(e->factor[WHITE] == 64 && e->factor[BLACK] == 64) << c.why;
        }
    }
}

} // namespace
