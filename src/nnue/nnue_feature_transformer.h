#ifndef NNUE_FEATURE_TRANSFORMER_H_INCLUDED
#define NNUE_FEATURE_TRANSFORMER_H_INCLUDED

// The input layer: turns a position into two vectors of 1024 sums, one per
// perspective, kept incrementally in the position's states, and clips them
// into the 2048 bytes that feed a layer stack.

#include <cstdint>
#include <istream>
#include <ostream>

#include "board/types.h"
#include "nnue/nnue_accumulator.h"
#include "nnue/nnue_common.h"
#include "nnue/nnue_kernels.h"

namespace Velloran {
class Position;
}

namespace Velloran::Eval::NNUE {

// The sums of the last refresh of each perspective and king square, with
// the pieces they were made for. A refresh starts from the entry of its king
// square and adds or removes only the pieces that differ, unless those are
// more than the pieces on the board: then it starts from the biases, as
// without a cache. The sums are the same either way (all additions wrap).
// Every evaluating thread keeps one (make_accumulator_cache). An entry is
// valid only for the weights whose stamp it holds, so a new cache, or one
// used with other weights, needs no clearing: its entries are refreshed from
// scratch as they are first used.
struct AccumulatorCache {
    struct Entry {
        alignas(64) std::int16_t sums[TransformedFeatureDimensions];
        alignas(64) std::int32_t psqt_sums[PSQTBuckets];
        Bitboard byColor[COLOR_NB], byType[PIECE_TYPE_NB];
        std::uint64_t weightsStamp = 0;
    };
    // What the refreshes through this cache cost: the evaluations asked
    // through it, the refreshes that started from the biases and those that
    // started from an entry, and the weight rows they added or removed.
    struct Counts {
        std::uint64_t evaluations = 0, fromScratch = 0, fromEntry = 0, rows = 0;
    };
    Entry entries[COLOR_NB][SQUARE_NB];
    Counts counts;
};

class FeatureTransformer {
public:
    static constexpr int HalfDimensions = TransformedFeatureDimensions;
    static constexpr int OutputDimensions = 2 * HalfDimensions;

    bool read_parameters(std::istream& stream);
    bool write_parameters(std::ostream& stream) const;

    // Makes the current state of pos hold valid sums for the perspective:
    // incrementally from the nearest computed earlier state when that is
    // cheap enough, otherwise afresh (from the cache's sums for the king
    // square when a cache is given, else from scratch).
    template <typename K = Kernels::Active>
    void update_accumulator(const Position& pos, Color perspective, AccumulatorCache* cache = nullptr) const;

    // Brings both perspectives up to date, writes the clipped bytes (side to
    // move first) and returns the material value of the bucket.
    template <typename K = Kernels::Active>
    std::int32_t transform(const Position& pos, std::uint8_t* output, int bucket,
                           AccumulatorCache* cache = nullptr) const;

    // Copies every row whose weights all fit in a signed byte into
    // byteWeights and marks it in rowInBytes, so that the sums read half the
    // memory for it; called after the weights are read (and by anyone who
    // alters them afterwards).
    void compact_weights();
    int rows_in_bytes() const;

    alignas(CacheLineSize) std::int16_t biases[HalfDimensions];
    alignas(CacheLineSize) std::int16_t weights[std::size_t(HalfDimensions) * InputDimensions];
    alignas(CacheLineSize) std::int32_t psqt_weights[std::size_t(PSQTBuckets) * InputDimensions];
    // The same values as weights, for the rows marked in rowInBytes.
    alignas(CacheLineSize) std::int8_t byteWeights[std::size_t(HalfDimensions) * InputDimensions];
    alignas(CacheLineSize) std::uint8_t rowInBytes[InputDimensions];
    // Set anew by compact_weights, from a count shared by all networks, so
    // that no two sets of weights in the process share it: a cache entry
    // filled with other weights is never taken for these. 0 before that.
    std::uint64_t weightsStamp = 0;

private:
    template <typename K>
    void refresh(const Position& pos, Color perspective, AccumulatorCache* cache) const;
    template <typename K>
    void apply(const std::int16_t* from, std::int16_t* const* sums, const std::int32_t* fromPsqt,
               std::int32_t* const* psqt, int targets, const IndexList* removed, const IndexList* added) const;
};

} // namespace Velloran::Eval::NNUE

#endif // #ifndef NNUE_FEATURE_TRANSFORMER_H_INCLUDED
