/*
 * Runs a float network and an integer evaluation over the same positions and reduces their
 * differences to the means and maximum in Agreement. Both overloads share one loop, so their
 * figures are comparable.
 */
#include "train/agreement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Velloran::Train {

Agreement measure_agreement(const FloatNetwork& net, const IntegerEval& integerEval,
                            const std::vector<PackedPosition>& positions, std::size_t limit) {
    Agreement a;
    // The limit caps records read, not positions counted: with limit 100 and 3 records that fail
    // to unpack, a.positions ends at 97.
    std::size_t n = limit ? std::min(limit, positions.size()) : positions.size();
    double sumAbs = 0, sumSq = 0, sumEval = 0, sum = 0;
    TrainingPosition pos;
    ActiveFeatures af;
    for (std::size_t i = 0; i < n; ++i) {
        if (!unpack(positions[i], pos)) continue;
        active_features(pos, af);
        double f = evaluate(net, af, true);
        // Integer minus float: 52 against 50.5 adds 1.5 to sum and 2.25 to sumSq.
        double d = double(integerEval(pos)) - f;
        sum += d, sumAbs += std::abs(d), sumSq += d * d, sumEval += std::abs(f);
        a.maxAbsError = std::max(a.maxAbsError, std::abs(d));
        ++a.positions;
    }
    // With nothing unpacked the division by zero is skipped and the means stay 0.
    if (a.positions) {
        double k = double(a.positions);
        a.meanAbsError = sumAbs / k, a.rmsError = std::sqrt(sumSq / k);
        a.meanAbsEval = sumEval / k, a.meanError = sum / k;
    }
    return a;
}

Agreement measure_agreement(const FloatNetwork& net, const QuantNetwork& q,
                            const std::vector<PackedPosition>& positions, std::size_t limit) {
    // Capturing q by reference is enough, since the callback is used only during this call.
    return measure_agreement(net, [&q](const TrainingPosition& pos) {
        ActiveFeatures af;
        active_features(pos, af);
        return evaluate(q, af, true);
    }, positions, limit);
}

void print_agreement(const Agreement& a, const std::string& title) {
    std::printf("%s: %zu positions, mean |error| %.2f, rms %.2f, max |error| %.1f, mean error %+.2f"
                " (value units; mean |eval| %.1f)\n",
                title.c_str(), a.positions, a.meanAbsError, a.rmsError, a.maxAbsError, a.meanError,
                a.meanAbsEval);
}

} // namespace Velloran::Train
