#ifndef EVAL_EVALUATE_H_INCLUDED
#define EVAL_EVALUATE_H_INCLUDED

#include <string>

#include "board/types.h"

namespace Velloran {

class Position;

namespace Eval {

struct Context;

// Eval::useNNUE and Eval::currentEvalFileName live with the network loader
// (nnue/evaluate_nnue.h).

// Static evaluation from the side to move's point of view, always within
// [-31507, 31507], with the context's caches and biases.
Value evaluate(const Position& pos, Context& ctx);

// Chess960 correction for cornered bishops, side to move's point of view
// (used on the network path).
Value fix_FRC(const Position& pos);

// The text of the "eval" command: the classical terms, the network section
// when the network is in use, and the final values. Clears the context's
// biases first.
std::string trace(Position& pos, Context& ctx);

} // namespace Eval
} // namespace Velloran

#endif // #ifndef EVAL_EVALUATE_H_INCLUDED
