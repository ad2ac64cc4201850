#ifndef NNUE_ACCUMULATOR_H_INCLUDED
#define NNUE_ACCUMULATOR_H_INCLUDED

#include <cstdint>

#include "board/types.h"
#include "nnue/nnue_common.h"

namespace Velloran::Eval::NNUE {

// Input-layer sums of one position, per perspective (white, black): the
// biases plus the weights of the active features, and the 8 material sums.
// Kept in every StateInfo and brought up to date lazily from an earlier ply;
// never copied when a new state is made.
struct NetworkAccumulator {
    alignas(64) std::int16_t sums[2][TransformedFeatureDimensions];
    alignas(64) std::int32_t psqt_sums[2][PSQTBuckets];
    alignas(64) bool computed[2];
};

} // namespace Velloran::Eval::NNUE

namespace Velloran {
using Eval::NNUE::NetworkAccumulator;
}

#endif // #ifndef NNUE_ACCUMULATOR_H_INCLUDED
