#ifndef TRAIN_TRAIN_STATE_H_INCLUDED
#define TRAIN_TRAIN_STATE_H_INCLUDED

// The state of a training between two epochs. tarnwick-train writes it after
// every epoch, so that a training stopped part-way (the end of a session, a
// crash) goes on after the last finished epoch and ends with the same
// network, byte for byte, as a training that never stopped.

#include <string>
#include <vector>

#include "train/trainer.h"

namespace Velloran::Train {

struct EpochRecord {
    int epoch = 0;                    // epochs finished
    int bestEpoch = 0;                // the epoch of the lowest held-out loss
    double bestLoss = 0.0;
    int fallEpoch = 0;                // the last epoch that lowered it clearly
    double fallLoss = 0.0;
    bool stopped = false;             // the patience rule ended the training
    std::vector<std::string> lines;   // the result lines printed so far
};

// A number as text that reads back exactly (a hexadecimal float), for the
// losses of the state and the settings line.
std::string exact_text(double x);

// Writes the state to path (through a temporary file, so a stop while
// writing leaves the previous state). settings is one line that names the
// data and every option the result depends on.
bool save_training_state(const std::string& path, const std::string& settings, const EpochRecord& record,
                         const Trainer& trainer);

// Loads a state of the same settings. Returns false with an empty reason when
// there is no file, with the reason when the file cannot be used (other
// settings, damaged); the trainer is then only fit to be started afresh.
bool load_training_state(const std::string& path, const std::string& settings, EpochRecord& record,
                         Trainer& trainer, std::string& why);

} // namespace Velloran::Train

#endif // #ifndef TRAIN_TRAIN_STATE_H_INCLUDED
