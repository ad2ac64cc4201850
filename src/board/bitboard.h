#ifndef BOARD_BITBOARD_H_INCLUDED
#define BOARD_BITBOARD_H_INCLUDED

// Bitboards (bit i = square i) and the attack tables filled once by
// Bitboards::init(): square bits, distances, pawn and empty-board attacks,
// lines and between-sets, and the magic tables for sliding attacks.

#include <cstdint>

#include "board/types.h"

namespace Velloran {

namespace Bitboards {
void init();
} // namespace Bitboards

constexpr Bitboard AllSquares = ~Bitboard(0);
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;

constexpr Bitboard FileABB = 0x0101010101010101ULL;
constexpr Bitboard FileBBB = FileABB << 1;
constexpr Bitboard FileCBB = FileABB << 2;
constexpr Bitboard FileDBB = FileABB << 3;
constexpr Bitboard FileEBB = FileABB << 4;
constexpr Bitboard FileFBB = FileABB << 5;
constexpr Bitboard FileGBB = FileABB << 6;
constexpr Bitboard FileHBB = FileABB << 7;

constexpr Bitboard Rank1BB = 0xFF;
constexpr Bitboard Rank2BB = Rank1BB << (8 * 1);
constexpr Bitboard Rank3BB = Rank1BB << (8 * 2);
constexpr Bitboard Rank4BB = Rank1BB << (8 * 3);
constexpr Bitboard Rank5BB = Rank1BB << (8 * 4);
constexpr Bitboard Rank6BB = Rank1BB << (8 * 5);
constexpr Bitboard Rank7BB = Rank1BB << (8 * 6);
constexpr Bitboard Rank8BB = Rank1BB << (8 * 7);

extern std::uint8_t SquareDistance[SQUARE_NB][SQUARE_NB];

extern Bitboard SquareBB[SQUARE_NB];
extern Bitboard LineBB[SQUARE_NB][SQUARE_NB];
extern Bitboard BetweenBB[SQUARE_NB][SQUARE_NB];
extern Bitboard PseudoAttacks[PIECE_TYPE_NB][SQUARE_NB];
extern Bitboard PawnAttacks[COLOR_NB][SQUARE_NB];

// Per square: relevant blocker mask, multiplier, this square's slice of the
// shared attack table, and the shift that turns the product into an index.
struct Magic {
    Bitboard mask;
    Bitboard magic;
    Bitboard* attacks;
    unsigned shift;

