#ifndef TRAIN_TRAINER_H_INCLUDED
#define TRAIN_TRAINER_H_INCLUDED

// Float training of the network on the CPU with all worker threads.
//
// Loss: the prediction p = sigmoid(k * eval / scale) is compared with the target
// t = lambda * sigmoid(score / scale) + (1 - lambda) * result, where eval is
// the network's adjusted output and score the stored search score (both in
// internal value units, side to move's point of view) and result is 1, 0.5
// or 0 for a win, draw or loss of the side to move; the loss is (p - t)^2
// averaged over the batch. k is engine_value_factor: the engine does not use
// the network's value as it is but scales it by the material on the board and
// damps it by the fifty-move counter, so the network learns the value that,
// once the engine has done this, matches the search score.
//
// One step on a batch runs in three phases on the worker pool:
//  1. per position (positions split between workers): features, forward
//     pass, backward pass through the layer stack into per-worker gradients,
//     and the gradient of the two accumulators;
//  2. an index from every feature row to the positions that use it;
//  3. per group of rows (dynamically shared between workers): the sparse
//     feature-transformer gradient of each row, summed over its positions
//     only, and at once Adam on that row, clipped to what the integer
//     network can represent; then Adam on the biases and layer stacks.
//
// With factorise set, every feature also has a shared row for its (piece,
// square) that is common to all 32 king buckets; it speeds up learning from
// little data. The forward pass reads merged rows (own row + shared row), so
// the shared rows cost nothing per position: a shared row's gradient is the
// sum of the gradients of its 32 real rows, which phase 3 handles together.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "train/network.h"
#include "train/threadpool.h"
#include "train/trainingdata.h"

namespace Velloran::Train {

struct TrainerOptions {
    int threads = 1;
    float learningRate = 1e-3f;
    float beta1 = 0.9f, beta2 = 0.999f, epsilon = 1e-8f;
    float lambda = 0.75f;   // weight of the search score against the result
    float scale = 400.0f;   // value units per logistic unit (about two pawns)
    bool factorise = true;
    // Decoupled weight decay of the king-bucket rows (not the shared rows),
    // applied whenever a row is updated: it pulls what a king bucket adds to
    // the shared row towards zero unless the data keep asking for it.
    float rowDecay = 0.0f;
};

// Target win probability of a record for its side to move.
float target_of(const TrainingPosition& pos, float lambda, float scale);

// The factor the engine's evaluation applies to the network's value of the
// position: (1136 + 20 * npm / 1024) / 1024 for the non-pawn material npm of
// both sides, times the fifty-move damping (207 - rule50) / 207.
float engine_value_factor(const TrainingPosition& pos);

class Trainer {
public:
    explicit Trainer(const TrainerOptions& options);

    // Random start: small uniform weights, piece values in the material
    // weights so the first evaluations already count material.
    void initialise(std::uint64_t seed);
    // Starts from a given network; with the factoriser its rows are split
    // into shared rows (the mean over the king buckets) and the rest.
    void set_network(const FloatNetwork& net);
    // The network in its exact architecture (virtual rows folded in).
    FloatNetwork network() const;

    void set_learning_rate(float lr) { opt.learningRate = lr; }
    float learning_rate() const { return opt.learningRate; }

    // One Adam step on the records data[indices[0..n)]; returns the mean loss.
    double step(const std::vector<PackedPosition>& data, const std::uint32_t* indices, std::size_t n);
    // One Adam step on the records batch[0..n).
    double step(const PackedPosition* batch, std::size_t n);
    // Mean loss over the records data[begin, end) without changing anything.
    double loss(const std::vector<PackedPosition>& data, std::size_t begin, std::size_t end);

    int threads() const { return pool.size(); }

    // The whole learning state: parameters, shared rows, Adam moments, step
    // count and learning rate. A trainer with the same options and threads
    // that loads it goes on exactly as the one that saved it would have.
    // load_state fails on a state of another shape (factorised or not) or a
    // short stream, and then leaves the trainer to be started afresh.
    bool save_state(std::ostream& os) const;
    bool load_state(std::istream& is);

    // Access for checking the backward pass against finite differences:
    // a parameter by block and index (feature rows only without the
    // factoriser, where they are what the forward pass reads), the loss of
    // one position, and the backward pass's gradient of that loss.
    enum class Block { FtWeights, FtBias, Psqt, Dense };
    float parameter(Block block, std::size_t index);
    void set_parameter(Block block, std::size_t index, float value);
    double position_loss(const PackedPosition& rec);
    double position_gradient(const PackedPosition& rec, Block block, std::size_t index);
    // Seconds spent in step() since the last call: forward and backward
    // passes, the row index, the row gradients, Adam.
    std::array<double, 4> take_phase_times();

private:
    float forward_backward(const PackedPosition& rec, ActiveFeatures& af, float* dacc, float& dpsqt,
                           float* grads, float* biasGrad, bool backward);
    void adam(float* w, const float* g, float* m, float* v, std::size_t n, float lo, float hi) const;
    void update_group(int v, float* psGrads, float inv);
    void refresh_row(std::size_t f);
    float& parameter_ref(Block block, std::size_t index);
    template <typename Self> static auto state_blocks(Self& self);
    template <typename Record> double step_on(Record record, std::size_t n);

    TrainerOptions opt;
    WorkerPool pool;
    // Feature-transformer rows (FeatureCount x Lanes) and material rows
    // (FeatureCount x PsqtBuckets) with their Adam moments; with the
    // factoriser also the shared rows (PieceSquares x ...). The forward pass
    // reads forwardW, the half-precision copy of own row + shared row, and
    // mergedP, the merged material rows (psW itself without the factoriser).
    std::vector<float> ftW, ftM, ftV, psW, psM, psV;
    std::vector<float> vW, vM, vV, vpW, vpM, vpV;
    std::vector<std::uint16_t> forwardW;
    std::vector<float> mergedP;
    std::vector<float> biasW, biasM, biasV;
    std::vector<float> denseW, denseM, denseV;   // StackCount x StackFloats
    std::vector<std::vector<float>> denseG;      // one per worker
    std::vector<std::vector<float>> biasG;       // one per worker
    // Per batch: features and accumulator gradients of every position, and
    // for every feature row the list of (position, perspective) using it.
    std::vector<ActiveFeatures> feats;
    std::vector<float> daccs, dpsqts;   // accumulator gradients, by lane slice
    std::vector<float> ftGrad;          // FeatureCount x Lanes, rows used by the batch
    std::vector<std::uint32_t> rowStart, rowFill, pairs;
    std::vector<double> losses;
    std::array<double, 4> phaseTimes{};
    long long t = 0;               // Adam step count
    float stepSize = 0.0f;         // learning rate with bias correction
};

} // namespace Velloran::Train

#endif // #ifndef TRAIN_TRAINER_H_INCLUDED
