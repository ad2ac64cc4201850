#ifndef EVAL_CONTEXT_H_INCLUDED
#define EVAL_CONTEXT_H_INCLUDED

// What one evaluating thread keeps between evaluations: its material and
// pawn caches, and the biases that its search sets for the position at the
// root. Every search thread holds one; any other caller (the "eval"
// command, a tool, a test) makes its own.

#include <memory>

#include "board/types.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "nnue/evaluate_nnue.h"

namespace Velloran::Eval {

struct Context {
    Material::Table material;
    Pawns::Table pawns;
    // The network's refresh cache (280 KiB, so not on a caller's stack).
    NNUE::AccumulatorCachePtr accumulators = NNUE::make_accumulator_cache();

    // Added to the classical evaluation, from white's point of view.
    Score trend = SCORE_ZERO;
    // Optimism of each colour, scaled into the network's value.
    Value optimism[COLOR_NB] = {ValueZero, ValueZero};

    // No bias: what the trace of the "eval" command evaluates with.
    void reset_bias() {
        trend = SCORE_ZERO;
        optimism[WHITE] = optimism[BLACK] = ValueZero;
    }
};

} // namespace Velloran::Eval

#endif // #ifndef EVAL_CONTEXT_H_INCLUDED
