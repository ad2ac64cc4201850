/*
 * Checks the basic types by round trips and fixed numbers: squares and type bits packed into a
 * move, middlegame and endgame values packed into one integer, and the mapping of squares, pieces
 * and castling rights. The tests share no state and run no table initialisation, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include "board/types.h"

using namespace Velloran;

TEST(Types, MoveEncoding) {
    const Move m = make_move(SQ_E2, SQ_E4);
    EXPECT_EQ(from_sq(m), SQ_E2);
    EXPECT_EQ(to_sq(m), SQ_E4);
    EXPECT_EQ(type_of(m), MOVE_NORMAL);
    // The origin sits above the six target bits: 12 * 64 + 28 = 796 for e2e4.
    EXPECT_EQ(from_to(m), SQ_E2 * 64 + SQ_E4);
    EXPECT_TRUE(is_ok(m));

    // A knight promotion differs from a normal move only in its type bits.
    const Move n = make<MOVE_PROMOTION>(SQ_B7, SQ_B8, KNIGHT);
    // Bits 12 and 13 hold the promotion piece, and a knight is coded as 0 there. Masking with
    // 0x3FFF drops the type bits above them.
    EXPECT_EQ((n >> 12) & 3, 0);
    EXPECT_EQ(n & 0x3FFF, make_move(SQ_B7, SQ_B8));
    EXPECT_EQ(type_of(n), MOVE_PROMOTION);
    EXPECT_EQ(promotion_type(n), KNIGHT);
    EXPECT_EQ(promotion_type(make<MOVE_PROMOTION>(SQ_B7, SQ_A8, QUEEN)), QUEEN);
    EXPECT_EQ(type_of(make<MOVE_CASTLING>(SQ_E1, SQ_H1)) >> 14, 3);
    EXPECT_EQ(type_of(make<MOVE_EN_PASSANT>(SQ_E5, SQ_D6)) >> 14, 2);

    // 65 is 1 * 64 + 1, b1 to b1. Origin and target coincide, which no real move does, so is_ok
    // can reject it.
    EXPECT_EQ(int(NULL_MOVE), 65);
    EXPECT_EQ(from_sq(NULL_MOVE), SQ_B1);
    EXPECT_EQ(to_sq(NULL_MOVE), SQ_B1);
    EXPECT_FALSE(is_ok(NULL_MOVE));
    EXPECT_FALSE(is_ok(NO_MOVE));
}

TEST(Types, ScorePacking) {
    const Score s = make_score(-1, 1);
    // The endgame half is the upper one: 1 * 65536 - 1 = 65535. The negative lower half borrows
    // from the upper, so eg_value has to make up for that borrow to read 1 and not 0.
    EXPECT_EQ(int(s), 65535);
    EXPECT_EQ(mg_value(s), -1);
    EXPECT_EQ(eg_value(s), 1);

    const struct { int mg, eg; } cases[] = {{0, 0}, {-32000, 32000}, {32000, -32000}, {-5, -7}, {126, 208}};
    for (auto c : cases) {
        const Score t = make_score(c.mg, c.eg);
        EXPECT_EQ(mg_value(t), c.mg);
        EXPECT_EQ(eg_value(t), c.eg);
    }
    // Packed scores add without unpacking: -100 + 30 + 10 = -60 and 50 - 80 - 10 = -40.
    const Score sum = make_score(-100, 50) + make_score(30, -80) - make_score(-10, 10);
    EXPECT_EQ(mg_value(sum), -60);
    EXPECT_EQ(eg_value(sum), -40);
    EXPECT_EQ(mg_value(make_score(-3, 4) * 5), -15);
    EXPECT_EQ(eg_value(make_score(-3, 4) * 5), 20);
}

TEST(Types, SquaresPiecesAndValues) {
    EXPECT_EQ(relative_square(BLACK, SQ_E2), SQ_E7);
    EXPECT_EQ(relative_square(WHITE, SQ_E2), SQ_E2);
    EXPECT_EQ(relative_rank(BLACK, SQ_A2), RANK_7);
    EXPECT_EQ(make_square(FILE_H, RANK_8), SQ_H8);
    EXPECT_EQ(file_of(SQ_C6), FILE_C);
    EXPECT_EQ(rank_of(SQ_C6), RANK_6);
    EXPECT_EQ(make_piece(BLACK, QUEEN), B_QUEEN);
    EXPECT_EQ(type_of(B_KNIGHT), KNIGHT);
    EXPECT_EQ(color_of(B_KNIGHT), BLACK);
    for (Piece pc : Pieces)
        EXPECT_EQ(PieceToChar[pc], (color_of(pc) == WHITE ? "PNBRQK" : "pnbrqk")[type_of(pc) - 1]);

    EXPECT_EQ(ValueMateInMaxPly, 31754);
    EXPECT_EQ(ValueTbWinInMaxPly, 31508);
    EXPECT_EQ(mate_in(3), 31997);
    EXPECT_EQ(mated_in(3), -31997);
    EXPECT_EQ(PieceValue[MG][B_ROOK], 1276);
    EXPECT_EQ(PieceValue[EG][W_QUEEN], 2682);
    EXPECT_EQ(PieceValue[MG][W_KING], 0);
    // 5 is binary 0101 and 10 is 1010, so the two wings share no bit.
    EXPECT_EQ(CR_KING_SIDE, 5);
    EXPECT_EQ(CR_QUEEN_SIDE, 10);
    EXPECT_EQ(BLACK & CR_ANY, CR_BLACK);
}
