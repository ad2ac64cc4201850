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

// The sums of the last refresh of each perspective and king square, with
// the pieces they were made for. A refresh starts from the one of its king
// square and adds or removes only the pieces that differ: the sums are the
// same as from scratch (all additions wrap), at a fraction of the rows.
// Every evaluating thread keeps one; it is valid for the weights whose
// version it holds (0: not filled yet).
struct AccumulatorCache {
    struct Entry {
        alignas(64) std::int16_t sums[TransformedFeatureDimensions];
        alignas(64) std::int32_t psqt_sums[PSQTBuckets];
        Bitboard byColor[COLOR_NB], byType[PIECE_TYPE_NB];
    };
    Entry entries[COLOR_NB][SQUARE_NB];
    std::uint64_t version = 0;
};

} // namespace Velloran::Eval::NNUE

namespace Velloran {
using Eval::NNUE::AccumulatorCache;
using Eval::NNUE::NetworkAccumulator;
}

#endif // #ifndef NNUE_ACCUMULATOR_H_INCLUDED
