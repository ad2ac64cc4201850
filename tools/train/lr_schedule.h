#ifndef TRAIN_LR_SCHEDULE_H_INCLUDED
#define TRAIN_LR_SCHEDULE_H_INCLUDED

// The learning rate of a cosine schedule: from the base rate at the first
// step of the first pass down a half cosine to zero after the last step of
// the planned passes, a little lower at every step. (The other schedule,
// the rate multiplied by a factor after every pass, is kept by the trainer
// itself.)

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Velloran::Train {

// The rate of step `step` (from 0) of pass `epoch` (from 1) of `epochs`
// planned passes of `stepsPerEpoch` steps each.
inline double cosine_rate(double base, int epoch, std::size_t step, std::size_t stepsPerEpoch, int epochs) {
    const double total = double(std::max(1, epochs)) * double(std::max<std::size_t>(1, stepsPerEpoch));
    const double done = double(epoch - 1) * double(stepsPerEpoch) + double(step);
    return base * 0.5 * (1.0 + std::cos(std::acos(-1.0) * std::clamp(done / total, 0.0, 1.0)));
}

} // namespace Velloran::Train

#endif // #ifndef TRAIN_LR_SCHEDULE_H_INCLUDED
