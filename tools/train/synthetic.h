#ifndef TRAIN_SYNTHETIC_H_INCLUDED
#define TRAIN_SYNTHETIC_H_INCLUDED

// Random placements for tests and speed measurements of the trainer: two
// kings that do not touch, up to 30 further pieces on random squares, no
// pawn on the first or last rank. Not necessarily legal chess positions,
// but valid records. The score is the material balance in value units.

#include <random>

#include "train/trainingdata.h"

namespace Velloran::Train {

TrainingPosition random_position(std::mt19937_64& rng, int pieces);

} // namespace Velloran::Train

#endif // #ifndef TRAIN_SYNTHETIC_H_INCLUDED
