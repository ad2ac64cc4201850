#ifndef EVAL_EVALUATE_H_INCLUDED
#define EVAL_EVALUATE_H_INCLUDED

#include <string>

#include "board/types.h"

namespace Velloran {

class Position;

namespace Eval {

// True when the network answers (set by the network loader from the
// "Use NNUE" option); the classical evaluation answers otherwise and for
// positions with a large material imbalance.
extern bool useNNUE;

// Name of the loaded network file, "None" until one is loaded.
extern std::string currentEvalFileName;

// Static evaluation from the side to move's point of view, always within
// [-31507, 31507].
Value evaluate(const Position& pos);

// The text of the "eval" command: the classical terms, the network section
// when the network is in use, and the final values. Clears the owning
// thread's trend, optimism and last best value.
std::string trace(Position& pos);

} // namespace Eval
} // namespace Velloran

#endif // #ifndef EVAL_EVALUATE_H_INCLUDED
