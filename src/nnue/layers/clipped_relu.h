/*
 * Turns the 32-bit sums of an affine layer into byte inputs for the next. A propagate call first
 * runs the layers beneath, then clips the sums they return into the front of the caller's buffer.
 * Reading and writing parameters pass straight down, since clipping has no weights.
 */
#ifndef NNUE_LAYERS_CLIPPED_RELU_H_INCLUDED
#define NNUE_LAYERS_CLIPPED_RELU_H_INCLUDED

// Clipped linear unit: y = clamp(x >> 6, 0, 127) as a byte. The output is
// padded with zero bytes to a multiple of 32 so that the next affine layer
// can read whole padded rows.

#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>

#include "nnue/nnue_common.h"
#include "nnue/nnue_kernels.h"

namespace Velloran::Eval::NNUE::Layers {

template <typename PreviousLayer>
class ClippedReLU {
public:
    using InputType = typename PreviousLayer::OutputType;
    using OutputType = std::uint8_t;
    static_assert(std::is_same_v<InputType, std::int32_t>);

    static constexpr int InputDimensions = PreviousLayer::OutputDimensions;
    static constexpr int OutputDimensions = InputDimensions;
    static constexpr int PaddedOutputDimensions = ceil_to_multiple(OutputDimensions, 32);

    // Eight outputs pad to 32 bytes and round up to a 64-byte share, so the part handed to the
    // layers below starts a whole number of cache lines further on.
    static constexpr std::size_t SelfBufferSize = ceil_to_multiple(PaddedOutputDimensions, int(CacheLineSize));
    static constexpr std::size_t BufferSize = PreviousLayer::BufferSize + SelfBufferSize;

    bool read_parameters(std::istream& stream) { return previousLayer.read_parameters(stream); }
    bool write_parameters(std::ostream& stream) const { return previousLayer.write_parameters(stream); }

    template <typename K = Kernels::Active>
    const OutputType* propagate(const std::uint8_t* transformedFeatures, char* buffer) const {
        const InputType* input = previousLayer.template propagate<K>(transformedFeatures, buffer + SelfBufferSize);
        OutputType* output = reinterpret_cast<OutputType*>(buffer);
        K::clipped_relu(input, output, OutputDimensions);
        // With 8 outputs this clears 24 bytes; Scalar::affine_narrow multiplies the padding too,
        // so stale bytes would alter its sums.
        if constexpr (PaddedOutputDimensions > OutputDimensions)
            std::memset(output + OutputDimensions, 0, PaddedOutputDimensions - OutputDimensions);
        return output;
    }

    PreviousLayer previousLayer;
};

} // namespace Velloran::Eval::NNUE::Layers

#endif // #ifndef NNUE_LAYERS_CLIPPED_RELU_H_INCLUDED
