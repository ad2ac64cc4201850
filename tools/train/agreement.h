#ifndef TRAIN_AGREEMENT_H_INCLUDED
#define TRAIN_AGREEMENT_H_INCLUDED

// How closely an integer evaluation follows the float network it was
// quantised from, over a set of positions (internal value units).

#include <functional>
#include <string>
#include <vector>

#include "train/network.h"
#include "train/trainingdata.h"

namespace Velloran::Train {

struct Agreement {
    std::size_t positions = 0;
    double meanAbsError = 0.0;
    double rmsError = 0.0;
    double maxAbsError = 0.0;
    double meanAbsEval = 0.0;  // size of the float evaluations, for scale
    double meanError = 0.0;    // integer minus float, signed
};

// Integer evaluation of a position (side to move's view), e.g. the engine's.
using IntegerEval = std::function<int(const TrainingPosition&)>;

// Compares the float network's adjusted evaluation with integerEval on up
// to limit positions (0 = all).
Agreement measure_agreement(const FloatNetwork& net, const IntegerEval& integerEval,
                            const std::vector<PackedPosition>& positions, std::size_t limit);
// The same with the trainer's own integer inference of q.
Agreement measure_agreement(const FloatNetwork& net, const QuantNetwork& q,
                            const std::vector<PackedPosition>& positions, std::size_t limit);

void print_agreement(const Agreement& a, const std::string& title);

} // namespace Velloran::Train

#endif // #ifndef TRAIN_AGREEMENT_H_INCLUDED
