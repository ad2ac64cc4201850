#include "board/bitboard.h"

#include <algorithm>
#include <cstdlib>

#include "board/xorshift.h"

namespace Velloran {

std::uint8_t SquareDistance[SQUARE_NB][SQUARE_NB];

Bitboard SquareBB[SQUARE_NB];
Bitboard LineBB[SQUARE_NB][SQUARE_NB];
Bitboard BetweenBB[SQUARE_NB][SQUARE_NB];
Bitboard PseudoAttacks[PIECE_TYPE_NB][SQUARE_NB];
Bitboard PawnAttacks[COLOR_NB][SQUARE_NB];

Magic RookMagics[SQUARE_NB];
Magic BishopMagics[SQUARE_NB];
Bitboard RookTable[RookTableSize];
Bitboard BishopTable[BishopTableSize];

namespace {

// Destination s + step if it is on the board and does not wrap around the
// a/h files (a single step never moves more than two files or ranks).
Bitboard safe_destination(Square s, int step) {
    const int to = int(s) + step;
    return (to >= 0 && to <= 63 && distance(s, Square(to)) <= 2) ? square_bb(Square(to)) : 0;
}

// Slow reference generator for sliding attacks, used only while the tables
// are built: walk each direction until the edge or the first blocker.
Bitboard sliding_attack(PieceType pt, Square sq, Bitboard occupied) {
    static const int RookDirections[4] = {NORTH, SOUTH, EAST, WEST};
    static const int BishopDirections[4] = {NORTH_EAST, SOUTH_EAST, SOUTH_WEST, NORTH_WEST};

    const int* directions = pt == ROOK ? RookDirections : BishopDirections;
    Bitboard attacks = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = directions[i];
        Square s = sq;
        while (safe_destination(s, d)) {
            s = Square(int(s) + d);
            attacks |= s;
            if (occupied & s)
                break;
        }
    }
    return attacks;
}

// Finds, for every square, a multiplier that maps each relevant blocker
// subset to a slot holding its attack set (collisions are allowed only
// between subsets with equal attacks). The per-rank seeds make the search
// deterministic and quick.
void init_magics(PieceType pt, Bitboard table[], Magic magics[]) {
    static const std::uint64_t Seeds[RANK_NB] = {728, 10316, 55013, 32803, 12281, 15100, 16645, 255};

    // The tables are static: the search runs once, on the main thread.
    static Bitboard occupancy[4096], reference[4096];
    static int epoch[4096];
    std::fill(epoch, epoch + 4096, 0);
    int cnt = 0;
    int size = 0;

    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        // Board edges are not relevant unless the slider stands on them.
        const Bitboard edges = ((Rank1BB | Rank8BB) & ~rank_bb(s)) | ((FileABB | FileHBB) & ~file_bb(s));

        Magic& m = magics[s];
        m.mask = sliding_attack(pt, s, 0) & ~edges;
        m.shift = unsigned(64 - popcount(m.mask));
        m.attacks = s == SQ_A1 ? table : magics[s - 1].attacks + size;

        // Carry-rippler enumeration of all subsets of the mask.
        Bitboard b = 0;
        size = 0;
        do {
            occupancy[size] = b;
            reference[size] = sliding_attack(pt, s, b);
            size++;
            b = (b - m.mask) & m.mask;
        } while (b);

        Xorshift64Star rng(Seeds[rank_of(s)]);

        for (int i = 0; i < size;) {
            for (m.magic = 0; popcount((m.magic * m.mask) >> 56) < 6;)
                m.magic = rng.sparse_rand<Bitboard>();

            // A slot is valid for the current candidate only if its stamp
            // equals the attempt number, so nothing is cleared between tries.
            for (++cnt, i = 0; i < size; ++i) {
                const unsigned idx = m.index(occupancy[i]);
                if (epoch[idx] < cnt) {
                    epoch[idx] = cnt;
                    m.attacks[idx] = reference[i];
                } else if (m.attacks[idx] != reference[i])
                    break;
            }
        }
    }
}

} // namespace

void Bitboards::init() {
    for (Square s = SQ_A1; s <= SQ_H8; ++s)
        SquareBB[s] = Bitboard(1) << s;

    for (Square s1 = SQ_A1; s1 <= SQ_H8; ++s1)
        for (Square s2 = SQ_A1; s2 <= SQ_H8; ++s2)
            SquareDistance[s1][s2] = std::uint8_t(std::max(distance<File>(s1, s2), distance<Rank>(s1, s2)));

    init_magics(ROOK, RookTable, RookMagics);
    init_magics(BISHOP, BishopTable, BishopMagics);

    for (Square s1 = SQ_A1; s1 <= SQ_H8; ++s1) {
        PawnAttacks[WHITE][s1] = pawn_attacks_bb<WHITE>(square_bb(s1));
        PawnAttacks[BLACK][s1] = pawn_attacks_bb<BLACK>(square_bb(s1));

        PseudoAttacks[KING][s1] = 0;
        for (int step : {-9, -8, -7, -1, 1, 7, 8, 9})
            PseudoAttacks[KING][s1] |= safe_destination(s1, step);

        PseudoAttacks[KNIGHT][s1] = 0;
        for (int step : {-17, -15, -10, -6, 6, 10, 15, 17})
            PseudoAttacks[KNIGHT][s1] |= safe_destination(s1, step);

        PseudoAttacks[QUEEN][s1] = PseudoAttacks[BISHOP][s1] = attacks_bb<BISHOP>(s1, 0);
        PseudoAttacks[QUEEN][s1] |= PseudoAttacks[ROOK][s1] = attacks_bb<ROOK>(s1, 0);

        for (PieceType pt : {BISHOP, ROOK})
            for (Square s2 = SQ_A1; s2 <= SQ_H8; ++s2) {
                if (PseudoAttacks[pt][s1] & s2) {
                    LineBB[s1][s2] = (attacks_bb(pt, s1, 0) & attacks_bb(pt, s2, 0)) | s1 | s2;
                    BetweenBB[s1][s2] = attacks_bb(pt, s1, square_bb(s2)) & attacks_bb(pt, s2, square_bb(s1));
                }
                BetweenBB[s1][s2] |= s2;
            }
    }
}

} // namespace Velloran
