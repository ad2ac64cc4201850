// tarnwick-train: trains the network from training data files and writes the
// float checkpoint and the quantised .nnue file. Run without arguments for
// the list of options.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nnue/evaluate_nnue.h"
#include "train/agreement.h"
#include "train/datastream.h"
#include "train/network.h"
#include "train/duration.h"
#include "train/lr_schedule.h"
#include "train/train_state.h"
#include "train/trainer.h"
#include "train/trainingdata.h"

using namespace Velloran::Train;

namespace {

// The default network name comes from the engine's own constant, the same one main() starts `out`
// from, so the help text and the behaviour cannot drift apart. Only prints; the caller picks the
// exit code, 0 for --help and 2 for bad arguments.
void usage() {
    std::cerr <<
        "usage: tarnwick-train --data FILE [--data FILE ...] [options]\n"
        "  --validation FILE   held-out positions (default: --holdout of the data)\n"
        "  --holdout N         without a validation file, the last games of the data, about N positions, are\n"
        "                      held out (default 1%, at most 100000)\n"
        "  --epochs N          passes over the training positions (default 10)\n"
        "  --batch N           positions per step (default 16384)\n"
        "  --buffer N          positions read into memory at a time (default 16777216, rounded up to whole\n"
        "                      batches): a pass reads the data in parts of this size, drawn at random from\n"
        "                      all files, the next part while the current one trains\n"
        "  --lr X              Adam learning rate (default 0.001)\n"
        "  --lr-drop X         learning rate factor after each epoch (default 0.85)\n"
        "  --lr-schedule S     drop (the factor of --lr-drop after each epoch, default) or cosine: from --lr\n"
        "                      down a half cosine to zero at the end of the --epochs planned, at every step\n"
        "  --patience N        stop once the held-out loss has not fallen by 0.1% or more for N\n"
        "                      epochs in a row (default 0: all epochs)\n"
        "  --lambda X          weight of the search score against the game result (default 0.75)\n"
        "  --scale X           value units per logistic unit (default 400)\n"
        "  --threads N         worker threads (default: all cores)\n"
        "  --seed N            random seed (default 1)\n"
        "  --no-factorise      train without the shared piece-square rows\n"
        "  --row-decay X       weight decay of the king-bucket rows (default 0)\n"
        "  --resume FILE       start from a float checkpoint, or from a network file\n"
        "  --checkpoint FILE   float checkpoint to write (default: OUT with .fnet)\n"
        "  --state FILE        the training state, written after every epoch; a training with the same\n"
        "                      data and settings that finds it goes on after its last epoch\n"
        "  --out FILE          network file to write (default "
              << Velloran::Eval::NNUE::DefaultEvalFile << ")\n"
        "  --description TEXT  description stored in the network file\n"
        "  --progress-steps N  a progress line every N steps, 0 = none (default 2000)\n";
}

// The given description replaces whatever text the trainer's network carries. The result is a
// separate copy, so main() can keep the best epoch's network while the trainer goes on changing
// its weights.
FloatNetwork finished_network(const Trainer& trainer, const std::string& description) {
    FloatNetwork net = trainer.network();
    net.description = description;
    return net;
}

// Keeps directories out of the settings line: "sets/a.bin" and "/tmp/a.bin" both give "a.bin", so
// moved data still match a saved state. A path without a slash comes back whole.
std::string base_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The steady clock does not jump when the system time is set, so rates and remaining times stay
// meaningful over long runs.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> dataFiles;
    std::string validation, resume, checkpoint, statePath, out = Velloran::Eval::NNUE::DefaultEvalFile;
    std::string description = "Tarnwick network trained on self-play data";
    // A holdout of -1 means "not given" and selects the 1% rule further down; an explicit 0 holds
    // nothing out.
    long long holdout = -1, batch = 16384, progressSteps = 2000, buffer = 16777216;
    int epochs = 10;
    int patience = 0;
    double lrDrop = 0.85;
    std::string lrSchedule = "drop";
    std::uint64_t seed = 1;
    TrainerOptions opt;
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of one
    // thread.
    opt.threads = int(std::max(1u, std::thread::hardware_concurrency()));

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument by advancing the loop's own index, so the value is not parsed
        // as an option afterwards. Call it once per option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value for " << a << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        // The whole text must be a finite number: "12x", an empty string, "inf" and "nan" end the
        // program with code 2. Integer options go through a double too, so "1e4" works for --batch
        // and a fraction is cut off by the cast at the call.
        auto number = [&]() {
            std::string v = value();
            char* end = nullptr;
            double d = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end || !std::isfinite(d)) {
                std::cerr << "bad number for " << a << ": " << v << "\n";
                std::exit(2);
            }
            return d;
        };
        if (a == "--data") dataFiles.push_back(value());
        else if (a == "--validation") validation = value();
        else if (a == "--holdout") holdout = (long long)number();
        else if (a == "--epochs") epochs = int(number());
        else if (a == "--patience") patience = int(number());
        else if (a == "--batch") batch = (long long)number();
        else if (a == "--buffer") buffer = (long long)number();
        else if (a == "--lr") opt.learningRate = float(number());
        else if (a == "--lr-drop") lrDrop = number();
        else if (a == "--lr-schedule") lrSchedule = value();
        else if (a == "--lambda") opt.lambda = float(number());
        else if (a == "--scale") opt.scale = float(number());
        else if (a == "--threads") opt.threads = int(number());
        else if (a == "--seed") seed = std::uint64_t(number());
        else if (a == "--no-factorise") opt.factorise = false;
        else if (a == "--row-decay") opt.rowDecay = float(number());
        else if (a == "--resume") resume = value();
        else if (a == "--checkpoint") checkpoint = value();
        else if (a == "--state") statePath = value();
        else if (a == "--out") out = value();
        else if (a == "--description") description = value();
        else if (a == "--progress-steps") progressSteps = (long long)number();
        else if (a == "--help" || a == "-h") { usage(); return 0; }
        else { std::cerr << "unknown option " << a << "\n"; usage(); return 2; }
    }
    // Zero epochs is allowed: the training loop is skipped and the starting network is written at
    // the end. The lower bound on batch also protects the divisions by it below.
    if (dataFiles.empty() || epochs < 0 || patience < 0 || batch < 1 || buffer < 1 || buffer > (1ll << 31) || progressSteps < 0 || opt.threads < 1
        || opt.scale <= 0 || opt.lambda < 0 || opt.lambda > 1 || opt.rowDecay < 0
        || (lrSchedule != "drop" && lrSchedule != "cosine")) {
        usage();
        return 2;
    }
    // Only a ".nnue" at the very end is replaced: "net.nnue" gives "net.fnet", while
    // "net.nnue.old" gives "net.nnue.old.fnet".
    if (checkpoint.empty()) {
        checkpoint = out;
        std::size_t dot = checkpoint.rfind(".nnue");
        if (dot != std::string::npos && dot + 5 == checkpoint.size()) checkpoint.resize(dot);
        checkpoint += ".fnet";
    }

    // The training data stay in their files and are read a part at a time
    // (see datastream.h); the held-out positions are in memory.
    DataSet data;
    std::vector<PackedPosition> held;
    std::string error;
    // The settings line of the training state names every input of the
    // result: the files (name and size), the held-out positions and the
    // options; not the number of epochs, so a training can be lengthened.
    std::ostringstream settings;
    // Files enter the settings in command-line order, so the same files in another order give a
    // different line. The count is noted before any positions are held out.
    for (const std::string& f : dataFiles) {
        if (!data.add_file(f, error)) { std::cerr << error << "\n"; return 1; }
        settings << "data " << base_name(f) << ':' << data.files().back().count << ' ';
    }
    if (!validation.empty()) {
        if (!load_packed(validation, held, error)) { std::cerr << error << "\n"; return 1; }
    } else {
        // By default 5,000,000 positions hold out 50,000, and anything from 10,000,000 up holds
        // out 100,000. The request is also capped at half the data, so --holdout 500 on 600
        // positions asks for 300.
        const std::uint64_t h = holdout >= 0 ? std::uint64_t(holdout) : std::min<std::uint64_t>(100000, data.size() / 100);
        if (!hold_out_last_games(data, std::min(h, data.size() / 2), held, error)) {
            std::cerr << error << "\n";
            return 1;
        }
    }
    // Training needs at least one position: the epoch report divides by the number of positions
    // trained.
    if (data.size() == 0) { std::cerr << "no training positions\n"; return 1; }
    // Parts of whole batches: every step but the last of a pass is a full one.
    const std::uint64_t partSize = (std::uint64_t(buffer) + std::uint64_t(batch) - 1) / std::uint64_t(batch)
                                 * std::uint64_t(batch);
    // The rounded part size is recorded, not --buffer itself, so two buffer values that round
    // alike give the same line. Patience, the output paths and the description are left out and
    // may change between runs. A new option that affects the weights must be added here.
    settings << (validation.empty() ? "holdout " : "validation " + base_name(validation) + ':') << held.size()
             << " batch " << batch << " buffer " << partSize
             << " lr " << exact_text(opt.learningRate) << " lr-drop " << exact_text(lrDrop)
             // Each step's rate depends on the planned epochs: a cosine training cannot be lengthened.
             << (lrSchedule == "cosine" ? " lr-schedule cosine over " + std::to_string(epochs) : std::string())
             << " lambda " << exact_text(opt.lambda) << " scale " << exact_text(opt.scale) << " threads " << opt.threads
             << " seed " << seed << " factorise " << opt.factorise << " row-decay " << exact_text(opt.rowDecay)
             << " resume " << (resume.empty() ? "-" : base_name(resume));
    // Data smaller than one part are read as a single shorter part, so the smaller number is
    // shown.
    std::printf("training positions %llu, held-out positions %zu, threads %d, factorised %s, read in parts of %llu\n",
                (unsigned long long)data.size(), held.size(), opt.threads, opt.factorise ? "yes" : "no",
                (unsigned long long)std::min(partSize, data.size()));

    Trainer trainer(opt);
    EpochRecord record;
    bool resumed = false;
    if (!statePath.empty()) {
        std::string why;
        // On success this fills both the record and the trainer, and --resume and the seed
        // initialisation are skipped. A failure with an empty reason starts afresh without a
        // message.
        resumed = load_training_state(statePath, settings.str(), record, trainer, why);
        if (!resumed && !why.empty())
            std::printf("not resuming from %s (%s): training from the start\n", statePath.c_str(), why.c_str());
    }
    if (!resumed) {
        // Discards anything a failed load may have left in the record, so that epoch counts and
        // losses start clean.
        record = EpochRecord{};
        if (!resume.empty()) {
            FloatNetwork start;
            QuantNetwork shipped;
            std::string netError;
            // The network format is tried first, then the float checkpoint. Its message goes to a
            // separate string so that, if both fail, the user sees both reasons.
            if (load_network(resume, shipped, &netError)) {
                start = dequantise(shipped);
                std::printf("starting from the network file %s, scaled back to floats\n", resume.c_str());
            } else if (!load_float_network(resume, start, &error)) {
                std::cerr << error << " (nor a network file: " << netError << ")\n";
                return 1;
            }
            trainer.set_network(start);
        } else {
            trainer.initialise(seed);
        }
    }

    // Positions for the bias correction after quantising: spread over the
    // training data.
    std::vector<PackedPosition> calibration;
    {
        // The step spreads the sample: 1,000,000 positions give step 50 and exactly 20000 reads.
        // Because the division rounds down, 50,000 positions give step 2 and would yield 25,000,
        // so the loop also stops at 20000. Smaller sets use step 1.
        const std::uint64_t calibrationStep = std::max<std::uint64_t>(1, data.size() / 20000);
        DataReader reader(data);
        for (std::uint64_t i = 0; i < data.size() && calibration.size() < 20000; i += calibrationStep) {
            calibration.emplace_back();
            if (!reader.read(i, 1, &calibration.back(), error)) { std::cerr << error << "\n"; return 1; }
        }
    }
    // Biases are corrected against the same float network that was quantised. The sample is no
    // larger than the default limit of correct_biases(), and it is fixed for the run, so
    // quantising one network twice starts from equal inputs.
    auto quantised = [&](const FloatNetwork& net) {
        QuantNetwork q = quantise(net);
        correct_biases(net, q, calibration);
        return q;
    };
    // Each file is written under a temporary name and then renamed, so a
    // stop while writing leaves the previous file whole.
    auto save = [&](const FloatNetwork& net) {
        // The temporary names sit beside their targets, which keeps each rename within one
        // directory. A rename happens only after its file was written successfully.
        const std::string tmpCheckpoint = checkpoint + ".tmp", tmpOut = out + ".tmp";
        if (!save_float_network(tmpCheckpoint, net) || std::rename(tmpCheckpoint.c_str(), checkpoint.c_str())) {
            std::cerr << "cannot write " << checkpoint << "\n";
            return false;
        }
        // The network passes through the engine's loader on its way out, so a file the engine
        // would refuse is reported here and the old one stays in place.
        if (!save_network_with_engine(tmpOut, quantised(net), &error)) {
            std::cerr << error << "\n";
            return false;
        }
        if (std::rename(tmpOut.c_str(), out.c_str())) {
            std::cerr << "cannot write " << out << "\n";
            return false;
        }
        return true;
    };

    // Starts after loading and calibration, so the final training time covers the first held-out
    // loss, the epochs and their saves, but not the set-up.
    auto t0 = std::chrono::steady_clock::now();
    // A result line: printed, and kept in the training state so that a
    // resumed training prints the whole history again.
    auto report = [&](const char* format, auto... args) {
        // snprintf cuts a line longer than the buffer instead of overrunning it. The flush makes
        // lines appear at once when output goes to a pipe or log. Progress lines use plain printf
        // and so stay out of the history.
        char line[512];
        std::snprintf(line, sizeof line, format, args...);
        std::printf("%s\n", line);
        std::fflush(stdout);
        record.lines.push_back(line);
    };
    auto save_state = [&]() {
        // Without --state this counts as success, so callers need no check of their own.
        if (statePath.empty() || save_training_state(statePath, settings.str(), record, trainer)) return true;
        std::cerr << "cannot write " << statePath << "\n";
        return false;
    };
    // With held-out positions the files keep the epoch with the lowest
    // held-out loss (the network overfits small data sets quickly);
    // without, they follow the last epoch. Written after every improvement,
    // so an interrupted run keeps its work. record.fallEpoch is the last
    // epoch that lowered the held-out loss by a clear margin, for
    // --patience: at small learning rates the loss creeps down by a few
    // millionths an epoch, which is not worth another pass.
    FloatNetwork net;
    if (resumed) {
        // The files hold the best network so far; the order of the next
        // epoch depends on its number only.
        for (const std::string& l : record.lines) std::printf("%s\n", l.c_str());
        std::printf("resumed after epoch %d from %s\n", record.epoch, statePath.c_str());
        // The trainer's weights come from the state, but the best network may be from an earlier
        // epoch and is read from the checkpoint. It is needed for the closing comparison even if
        // no later epoch improves on it.
        if (!load_float_network(checkpoint, net, &error)) {
            std::cerr << "cannot resume: " << error << "\n";
            return 1;
        }
    } else {
        // The untrained or resumed starting network sets the mark: an epoch replaces it only with
        // a lower held-out loss. Without held-out positions both losses are just 0.
        record.bestLoss = record.fallLoss = held.empty() ? 0.0 : trainer.loss(held, 0, held.size());
        if (!held.empty()) report("epoch 0  held-out loss %.6f", record.bestLoss);
        // Gives `net` a value before the loop, so a run whose epochs never improve, or that has
        // none, still has a network to write.
        net = finished_network(trainer, description);
        // With a state the files always hold the best network so far, the
        // starting one included, for a resumed training to pick up.
        if (!statePath.empty() && !(save(net) && save_state())) return 1;
    }
    // Rounds up to count a short last batch: 100,000 positions at batch 16384 make 7 steps, the
    // last of 1696. This matches the loop only because parts are whole batches; otherwise the
    // cosine rate and the time estimates would be off.
    const std::size_t stepsPerEpoch = std::size_t((data.size() + std::uint64_t(batch) - 1) / std::uint64_t(batch));
    const bool cosine = lrSchedule == "cosine";
    // The cosine rate is computed from this fixed base at each step, since the trainer's own rate
    // is overwritten and would compound.
    const double baseRate = opt.learningRate;
    // A training that patience ended stays ended when resumed, and one already at or past --epochs
    // skips straight to the summary.
    for (int e = record.epoch + 1; e <= epochs && !record.stopped; ++e) {
        PassStream stream(data, partSize, seed, std::uint64_t(e));
        auto te = std::chrono::steady_clock::now();
        double sum = 0.0, recentSum = 0.0;
        std::size_t step = 0, recentPositions = 0, done = 0;
        // The stream ends with a null pointer after a read error as well as at the end of the
        // pass, which is why its error is checked after the loop.
        while (const std::vector<PackedPosition>* part = stream.next()) {
            for (std::size_t b = 0; b < part->size(); b += std::size_t(batch)) {
                std::size_t n = std::min(std::size_t(batch), part->size() - b);
                // Set before the step, with steps counted from 0, so the very first step uses the
                // full base rate. With 10 epochs and base 0.001, epoch 6 starts halfway down, at
                // 0.0005.
                if (cosine) trainer.set_learning_rate(float(cosine_rate(baseRate, e, step, stepsPerEpoch, epochs)));
                // Weighting each batch's loss by its size keeps a short last batch from counting
                // as much as a full one in the means.
                const double l = trainer.step(part->data() + b, n) * double(n);
                sum += l, recentSum += l, recentPositions += n, done += n;
                // Progress: the mean loss of the steps since the last line, the
                // rate of this epoch so far and the time left at that rate.
                ++step;
                // The last step prints no progress line because the epoch's result line follows.
                // Testing progressSteps first avoids a modulo by zero.
                if (progressSteps && step % std::size_t(progressSteps) == 0 && step < stepsPerEpoch) {
                    // For example, 100 of 300 steps in 50 s is 0.5 s a step: 100 s left, shown as
                    // 1:40, and with two more epochs 400 s in all, 6:40. Time for held-out losses
                    // and saving is not counted, nor is an early stop.
                    const double secs = seconds_since(te), perStep = secs / double(step);
                    const double left = perStep * double(stepsPerEpoch - step);
                    std::printf("epoch %d  step %zu/%zu  loss %.6f  %.0f positions/s  epoch %s left, all %s left\n",
                                e, step, stepsPerEpoch, recentSum / double(recentPositions), double(done) / secs,
                                duration_text(left).c_str(),
                                duration_text(left + perStep * double(stepsPerEpoch) * double(epochs - e)).c_str());
                    std::fflush(stdout);
                    recentSum = 0.0, recentPositions = 0;
                }
            }
        }
        // Leaves before this epoch touches the output files or the state, so those of earlier
        // epochs stand.
        if (!stream.error().empty()) { std::cerr << stream.error() << "\n"; return 1; }
        // Taken before the held-out loss is computed, so the reported speed is that of training
        // alone.
        double secs = seconds_since(te);
        double heldLoss = held.empty() ? 0.0 : trainer.loss(held, 0, held.size());
        auto ph = trainer.take_phase_times();
        report("epoch %d  lr %.6f  train loss %.6f  held-out loss %.6f  %.0f positions/s"
               "  (%.1f s: forward/backward %.1f, index %.1f, gradients %.1f, Adam %.1f)",
               e, double(trainer.learning_rate()), sum / double(done), heldLoss, double(done) / secs, secs, ph[0],
               ph[1], ph[2], ph[3]);
        // Comes after the report, which shows the rate this epoch used, and before the state is
        // saved from the trainer. With the defaults the rates run 0.001, 0.00085, 0.0007225.
        if (!cosine) trainer.set_learning_rate(float(trainer.learning_rate() * lrDrop));
        // A tie keeps the earlier epoch, and a loss that is not a number compares false and never
        // replaces the best network.
        if (held.empty() || heldLoss < record.bestLoss) {
            record.bestLoss = heldLoss, record.bestEpoch = e;
            net = finished_network(trainer, description);
            if (!save(net)) return 1;
        }
        // Compared with the last clear fall, not the previous epoch, so small gains add up. From
        // 0.1, a loss of 0.09995 is saved as best but does not count here; a following 0.09989
        // does, being below 0.0999.
        if (heldLoss < record.fallLoss * 0.999)
            record.fallLoss = heldLoss, record.fallEpoch = e;
        record.epoch = e;
        // With patience 3 and the last clear fall in epoch 4, training stops after epoch 7. The
        // final planned epoch is exempt, so `stopped` stays false and a later run with more epochs
        // can go on.
        if (patience && !held.empty() && e - record.fallEpoch >= patience && e < epochs) {
            report("held-out loss not 0.1%% lower for %d epoch%s: stopping after epoch %d", patience,
                   patience == 1 ? "" : "s", e);
            record.stopped = true;
        }
        // Comes last, once the record holds this epoch's losses, its lines and any stop, and after
        // the best network has been written.
        if (!save_state()) return 1;
    }
    std::printf("training time %.1f s\n", seconds_since(t0));
    // No epoch beat the starting network, so nothing in the loop saved it; this makes sure both
    // output files exist.
    if (record.bestEpoch == 0 && !save(net)) return 1;
    if (held.empty())
        std::printf("wrote %s and %s (epoch %d)\n", out.c_str(), checkpoint.c_str(), record.bestEpoch);
    else
        std::printf("wrote %s and %s (epoch %d, lowest held-out loss %.6f)\n", out.c_str(), checkpoint.c_str(),
                    record.bestEpoch, record.bestLoss);
    // Measures the kept network, which may be older than the trainer's current weights, to show
    // how much quantising costs on positions outside the training set.
    if (!held.empty()) {
        Agreement a = measure_agreement(net, quantised(net), held, 0);
        print_agreement(a, "quantised vs float (trainer's integer inference), held-out");
    }
    return 0;
}
