#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "eval/bitbase.h"
#include "eval/eval_fixture.h"

using namespace Velloran;

namespace {

struct KPKCase {
    Square wk, wp, bk;
    Color stm;
    bool win;
    const char* why;
};

// Squares in normal form: the pawn side is white, the pawn on files a-d.
const KPKCase Cases[] = {
    {SQ_D6, SQ_D5, SQ_D8, WHITE, true, "king on the sixth rank in front of the pawn"},
    {SQ_D6, SQ_D5, SQ_D8, BLACK, true, "king on the sixth rank in front of the pawn"},
    {SQ_D5, SQ_D4, SQ_D7, WHITE, false, "defender keeps the opposition"},
    {SQ_D5, SQ_D4, SQ_D7, BLACK, true, "defender must give way"},
    {SQ_H2, SQ_A5, SQ_E5, WHITE, true, "defending king outside the square"},
    {SQ_H2, SQ_A5, SQ_E5, BLACK, false, "defending king steps into the square"},
    {SQ_B6, SQ_A5, SQ_A8, WHITE, false, "rook pawn with the defender in the corner"},
    {SQ_C5, SQ_A4, SQ_A8, BLACK, false, "rook pawn, defender reaches the corner"},
    {SQ_H1, SQ_D7, SQ_A1, WHITE, true, "pawn promotes unopposed"},
    {SQ_A1, SQ_D4, SQ_E4, BLACK, false, "defender takes the pawn"},
    {SQ_C8, SQ_C7, SQ_E7, BLACK, true, "king shields the promotion square"},
    {SQ_A1, SQ_B7, SQ_B8, WHITE, false, "blocked pawn, attacker far away"},
    {SQ_D4, SQ_D5, SQ_D7, WHITE, false, "pawn in front of its king, defender in front"},
};

TEST(KPKBitbase, KnownPositions) {
    EvalTest::init_tables();
    for (const auto& c : Cases)
        EXPECT_EQ(Bitbases::probe(c.wk, c.wp, c.bk, c.stm), c.win)
            << c.why << ": wk " << c.wk << " wp " << c.wp << " bk " << c.bk << " stm " << c.stm;
}

TEST(KPKBitbase, InvalidPositionsAreNeverWins) {
    EvalTest::init_tables();
    // Kings next to each other, or the pawn attacking the black king with
    // white to move, can never be marked as wins.
    for (Square wp = SQ_A2; wp <= SQ_H7; ++wp) {
        if (file_of(wp) > FILE_D)
            continue;
        for (Square wk = SQ_A1; wk <= SQ_H8; ++wk)
            for (Square bk = SQ_A1; bk <= SQ_H8; ++bk) {
                bool adjacent = distance(wk, bk) <= 1;
                bool overlap = wk == wp || bk == wp;
                if (adjacent || overlap) {
                    ASSERT_FALSE(Bitbases::probe(wk, wp, bk, WHITE));
                    ASSERT_FALSE(Bitbases::probe(wk, wp, bk, BLACK));
                }
                if (pawn_attacks_bb(WHITE, wp) & bk) {
                    ASSERT_FALSE(Bitbases::probe(wk, wp, bk, WHITE));
                }
            }
    }
}

TEST(KPKBitbase, SeventhRankPromotionIsAWinAtOnce) {
    EvalTest::init_tables();
    // White to move, pawn on the seventh, promotion square free and not
    // covered by the black king.
    EXPECT_TRUE(Bitbases::probe(SQ_A3, SQ_B7, SQ_H4, WHITE));
    // Black king guards the promotion square but the white king defends it.
    EXPECT_TRUE(Bitbases::probe(SQ_C7, SQ_B7, SQ_A7, WHITE));
}

// The number of won positions in the bitbase, counted over both sides to
// move. A change here means the retrograde classification changed.
TEST(KPKBitbase, TotalNumberOfWins) {
    EvalTest::init_tables();
    EXPECT_EQ(Bitbases::count_wins(), 111282u);
}

} // namespace
