#ifndef EVAL_BITBASE_H_INCLUDED
#define EVAL_BITBASE_H_INCLUDED

#include "board/types.h"

namespace Velloran::Bitbases {

// Classifies every king-and-pawn-versus-king position by retrograde analysis
// and keeps one bit per position (set = the side with the pawn wins). Runs
// once at start-up, after Bitboards::init.
void init();

// Result for a position in normal form: the pawn side plays as white, the
// pawn stands on files a-d and ranks 2-7. stm is the side to move.
bool probe(Square wksq, Square wpsq, Square bksq, Color stm);

// Number of positions in the bitbase (both sides to move).
constexpr unsigned MaxIndex = 2 * 24 * 64 * 64;

// Number of set bits, for checks.
unsigned count_wins();

} // namespace Velloran::Bitbases

#endif // #ifndef EVAL_BITBASE_H_INCLUDED
