#ifndef EVAL_BITS_H_INCLUDED
#define EVAL_BITS_H_INCLUDED

// Pawn-geometry bitboards used by the evaluation: files beside a square,
// ranks in front of it, the spans a pawn controls as it advances. They live
// in their own namespace; the evaluation files pull in the few they use with
// using-declarations.

#include "board/bitboard.h"
#include "board/types.h"

namespace Velloran::Eval::Bits {

constexpr Bitboard QueenSide = FileABB | FileBBB | FileCBB | FileDBB;
constexpr Bitboard KingSide = FileEBB | FileFBB | FileGBB | FileHBB;
constexpr Bitboard CenterFiles = FileCBB | FileDBB | FileEBB | FileFBB;
constexpr Bitboard Center = (FileDBB | FileEBB) & (Rank4BB | Rank5BB);

// Files beside the file of s.
inline Bitboard adjacent_files_bb(Square s) {
    return shift<EAST>(file_bb(s)) | shift<WEST>(file_bb(s));
}

// Ranks strictly in front of s, seen from colour c.
inline Bitboard forward_ranks_bb(Color c, Square s) {
    return c == WHITE ? ~Rank1BB << 8 * relative_rank(WHITE, s)
                      : ~Rank8BB >> 8 * relative_rank(BLACK, s);
}

// Squares in front of s on its file, seen from colour c.
inline Bitboard forward_file_bb(Color c, Square s) { return forward_ranks_bb(c, s) & file_bb(s); }

// Squares a pawn of colour c on s may attack as it advances.
inline Bitboard pawn_attack_span(Color c, Square s) {
    return forward_ranks_bb(c, s) & adjacent_files_bb(s);
}

// Squares in front of s on its own and the adjacent files: a pawn of colour c
// on s is passed when no enemy pawn stands there.
inline Bitboard passed_pawn_span(Color c, Square s) {
    return pawn_attack_span(c, s) | forward_file_bb(c, s);
}

// Squares attacked by two pawns of the set.
template <Color C>
constexpr Bitboard pawn_double_attacks_bb(Bitboard b) {
    return C == WHITE ? shift<NORTH_WEST>(b) & shift<NORTH_EAST>(b)
                      : shift<SOUTH_WEST>(b) & shift<SOUTH_EAST>(b);
}

// True when the squares have different colours (a1 is dark).
constexpr bool opposite_colors(Square s1, Square s2) {
    return (int(s1) + int(rank_of(s1)) + int(s2) + int(rank_of(s2))) & 1;
}

// Squares of the same colour as s.
inline Bitboard same_color_squares(Square s) {
    return (DarkSquares & s) ? DarkSquares : ~DarkSquares;
}

} // namespace Velloran::Eval::Bits

#endif // #ifndef EVAL_BITS_H_INCLUDED
