#ifndef NNUE_LAYERS_INPUT_SLICE_H_INCLUDED
#define NNUE_LAYERS_INPUT_SLICE_H_INCLUDED

// Bottom of a layer stack: hands on a window of the transformed features
// without copying them.

#include <cstdint>
#include <istream>
#include <ostream>

namespace Velloran::Eval::NNUE::Layers {

template <int OutDims, int Offset = 0>
class InputSlice {
public:
    using OutputType = std::uint8_t;
    static constexpr int OutputDimensions = OutDims;
    static constexpr std::size_t BufferSize = 0;

    bool read_parameters(std::istream&) { return true; }
    bool write_parameters(std::ostream&) const { return true; }

    template <typename K>
    const OutputType* propagate(const std::uint8_t* transformedFeatures, char*) const {
        return transformedFeatures + Offset;
    }
};

} // namespace Velloran::Eval::NNUE::Layers

#endif // #ifndef NNUE_LAYERS_INPUT_SLICE_H_INCLUDED
