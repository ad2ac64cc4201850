/*
 * Compares the precomputed board tables and bit helpers with squares listed by hand and, for the
 * sliding pieces, with a slow ray walk. The tables must be filled by Bitboards::init() before any
 * of these tests runs. bb() builds the expected sets, and slow_attacks() shares no table with the
 * look-ups it checks.
 */
#include <gtest/gtest.h>

#include "board/bitboard.h"

using namespace Velloran;

namespace {

Bitboard bb(std::initializer_list<Square> squares) {
    Bitboard b = 0;
    for (Square s : squares)
        b |= s;
    return b;
}

// Straightforward ray walk to compare the magic look-ups against.
Bitboard slow_attacks(PieceType pt, Square s, Bitboard occ) {
    // Each pair is a file step and a rank step.
    const int rookDirs[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    const int bishopDirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    Bitboard result = 0;
    for (int i = 0; i < 4; ++i) {
        // Any type but ROOK is walked as a bishop, so a queen has to be put together from two
        // calls.
        const int df = pt == ROOK ? rookDirs[i][0] : bishopDirs[i][0];
        const int dr = pt == ROOK ? rookDirs[i][1] : bishopDirs[i][1];
        int f = file_of(s) + df, r = rank_of(s) + dr;
        while (f >= 0 && f < 8 && r >= 0 && r < 8) {
            const Square t = make_square(File(f), Rank(r));
            // The square is added before the blocker test, so the first occupied square counts as
            // attacked: a rook on a1 with a piece on a4 reaches a2, a3 and a4.
            result |= t;
            if (occ & t)
                break;
            f += df, r += dr;
        }
    }
    return result;
}

} // namespace

TEST(Bitboards, LinesAndBetween) {
    // The set leaves out the first square and includes the second; squares not on a common line
    // give just the second.
    EXPECT_EQ(BetweenBB[SQ_A1][SQ_H8], bb({SQ_B2, SQ_C3, SQ_D4, SQ_E5, SQ_F6, SQ_G7, SQ_H8}));
    EXPECT_EQ(BetweenBB[SQ_A1][SQ_B3], bb({SQ_B3}));
    EXPECT_EQ(BetweenBB[SQ_E4][SQ_E4], bb({SQ_E4}));
    EXPECT_EQ(BetweenBB[SQ_E1][SQ_E4], bb({SQ_E2, SQ_E3, SQ_E4}));
    EXPECT_EQ(LineBB[SQ_A1][SQ_C3], bb({SQ_A1, SQ_B2, SQ_C3, SQ_D4, SQ_E5, SQ_F6, SQ_G7, SQ_H8}));
    EXPECT_EQ(LineBB[SQ_A1][SQ_B3], 0u);
    EXPECT_EQ(LineBB[SQ_D4][SQ_D4], 0u);
    EXPECT_EQ(LineBB[SQ_B1][SQ_G1], Rank1BB);
    EXPECT_TRUE(aligned(SQ_A1, SQ_C3, SQ_H8));
    EXPECT_FALSE(aligned(SQ_A1, SQ_C3, SQ_H7));
}

TEST(Bitboards, LeaperAttacksDoNotWrap) {
    EXPECT_EQ(PseudoAttacks[KNIGHT][SQ_A1], bb({SQ_B3, SQ_C2}));
    EXPECT_EQ(popcount(PseudoAttacks[KNIGHT][SQ_D4]), 8);
    EXPECT_FALSE(PseudoAttacks[KING][SQ_H4] & (SQ_A5 | SQ_A3));
    EXPECT_EQ(PseudoAttacks[KING][SQ_H4], bb({SQ_G3, SQ_H3, SQ_G4, SQ_G5, SQ_H5}));
    EXPECT_EQ(PawnAttacks[WHITE][SQ_A2], bb({SQ_B3}));
    EXPECT_EQ(PawnAttacks[WHITE][SQ_H2], bb({SQ_G3}));
    EXPECT_EQ(PawnAttacks[BLACK][SQ_E5], bb({SQ_D4, SQ_F4}));
    EXPECT_EQ(PawnAttacks[WHITE][SQ_E8], 0u);
    // Pawn attacks depend on colour and are found in PawnAttacks, so this row stays empty.
    EXPECT_EQ(PseudoAttacks[PAWN][SQ_E4], 0u);
    EXPECT_EQ(SquareDistance[SQ_A1][SQ_H8], 7);
    // The distance is the larger of the file and rank differences: 1 and 2 give 2.
    EXPECT_EQ(SquareDistance[SQ_B2][SQ_C4], 2);
}

TEST(Bitboards, MagicTablesMatchRayWalk) {
    EXPECT_EQ(attacks_bb<ROOK>(SQ_A1, bb({SQ_A4, SQ_D1})), bb({SQ_A2, SQ_A3, SQ_A4, SQ_B1, SQ_C1, SQ_D1}));
    // The last square of a ray is not in the mask, since a piece there cannot shorten the ray: a2
    // to a7 and b1 to g1 make 12.
    EXPECT_EQ(popcount(RookMagics[SQ_A1].mask), 12);
    EXPECT_EQ(popcount(RookMagics[SQ_D4].mask), 10);
    EXPECT_EQ(popcount(BishopMagics[SQ_D4].mask), 9);

    // The slices are laid out back to back and fill the tables exactly.
    EXPECT_EQ(RookMagics[SQ_H8].attacks + (1 << popcount(RookMagics[SQ_H8].mask)), RookTable + RookTableSize);
    EXPECT_EQ(BishopMagics[SQ_H8].attacks + (1 << popcount(BishopMagics[SQ_H8].mask)),
              BishopTable + BishopTableSize);

    // Random occupancies on every square, both sliders.
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (int n = 0; n < 200; ++n)
        for (Square s = SQ_A1; s <= SQ_H8; ++s) {
            // The fixed, non-zero seed makes a failure repeatable. Combining x with its shifted
            // copy below thins the pieces out, so that rays of different lengths occur.
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            const Bitboard occ = x & (x >> 11);
            ASSERT_EQ(attacks_bb<ROOK>(s, occ), slow_attacks(ROOK, s, occ));
            ASSERT_EQ(attacks_bb<BISHOP>(s, occ), slow_attacks(BISHOP, s, occ));
            ASSERT_EQ(attacks_bb<QUEEN>(s, occ), slow_attacks(ROOK, s, occ) | slow_attacks(BISHOP, s, occ));
        }
}

TEST(Bitboards, ShiftsAndBitHelpers) {
    EXPECT_EQ(shift<EAST>(FileHBB), 0u);
    EXPECT_EQ(shift<WEST>(FileABB), 0u);
    EXPECT_EQ(shift<NORTH_EAST>(square_bb(SQ_H4)), 0u);
    EXPECT_EQ(shift<SOUTH_WEST>(square_bb(SQ_B2)), square_bb(SQ_A1));
    EXPECT_EQ(pawn_attacks_bb<WHITE>(bb({SQ_A2, SQ_H2})), bb({SQ_B3, SQ_G3}));
    EXPECT_EQ(pawn_attacks_bb<BLACK>(bb({SQ_A7, SQ_H7})), bb({SQ_B6, SQ_G6}));

    Bitboard b = bb({SQ_C3, SQ_F7, SQ_H8});
    EXPECT_TRUE(more_than_one(b));
    EXPECT_EQ(lsb(b), SQ_C3);
    EXPECT_EQ(msb(b), SQ_H8);
    // pop_lsb() removes the square it returns, so these checks depend on their order; only h8 is
    // left at the end.
    EXPECT_EQ(pop_lsb(b), SQ_C3);
    EXPECT_EQ(pop_lsb(b), SQ_F7);
    EXPECT_FALSE(more_than_one(b));
    EXPECT_EQ(popcount(b), 1);
}
