#ifndef NNUE_NETWORK_H_INCLUDED
#define NNUE_NETWORK_H_INCLUDED

// The loaded network's parameter blocks and the loader's inner steps, for the
// network code itself, its tests and tools.

#include <cstdlib>
#include <memory>
#include <string>

#include "nnue/nnue_architecture.h"
#include "nnue/nnue_feature_transformer.h"
#include "platform/platform.h"

namespace Velloran {
class Position;
}

namespace Velloran::Eval::NNUE {

// Blocks are placement-constructed in aligned allocations and released here.
template <typename T>
struct AlignedDeleter {
    void operator()(T* p) const {
        p->~T();
        Platform::aligned_free(p);
    }
};

template <typename T>
using AlignedPtr = std::unique_ptr<T, AlignedDeleter<T>>;

extern AlignedPtr<FeatureTransformer> featureTransformer;
extern AlignedPtr<LayerStack> network[LayerStacks];

// Layer stack used for a position: (pieces on the board - 1) / 4, kept within
// 0..7 whatever the board holds.
int layer_stack_bucket(const Position& pos);

// True when the parameter blocks hold a completely read network.
bool network_loaded();

// What is wrong with a network file, as the loader reports it.
enum class NetworkFileProblem { None, NotFound, NotThisFormat, Damaged, NoMemory };

namespace Detail {

void initialize(AlignedPtr<FeatureTransformer>& pointer);
void initialize(AlignedPtr<LayerStack>& pointer);

// init() and verify() with the option values passed in.
void init(bool useNetwork, const std::string& evalFileOption, const std::string& binaryDirectory,
          LoadReport report = LoadReport::Never);
void verify(bool useNetwork, const std::string& evalFileOption);

} // namespace Detail

} // namespace Velloran::Eval::NNUE

#endif // #ifndef NNUE_NETWORK_H_INCLUDED
