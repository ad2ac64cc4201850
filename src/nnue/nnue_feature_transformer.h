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
    // Set anew by compact_weights, from a count shared by all networks: a
    // cache filled with other weights is never taken for these.
    std::uint64_t version = 0;

private:
    template <typename K>
    void refresh(const Position& pos, Color perspective, AccumulatorCache* cache) const;
    template <typename K>
    void apply(const std::int16_t* from, std::int16_t* const* sums, const std::int32_t* fromPsqt,
               std::int32_t* const* psqt, int targets, const IndexList* removed, const IndexList* added) const;
};

} // namespace Velloran::Eval::NNUE

#endif // #ifndef NNUE_FEATURE_TRANSFORMER_H_INCLUDED
