#ifndef NNUE_LAYERS_AFFINE_TRANSFORM_H_INCLUDED
#define NNUE_LAYERS_AFFINE_TRANSFORM_H_INCLUDED

// Fully connected integer layer: output[i] = biases[i] + sum of
// weights[i][j] * input[j], exact in 32 bits. Inputs are bytes 0..127 and
// weights signed bytes. The 8-output layer over the transformed features keeps
// its weights in a blocked order for the vector kernels, and the layer over
// its 8 outputs in a narrow order; the file always holds them row-major.

#include <cstdint>
#include <istream>
#include <ostream>

#include "nnue/nnue_common.h"
#include "nnue/nnue_kernels.h"

namespace Velloran::Eval::NNUE::Layers {

template <typename PreviousLayer, int OutDims>
class AffineTransform {
public:
    using InputType = typename PreviousLayer::OutputType;
    using OutputType = std::int32_t;
    static_assert(std::is_same_v<InputType, std::uint8_t>);

    static constexpr int InputDimensions = PreviousLayer::OutputDimensions;
    static constexpr int OutputDimensions = OutDims;
    static constexpr int PaddedInputDimensions = ceil_to_multiple(InputDimensions, 32);
    // Columns the vector kernel reads: padding beyond them multiplies zeros.
    static constexpr int UsedColumns = ceil_to_multiple(InputDimensions, 16);
    static constexpr bool Blocked = OutputDimensions == 8;
    static_assert(!Blocked || PaddedInputDimensions % 8 == 0);
    // A layer over at most 8 inputs keeps their weights apart from the
    // padding columns, 8 bytes per output (the second layer).
    static constexpr bool Narrow = !Blocked && InputDimensions <= 8 && OutputDimensions % 4 == 0;

    static constexpr std::size_t SelfBufferSize =
        ceil_to_multiple(OutputDimensions * int(sizeof(OutputType)), int(CacheLineSize));
    static constexpr std::size_t BufferSize = PreviousLayer::BufferSize + SelfBufferSize;

    // Position of weight (i, j) in memory.
    static constexpr int weight_index(int i, int j) {
        return Blocked  ? Kernels::blocked_index(i, j)
               : Narrow ? Kernels::narrow_index<OutputDimensions, PaddedInputDimensions>(i, j)
                        : i * PaddedInputDimensions + j;
    }

    bool read_parameters(std::istream& stream) {
        if (!previousLayer.read_parameters(stream))
            return false;
        read_little_endian<std::int32_t>(stream, biases, OutputDimensions);
        if constexpr (Blocked || Narrow) {
            std::int8_t row[PaddedInputDimensions];
            for (int i = 0; i < OutputDimensions; ++i) {
                read_little_endian<std::int8_t>(stream, row, PaddedInputDimensions);
                for (int j = 0; j < PaddedInputDimensions; ++j)
                    weights[weight_index(i, j)] = row[j];
            }
        } else
            read_little_endian<std::int8_t>(stream, weights, std::size_t(OutputDimensions) * PaddedInputDimensions);
        return !stream.fail();
    }

    bool write_parameters(std::ostream& stream) const {
        if (!previousLayer.write_parameters(stream))
            return false;
        write_little_endian<std::int32_t>(stream, biases, OutputDimensions);
        if constexpr (Blocked || Narrow) {
            std::int8_t row[PaddedInputDimensions];
            for (int i = 0; i < OutputDimensions; ++i) {
                for (int j = 0; j < PaddedInputDimensions; ++j)
                    row[j] = weights[weight_index(i, j)];
                write_little_endian<std::int8_t>(stream, row, PaddedInputDimensions);
            }
        } else
            write_little_endian<std::int8_t>(stream, weights, std::size_t(OutputDimensions) * PaddedInputDimensions);
        return !stream.fail();
    }

    // The layer below writes into the buffer area above this layer's output.
    template <typename K = Kernels::Active>
    const OutputType* propagate(const std::uint8_t* transformedFeatures, char* buffer) const {
        const InputType* input = previousLayer.template propagate<K>(transformedFeatures, buffer + SelfBufferSize);
        OutputType* output = reinterpret_cast<OutputType*>(buffer);
        if constexpr (Blocked)
            K::affine_blocked(input, weights, biases, output, PaddedInputDimensions);
        else if constexpr (Narrow)
            K::template affine_narrow<OutputDimensions, PaddedInputDimensions>(input, weights, biases, output);
        else
            K::template affine_dense<OutputDimensions, PaddedInputDimensions, UsedColumns>(input, weights, biases, output);
        return output;
    }

    PreviousLayer previousLayer;
    alignas(CacheLineSize) std::int32_t biases[OutputDimensions];
    alignas(CacheLineSize) std::int8_t weights[OutputDimensions * PaddedInputDimensions];
};

} // namespace Velloran::Eval::NNUE::Layers

#endif // #ifndef NNUE_LAYERS_AFFINE_TRANSFORM_H_INCLUDED
