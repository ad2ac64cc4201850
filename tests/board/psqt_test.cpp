#include <gtest/gtest.h>

#include "eval/psqt.h"

using namespace Velloran;

TEST(PSQT, MirroredBetweenColoursAndWings) {
    PSQT::init();
    EXPECT_EQ(PSQT::psq[B_KNIGHT][SQ_E8], -PSQT::psq[W_KNIGHT][SQ_E1]);
    EXPECT_EQ(PSQT::psq[W_ROOK][SQ_A4], PSQT::psq[W_ROOK][SQ_H4]);
    for (Piece pc : Pieces)
        for (Square s = SQ_A1; s <= SQ_H8; ++s)
            ASSERT_EQ(PSQT::psq[~pc][flip_rank(s)], -PSQT::psq[pc][s]);
    // Material plus bonus: a knight on a1 and a pawn on e4, a king on g1.
    EXPECT_EQ(PSQT::psq[W_KNIGHT][SQ_A1], make_score(781 - 175, 854 - 96));
    EXPECT_EQ(PSQT::psq[W_PAWN][SQ_E4], make_score(126 + 39, 208 - 14));
    EXPECT_EQ(PSQT::psq[W_KING][SQ_G1], make_score(327, 45));
    // Pawns are not mirrored between the wings; codes without a piece stay 0.
    EXPECT_NE(PSQT::psq[W_PAWN][SQ_A2], PSQT::psq[W_PAWN][SQ_H2]);
    for (int pc : {0, 7, 8, 15})
        EXPECT_EQ(PSQT::psq[pc][SQ_D4], SCORE_ZERO);
}
