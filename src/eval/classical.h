#ifndef EVAL_CLASSICAL_H_INCLUDED
#define EVAL_CLASSICAL_H_INCLUDED

// The hand-written evaluation. Evaluation<NO_TRACE> is the search's; the
// TRACE instantiation computes the same value and also records every term
// for the "eval" command.

#include "board/types.h"

namespace Velloran {

class Position;

namespace Eval {

struct Context;

namespace Trace {

enum Tracing { NO_TRACE, TRACE };

// Rows of the trace table; 1 to 6 are the piece types (the king row holds
// king safety).
enum Term {
    MATERIAL = 8,
    IMBALANCE,
    MOBILITY,
    THREAT,
    PASSED,
    SPACE,
    WINNABLE,
    TOTAL,
    TERM_NB
};

// Scores recorded by the last traced evaluation, per term and colour.
extern Score scores[TERM_NB][COLOR_NB];

} // namespace Trace

// The classical value of the position from the side to move's point of
// view, a multiple of 16 (or a specialised endgame value), with the
// context's caches and trend.
template <Trace::Tracing T>
Value classical_value(const Position& pos, Context& ctx);

} // namespace Eval
} // namespace Velloran

#endif // #ifndef EVAL_CLASSICAL_H_INCLUDED
