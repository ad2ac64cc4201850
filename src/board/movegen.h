#ifndef BOARD_MOVEGEN_H_INCLUDED
#define BOARD_MOVEGEN_H_INCLUDED

#include <algorithm>

#include "board/types.h"

namespace Velloran {

class Position;

// Kinds of move lists. All but GEN_LEGAL are pseudo-legal: a move may still
// leave the own king in check, which Position::legal decides.
enum GenType {
    GEN_CAPTURES,      // captures and queen promotions, en passant
    GEN_QUIETS,        // non-captures, under-promotions, castling
    GEN_QUIET_CHECKS,  // non-captures giving a direct or discovered check
    GEN_EVASIONS,      // replies to check (side to move in check)
    GEN_NON_EVASIONS,  // everything (side to move not in check)
    GEN_LEGAL          // all legal moves
};

// Writes the moves of kind T into moveList (room for MaxMoves entries) and
// returns the end of what it wrote. Only the move half of each entry is set.
template <GenType T>
ExtMove* generate(const Position& pos, ExtMove* moveList);

// A generated list with its own storage, by default the legal moves.
template <GenType T = GEN_LEGAL>
struct MoveList {
    explicit MoveList(const Position& pos) : last(generate<T>(pos, moveList)) {}
    const ExtMove* begin() const { return moveList; }
    const ExtMove* end() const { return last; }
    size_t size() const { return size_t(last - moveList); }
    bool contains(Move move) const { return std::find(begin(), end(), move) != end(); }

private:
    ExtMove moveList[MaxMoves];
    ExtMove* last;
};

} // namespace Velloran

#endif // #ifndef BOARD_MOVEGEN_H_INCLUDED
