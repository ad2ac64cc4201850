// Single terms of the classical evaluation, read from the trace table.

#include <gtest/gtest.h>

#include <cstring>

#include "eval/classical.h"
#include "eval/eval_fixture.h"

using namespace Velloran;
using namespace Velloran::Eval::Trace;

namespace {

// Terms that do not apply are not recorded, so the table starts from zero as
// in the eval command.
Score traced(const char* fen, int term, Color c) {
    auto p = EvalTest::make(fen);
    std::memset(scores, 0, sizeof(scores));
    Eval::classical_value<TRACE>(p->pos, p->ctx);
    return scores[term][c];
}

TEST(ClassicalTerms, PinnedKnightHasNoMobility) {
    // The knight shields its king from the rook: no knight move stays on the
    // pin line, so it counts no mobility at all.
    Score m = traced("4r1k1/7p/8/8/8/8/P3N3/4K3 w - - 0 1", MOBILITY, WHITE);
    EXPECT_EQ(mg_value(m), -62);
    EXPECT_EQ(eg_value(m), -79);
}

TEST(ClassicalTerms, KnightOutpost) {
    // d5 is covered by the c4 pawn and no black pawn can attack it: outpost
    // (57, 38) minus the king-protector penalty 4 x (8, 9).
    Score k = traced("4k3/8/8/3N4/2P5/8/8/4K3 w - - 0 1", KNIGHT, WHITE);
    EXPECT_EQ(mg_value(k), 57 - 32);
    EXPECT_EQ(eg_value(k), 38 - 36);
}

TEST(ClassicalTerms, TrappedRookCostsMoreWithoutCastlingRights) {
    Score with = traced("r3k3/8/8/8/8/8/6PP/6KR w K - 0 1", ROOK, WHITE);
    Score without = traced("r3k3/8/8/8/8/8/6PP/6KR w - - 0 1", ROOK, WHITE);
    EXPECT_EQ(mg_value(with) - mg_value(without), 55);
    EXPECT_EQ(eg_value(with) - eg_value(without), 13);
    // On a file without own pawns the rook is not trapped but open.
    Score open = traced("r3k3/8/8/8/8/8/6P1/6KR w - - 0 1", ROOK, WHITE);
    EXPECT_EQ(mg_value(open), 47);
    EXPECT_EQ(eg_value(open), 26);
}

TEST(ClassicalTerms, SpaceNeedsEnoughMaterial) {
    // Below 11551 of non-pawn material the space term is zero for both.
    const char* fen = "r3k2r/pppq1ppp/8/8/8/8/PPPQ1PPP/R3K2R w KQkq - 0 1";
    EXPECT_EQ(traced(fen, SPACE, WHITE), SCORE_ZERO);
    EXPECT_EQ(scores[SPACE][BLACK], SCORE_ZERO);
    Score s = traced("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", SPACE, WHITE);
    EXPECT_GT(mg_value(s), 0);
}

} // namespace
