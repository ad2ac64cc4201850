#ifndef EVAL_EVALUATE_H_INCLUDED
#define EVAL_EVALUATE_H_INCLUDED

#include <string>

#include "board/types.h"

namespace Velloran {

class Position;

namespace Eval {

// Eval::useNNUE and Eval::currentEvalFileName live with the network loader
// (nnue/evaluate_nnue.h).

// Static evaluation from the side to move's point of view, always within
// [-31507, 31507].
Value evaluate(const Position& pos);

// Chess960 correction for cornered bishops, side to move's point of view
// (used on the network path).
Value fix_FRC(const Position& pos);

// The text of the "eval" command: the classical terms, the network section
// when the network is in use, and the final values. Clears the owning
// thread's trend, optimism and last best value.
std::string trace(Position& pos);

} // namespace Eval
} // namespace Velloran

#endif // #ifndef EVAL_EVALUATE_H_INCLUDED
