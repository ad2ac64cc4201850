#ifndef EVAL_PSQT_H_INCLUDED
#define EVAL_PSQT_H_INCLUDED

#include "board/types.h"

namespace Velloran::PSQT {

// Material value plus positional bonus of every piece on every square, from
// white's point of view (black entries are negated). Codes that name no piece
// stay zero.
extern Score psq[PIECE_NB][SQUARE_NB];

// Fills psq; runs once at start-up before any position is set up.
void init();

} // namespace Velloran::PSQT

#endif // #ifndef EVAL_PSQT_H_INCLUDED
