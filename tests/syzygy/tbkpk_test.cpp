// The KPK bitbase of the classical evaluation against the KPvK table, on
// every legal position with the pawn on files a-d.

#include <gtest/gtest.h>

#include <string>

#include "eval/bitbase.h"
#include "syzygy/tb_support.h"
#include "shared/placement_fen.h"

using namespace Velloran;
namespace TB = Velloran::Tablebases;

namespace {

// Castling and en passant are "-" and the counters are 0 and 1, since the test compares this text
// with what the position prints back.
std::string fen_of(Square wk, Square wp, Square bk, Color stm) {
    char board[64] = {};
    board[wk] = 'K', board[wp] = 'P', board[bk] = 'k';
    std::string fen = Shared::placement_fen(board);
    return fen + (stm == WHITE ? " w - - 0 1" : " b - - 0 1");
}

} // namespace

TEST(TablebaseKPK, BitbaseAgreesWithTheTable) {
    TBTest::init_board_tables();
    REQUIRE_TABLES();
    Bitbases::init();
    // Capturing keeps the line TB::init prints about the tables it found out of the test's output.
    testing::internal::CaptureStdout();
    TB::init(dir);
    testing::internal::GetCapturedStdout();

    int compared = 0, wins = 0, mismatches = 0;
    std::string first;
    for (Square wp = SQ_A2; wp <= SQ_H7; ++wp) {
        if (file_of(wp) > FILE_D)
            continue;
        for (Square wk = SQ_A1; wk <= SQ_H8; ++wk)
            for (Square bk = SQ_A1; bk <= SQ_H8; ++bk)
                for (Color stm : {WHITE, BLACK}) {
                    // A distance of 1 or less means touching kings, which neither side could have
                    // reached legally.
                    if (wk == wp || bk == wp || wk == bk || distance(wk, bk) <= 1)
                        continue;
                    if (stm == WHITE && (pawn_attacks_bb(WHITE, wp) & bk))
                        continue; // black in check with white to move
                    const std::string f = fen_of(wk, wp, bk, stm);
                    StateInfo st;
                    Position p2;
                    p2.set(f, false, &st, nullptr);

                    TB::ProbeState s;
                    const TB::WDLScore wdl = TB::probe_win_draw_loss(p2, &s);
                    ASSERT_NE(s, TB::Failed) << f;
                    // The probe must hand the position back as it was set up.
                    ASSERT_EQ(p2.fen(), f);
                    // The table scores for the side to move, the bitbase for White: a loss with
                    // Black to move is a White win.
                    const bool whiteWins = stm == WHITE ? wdl > TB::Draw : wdl < TB::Draw;
                    const bool bitbase = Bitbases::probe(wk, wp, bk, stm);
                    ++compared;
                    wins += whiteWins;
                    // The count rises only on a disagreement, and the old value 0 lets just the
                    // first one be kept.
                    if (whiteWins != bitbase && !mismatches++)
                        first = f;
                }
    }
    EXPECT_EQ(mismatches, 0) << "first: " << first;
    // 24 pawn squares * 64 * 64 * 2 sides give 196608 combinations before the skips; the floor
    // catches filters that drop too many.
    EXPECT_GT(compared, 150000);
    std::printf("KPK: %d positions compared, %d wins, %d mismatches\n", compared, wins, mismatches);
}