    unsigned index(Bitboard occupied) const {
        return unsigned(((occupied & mask) * magic) >> shift);
    }
};

constexpr int RookTableSize = 102400;
constexpr int BishopTableSize = 5248;

extern Magic RookMagics[SQUARE_NB];
extern Magic BishopMagics[SQUARE_NB];
extern Bitboard RookTable[RookTableSize];
extern Bitboard BishopTable[BishopTableSize];

inline Bitboard square_bb(Square s) {
    assert(is_ok(s));
    return SquareBB[s];
}

// Bitboard and square operators, so that "b & s" or "b |= s" read naturally.
inline Bitboard operator&(Bitboard b, Square s) { return b & square_bb(s); }
inline Bitboard operator|(Bitboard b, Square s) { return b | square_bb(s); }
inline Bitboard operator^(Bitboard b, Square s) { return b ^ square_bb(s); }
inline Bitboard& operator|=(Bitboard& b, Square s) { return b |= square_bb(s); }
inline Bitboard& operator^=(Bitboard& b, Square s) { return b ^= square_bb(s); }
inline Bitboard operator&(Square s, Bitboard b) { return b & s; }
inline Bitboard operator|(Square s, Bitboard b) { return b | s; }
inline Bitboard operator^(Square s, Bitboard b) { return b ^ s; }
inline Bitboard operator|(Square s1, Square s2) { return square_bb(s1) | s2; }

constexpr bool more_than_one(Bitboard b) { return b & (b - 1); }

constexpr Bitboard rank_bb(Rank r) { return Rank1BB << (8 * r); }
constexpr Bitboard rank_bb(Square s) { return rank_bb(rank_of(s)); }
constexpr Bitboard file_bb(File f) { return FileABB << f; }
constexpr Bitboard file_bb(Square s) { return file_bb(file_of(s)); }

// Moves every square of the bitboard one step in direction D, dropping
// squares that would wrap around the a/h files or leave the board.
template <Direction D>
constexpr Bitboard shift(Bitboard b) {
    return D == NORTH              ? b << 8
           : D == SOUTH            ? b >> 8
           : D == NORTH + NORTH    ? b << 16
           : D == SOUTH + SOUTH    ? b >> 16
           : D == EAST             ? (b & ~FileHBB) << 1
           : D == WEST             ? (b & ~FileABB) >> 1
           : D == NORTH_EAST       ? (b & ~FileHBB) << 9
           : D == NORTH_WEST       ? (b & ~FileABB) << 7
           : D == SOUTH_EAST       ? (b & ~FileHBB) >> 7
           : D == SOUTH_WEST       ? (b & ~FileABB) >> 9
                                   : 0;
}

// Squares attacked by a set of pawns of colour C.
template <Color C>
constexpr Bitboard pawn_attacks_bb(Bitboard b) {
    return C == WHITE ? shift<NORTH_WEST>(b) | shift<NORTH_EAST>(b)
                      : shift<SOUTH_WEST>(b) | shift<SOUTH_EAST>(b);
}

inline Bitboard pawn_attacks_bb(Color c, Square s) {
    assert(is_ok(s));
    return PawnAttacks[c][s];
}

// Whole line through both squares, or 0 when they share none.
inline Bitboard line_bb(Square s1, Square s2) {
    assert(is_ok(s1) && is_ok(s2));
    return LineBB[s1][s2];
}

// Squares strictly between s1 and s2 plus s2 itself; just s2 when the two
// are not on a common line.
inline Bitboard between_bb(Square s1, Square s2) {
    assert(is_ok(s1) && is_ok(s2));
    return BetweenBB[s1][s2];
}

inline bool aligned(Square s1, Square s2, Square s3) { return line_bb(s1, s2) & s3; }

template <typename T1 = Square>
inline int distance(Square x, Square y);
template <>
inline int distance<File>(Square x, Square y) {
    int d = file_of(x) - file_of(y);
    return d < 0 ? -d : d;
}
template <>
inline int distance<Rank>(Square x, Square y) {
    int d = rank_of(x) - rank_of(y);
    return d < 0 ? -d : d;
}
template <>
inline int distance<Square>(Square x, Square y) {
    return SquareDistance[x][y];
}

inline int edge_distance(File f) { return f < FILE_E ? int(f) : int(FILE_H - f); }
inline int edge_distance(Rank r) { return r < RANK_5 ? int(r) : int(RANK_8 - r); }

// Attacks of a piece of type Pt (not a pawn) from s with the given blockers.
template <PieceType Pt>
inline Bitboard attacks_bb(Square s, Bitboard occupied) {
    static_assert(Pt != PAWN, "pawn attacks need a colour");
    assert(is_ok(s));
    switch (Pt) {
    case BISHOP: return BishopMagics[s].attacks[BishopMagics[s].index(occupied)];
    case ROOK: return RookMagics[s].attacks[RookMagics[s].index(occupied)];
    case QUEEN: return attacks_bb<BISHOP>(s, occupied) | attacks_bb<ROOK>(s, occupied);
    default: return PseudoAttacks[Pt][s];
    }
}

// Empty-board attacks of a piece of type Pt (not a pawn).
template <PieceType Pt>
inline Bitboard attacks_bb(Square s) {
    static_assert(Pt != PAWN, "pawn attacks need a colour");
    assert(is_ok(s));
    return PseudoAttacks[Pt][s];
}

inline Bitboard attacks_bb(PieceType pt, Square s, Bitboard occupied) {
    assert(pt != PAWN && is_ok(s));
    switch (pt) {
    case BISHOP: return attacks_bb<BISHOP>(s, occupied);
    case ROOK: return attacks_bb<ROOK>(s, occupied);
    case QUEEN: return attacks_bb<BISHOP>(s, occupied) | attacks_bb<ROOK>(s, occupied);
    default: return PseudoAttacks[pt][s];
    }
}

inline int popcount(Bitboard b) { return __builtin_popcountll(b); }

// Lowest and highest square of a non-empty bitboard.
inline Square lsb(Bitboard b) {
    assert(b);
    return Square(__builtin_ctzll(b));
}
inline Square msb(Bitboard b) {
    assert(b);
    return Square(63 ^ __builtin_clzll(b));
}

// Bitboard of the lowest square only.
inline Bitboard least_significant_square_bb(Bitboard b) {
    assert(b);
    return b & (0 - b);
}

// Removes the lowest square from b and returns it.
inline Square pop_lsb(Bitboard& b) {
    assert(b);
    const Square s = lsb(b);
    b &= b - 1;
    return s;
}

// The most advanced square for colour c.
inline Square frontmost_sq(Color c, Bitboard b) { return c == WHITE ? msb(b) : lsb(b); }

} // namespace Velloran

#endif // #ifndef BOARD_BITBOARD_H_INCLUDED
