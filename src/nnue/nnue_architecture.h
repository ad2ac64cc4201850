#ifndef NNUE_ARCHITECTURE_H_INCLUDED
#define NNUE_ARCHITECTURE_H_INCLUDED

// The layer stack: 2048 clipped bytes -> 8 -> clip -> 32 -> clip -> 1.

#include "nnue/layers/affine_transform.h"
#include "nnue/layers/clipped_relu.h"
#include "nnue/layers/input_slice.h"
#include "nnue/nnue_common.h"

namespace Velloran::Eval::NNUE {

using LayerStack = Layers::AffineTransform<
    Layers::ClippedReLU<Layers::AffineTransform<
        Layers::ClippedReLU<Layers::AffineTransform<Layers::InputSlice<L1Inputs, 0>, L1Outputs>>, L2Outputs>>,
    1>;

static_assert(LayerStack::OutputDimensions == 1);
static_assert(LayerStack::BufferSize % CacheLineSize == 0);

// Bytes of one layer-stack record in the file, hash included.
constexpr std::size_t LayerStackFileSize = 4 + 4 * L1Outputs + L1Outputs * L1Inputs + 4 * L2Outputs
                                           + L2Outputs * 32 + 4 + 32;
static_assert(LayerStackFileSize == 17608);

} // namespace Velloran::Eval::NNUE

#endif // #ifndef NNUE_ARCHITECTURE_H_INCLUDED
