#ifndef NNUE_NETWORK_IMAGE_H_INCLUDED
#define NNUE_NETWORK_IMAGE_H_INCLUDED

// A network held as plain arrays in file order, independent of the engine's
// in-memory layout, with a writer for the network file format. Trainers fill
// one and write it; tests and tools make random ones of realistic scale.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "nnue/nnue_common.h"

namespace Velloran::Eval::NNUE {

struct NetworkImage {
    struct Stack {
        std::int32_t biases1[L1Outputs];
        std::int8_t weights1[L1Outputs * L1Inputs]; // row-major: output i, input j
        std::int32_t biases2[L2Outputs];
        std::int8_t weights2[L2Outputs * 32];       // rows padded to 32 inputs
        std::int32_t bias3;
        std::int8_t weights3[32];
    };

    std::string description;
    std::vector<std::int16_t> biases;       // 1024
    std::vector<std::int16_t> weights;      // 22528 x 1024, feature-major
    std::vector<std::int32_t> psqtWeights;  // 22528 x 8, feature-major
    std::vector<Stack> stacks;              // 8

    // All arrays sized and zero.
    NetworkImage();
};

// Writes the image in the network file format. Returns whether the stream
// is still good.
bool write_network(std::ostream& stream, const NetworkImage& image);

// Random parameters of realistic scale for a given seed: input weights small
// enough that the clipped activations spread over 0..127, material weights
// that value the pieces roughly as a player would, hidden layers whose sums
// mostly stay inside the clipping range. Equal seeds give equal networks.
NetworkImage random_network(std::uint64_t seed, const std::string& description = "random network");

} // namespace Velloran::Eval::NNUE

#endif // #ifndef NNUE_NETWORK_IMAGE_H_INCLUDED
