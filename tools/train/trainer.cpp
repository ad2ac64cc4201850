/*
 * Trains a small evaluation network on packed positions with Adam. A batch first runs forward and
 * backward per position, then the positions are regrouped by the feature rows they use, and
 * finally each used row, the shared bias and the dense stacks are updated by the worker pool. The
 * forward pass reads half-precision copies of the input rows, so code that changes the float rows
 * has to call refresh_row before the next pass. Weights, moments, step count and scratch buffers
 * are members, so one trainer handles one step or loss call at a time.
 */
#include "train/trainer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <random>
#include <string>

#include "train/half.h"

namespace Velloran::Train {

namespace {

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }
inline float clip01(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }
// Strict at both ends to match clip01: a value that was clipped to 0 or 1 sits on a flat part, so
// no gradient goes back through it.
inline bool inside(float x) { return x > 0.0f && x < 1.0f; }

// Offsets counted in floats, because the stacks live one after another in a flat float vector.
// Entry i of a block of stack s is at s * StackFloats + offset + i, which relies on FloatStack
// holding nothing but floats.
constexpr int OffB1 = int(offsetof(FloatStack, b1) / sizeof(float));
constexpr int OffW1 = int(offsetof(FloatStack, w1) / sizeof(float));
constexpr int OffB2 = int(offsetof(FloatStack, b2) / sizeof(float));
constexpr int OffW2 = int(offsetof(FloatStack, w2) / sizeof(float));
constexpr int OffB3 = int(offsetof(FloatStack, b3) / sizeof(float));
constexpr int OffW3 = int(offsetof(FloatStack, w3) / sizeof(float));

// Dense parameters at these offsets of a stack are signed-byte weights; the
// others are 32-bit biases whose range is never reached in practice.
inline bool is_weight(int i) {
    return (i >= OffW1 && i < OffW1 + L1Out * L1In) || (i >= OffW2 && i < OffW2 + L2Out * L1Out)
        || (i >= OffW3 && i < OffW3 + L2Out);
}
constexpr float BiasLimit = 200000.0f;
constexpr int KingBucketCount = FeatureCount / PieceSquares;  // 32
constexpr int SliceLanes = 16;                       // one 64-byte line
constexpr int LaneSlices = Lanes / SliceLanes;       // 64

// Material start values per piece type in float output units, chosen so
// that the blended material output equals the classical piece values
// (mean of middle and end game).
float start_material(int type) {
    // The entries are piece values averaged over both game phases. Dividing by MaterialWeight /
    // 128 cancels the factor that forward_backward puts on the material term, so type 1
    // contributes (126 + 208) / 2 = 167 to the blended output, measured in engine value.
    static const float values[7] = {0, (126 + 208) / 2.0f, (781 + 854) / 2.0f, (825 + 915) / 2.0f,
                                    (1276 + 1380) / 2.0f, (2538 + 2682) / 2.0f, 0};
    return values[type] / ValuePerUnit / (MaterialWeight / 128.0f);
}

// Start value of the material weight of a feature (own pieces positive).
float start_material_of_feature(int f) {
    int kind = (f % PieceSquares) / 64;  // 0..9 pieces own/other alternating, 10 kings
    // Kinds pair up by type, even for own and odd for other: kind 3 gives type 3 / 2 + 1 = 2 with
    // a minus sign. The forward pass halves the difference of the two perspectives, so a piece
    // seen as +v by one and -v by the other counts as v once.
    return kind == 10 ? 0.0f : start_material(kind / 2 + 1) * (kind % 2 ? -1.0f : 1.0f);
}

} // namespace

float target_of(const TrainingPosition& pos, float lambda, float scale) {
    // The stored result is from the view of side 0, so it is turned to the side to move: a
    // negative result with side 1 to move is a win, 1.0. With lambda 0.7, a score of 0 and a win,
    // the target is 0.7 * 0.5 + 0.3 * 1 = 0.65.
    float result = pos.result == 0 ? 0.5f : ((pos.result > 0) == (pos.sideToMove == 0)) ? 1.0f : 0.0f;
    return lambda * sigmoid(float(pos.score) / scale) + (1.0f - lambda) * result;
}

// Factor between the network's output and the value the engine would report, so that training
// compares the final value with the score. The division is an integer one: npm 8000 gives 1136 +
// 156 = 1292, or 1.262 after dividing by 1024; a rule50 of 100 then scales it by 107 / 207 to
// about 0.652.
float engine_value_factor(const TrainingPosition& pos) {
    // The engine's non-pawn material: middle-game values of both sides.
    int npm = 0;
    for (int pc : pos.board)
        if ((pc & 7) != PAWN) npm += PieceValue[MG][pc & 15];
    // The cap keeps the last factor at 1 / 207 or more. At 207 it would be zero and the position
    // could teach nothing, and beyond that the sign of the output would flip.
    const int rule50 = std::min(pos.rule50, 206);
    return float(1136 + 20 * npm / 1024) / 1024.0f * float(207 - rule50) / 207.0f;
}

// At least one worker is created, whatever the option says. The buffers sized here keep their
// sizes, and load_state compares against those of the weights and moments; the per-batch buffers
// grow in step_on instead.
Trainer::Trainer(const TrainerOptions& options) : opt(options), pool(std::max(1, options.threads)) {
    const std::size_t nw = std::size_t(FeatureCount) * Lanes, np = std::size_t(FeatureCount) * PsqtBuckets;
    ftW.assign(nw, 0.0f), ftM.assign(nw, 0.0f), ftV.assign(nw, 0.0f);
    psW.assign(np, 0.0f), psM.assign(np, 0.0f), psV.assign(np, 0.0f);
    // Without the factoriser the shared blocks stay empty. Loops and fills over them then do
    // nothing, and a saved state records their size as 0, so it cannot be loaded into a trainer
    // with the other setting.
    if (opt.factorise) {
        const std::size_t vw = std::size_t(PieceSquares) * Lanes, vp = std::size_t(PieceSquares) * PsqtBuckets;
        vW.assign(vw, 0.0f), vM.assign(vw, 0.0f), vV.assign(vw, 0.0f);
        vpW.assign(vp, 0.0f), vpM.assign(vp, 0.0f), vpV.assign(vp, 0.0f);
        mergedP.assign(np, 0.0f);
    }
    biasW.assign(Lanes, 0.0f), biasM.assign(Lanes, 0.0f), biasV.assign(Lanes, 0.0f);
    const std::size_t nd = std::size_t(StackCount) * StackFloats;
    denseW.assign(nd, 0.0f), denseM.assign(nd, 0.0f), denseV.assign(nd, 0.0f);
    // One gradient buffer per worker lets phase 1 add without locks. They must be all zero when a
    // step begins; step_on clears them again while it sums them.
    denseG.assign(pool.size(), std::vector<float>(nd, 0.0f));
    biasG.assign(pool.size(), std::vector<float>(Lanes, 0.0f));
    losses.assign(pool.size(), 0.0);
    rowStart.assign(FeatureCount + 1, 0);
    rowFill.assign(FeatureCount, 0);
    forwardW.assign(nw, 0);
    ftGrad.assign(std::size_t(FeatureCount) * Lanes, 0.0f);
}

void Trainer::initialise(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    // The draws come from one generator in a fixed order, input rows first and then the stacks, so
    // reordering the loops below changes the network that a given seed produces.
    auto uniform = [&](float a) { return std::uniform_real_distribution<float>(-a, a)(rng); };
    // Small input-layer rows and no bias: the sums of about 30 rows start
    // near 0 (spread about 0.06), so the first layer sees small, sparse
    // inputs. Inputs that all start near 0.5 make every Adam step move each
    // first-layer sum by about 2048 x lr x 0.5, which drives all of those
    // units out of their range for good.
    for (float& w : ftW) w = uniform(0.02f);
    for (float& b : biasW) b = 0.0f;
    // Material: piece values, in the shared rows when there are any.
    std::fill(psW.begin(), psW.end(), 0.0f);
    std::fill(vpW.begin(), vpW.end(), 0.0f);
    std::fill(vW.begin(), vW.end(), 0.0f);
    for (int f = 0; f < (opt.factorise ? PieceSquares : FeatureCount); ++f)
        for (int b = 0; b < PsqtBuckets; ++b)
            (opt.factorise ? vpW : psW)[std::size_t(f) * PsqtBuckets + b] = start_material_of_feature(f);
    for (int s = 0; s < StackCount; ++s) {
        float* d = &denseW[std::size_t(s) * StackFloats];
        // The hidden biases start at 0.3, inside the open range from 0 to 1, and the weights
        // shrink with the square root of the input count. Most units can therefore pass gradient
        // from the first step.
        for (int i = 0; i < L1Out; ++i) d[OffB1 + i] = 0.3f;
        for (int i = 0; i < L1Out * L1In; ++i) d[OffW1 + i] = uniform(1.0f / std::sqrt(float(L1In)));
        for (int i = 0; i < L2Out; ++i) d[OffB2 + i] = 0.3f;
        for (int i = 0; i < L2Out * L1Out; ++i) d[OffW2 + i] = uniform(1.0f / std::sqrt(float(L1Out)));
        d[OffB3] = 0.0f;
        for (int i = 0; i < L2Out; ++i) d[OffW3 + i] = uniform(1.0f / std::sqrt(float(L2Out)));
    }
    for (auto* v : {&ftM, &ftV, &psM, &psV, &vM, &vV, &vpM, &vpV, &biasM, &biasV, &denseM, &denseV})
        std::fill(v->begin(), v->end(), 0.0f);
    // Has to follow all changes to the own and shared rows, since the forward copies are built
    // from both.
    for (int f = 0; f < FeatureCount; ++f) refresh_row(std::size_t(f));
    t = 0;
}

namespace {

// rows holds KingBucketCount blocks of PieceSquares rows of width floats;
// shared gets the mean of each piece-square's rows, and rows the differences.
void split_shared(std::vector<float>& rows, std::vector<float>& shared, int width) {
    // If 31 buckets hold 0.1 and one holds 0.42, the shared value becomes 3.52 / 32 = 0.11 and the
    // rows keep -0.01 and 0.31. Shared plus own gives the old value back, up to rounding, so the
    // output of the network is kept.
    for (int g = 0; g < PieceSquares; ++g)
        for (int l = 0; l < width; ++l) {
            double sum = 0;
            for (int kb = 0; kb < KingBucketCount; ++kb)
                sum += rows[(std::size_t(kb) * PieceSquares + std::size_t(g)) * width + l];
            const float mean = float(sum / KingBucketCount);
            shared[std::size_t(g) * width + l] = mean;
            for (int kb = 0; kb < KingBucketCount; ++kb)
                rows[(std::size_t(kb) * PieceSquares + std::size_t(g)) * width + l] -= mean;
        }
}

} // namespace

void Trainer::set_network(const FloatNetwork& net) {
    ftW = net.ftWeights, psW = net.psqtWeights, biasW = net.ftBias;
    if (opt.factorise) {
        // A network holds whole rows. The shared row of a piece on a square
        // takes what its king-bucket rows have in common (their mean) and
        // each bucket row keeps the rest, as in a training that ran
        // factorised; row decay then shrinks only what a bucket adds, not
        // the whole of what the network knows.
        split_shared(ftW, vW, Lanes);
        split_shared(psW, vpW, PsqtBuckets);
    }
    for (int f = 0; f < FeatureCount; ++f) refresh_row(std::size_t(f));
    for (int s = 0; s < StackCount; ++s)
        std::memcpy(&denseW[std::size_t(s) * StackFloats], &net.stacks[s], sizeof(FloatStack));
    // The moments belong to the weights that were replaced. They are cleared together with the
    // step count, because the bias correction in step_on assumes that moments at t = 0 are zero.
    for (auto* v : {&ftM, &ftV, &psM, &psV, &vM, &vV, &vpM, &vpV, &biasM, &biasV, &denseM, &denseV})
        std::fill(v->begin(), v->end(), 0.0f);
    t = 0;
}

// A template so that saving gets pointers to const vectors and loading gets writable ones from the
// same list. The order is part of the saved format: changing it would put blocks of equal size
// into the wrong place without any size check failing.
template <typename Self>
auto Trainer::state_blocks(Self& self) {
    return std::array{&self.ftW, &self.ftM, &self.ftV, &self.psW, &self.psM, &self.psV,
                      &self.vW, &self.vM, &self.vV, &self.vpW, &self.vpM, &self.vpV,
                      &self.biasW, &self.biasM, &self.biasV, &self.denseW, &self.denseM, &self.denseV};
}

// A text line with the step count, the learning rate (as a hex float, so it
// comes back exactly) and the sizes of the blocks, then the blocks.
bool Trainer::save_state(std::ostream& os) const {
    const auto blocks = state_blocks(*this);
    char head[64];
    std::snprintf(head, sizeof head, "adam %lld %a", t, double(opt.learningRate));
    os << head;
    for (const auto* b : blocks) os << ' ' << b->size();
    os << '\n';
    for (const auto* b : blocks) write_floats(os, b->data(), b->size());
    return bool(os);
}

// The step count, block sizes and line end are checked before a block is touched, so a state of
// another shape leaves the trainer as it was. A failure while the blocks are being read leaves
// them partly overwritten, with the old step count and stale forward copies; the trainer then has
// to be initialised again.
bool Trainer::load_state(std::istream& is) {
    const auto blocks = state_blocks(*this);
    std::string word, lr;
    long long steps = 0;
    // The learning rate is taken as a word and converted by strtof below, since stream extraction
    // does not reliably accept hexadecimal floats.
    if (!(is >> word >> steps >> lr) || word != "adam" || steps < 0) return false;
    for (const auto* b : blocks) {
        std::size_t n = 0;
        if (!(is >> n) || n != b->size()) return false;
    }
    // Takes exactly the one character that ends the header. The block data starts right behind it,
    // so skipping further whitespace here could swallow part of the data.
    if (is.get() != '\n') return false;
    for (auto* b : blocks) read_floats(is, b->data(), b->size());
    if (!is) return false;
    t = steps;
    opt.learningRate = std::strtof(lr.c_str(), nullptr);
    for (int f = 0; f < FeatureCount; ++f) refresh_row(std::size_t(f));
    return true;
}

// Folds each shared row back into its bucket rows, the reverse of the split in set_network. It
// works from the full-precision weights and not from the half-precision forward copies.
FloatNetwork Trainer::network() const {
    FloatNetwork net;
    net.ftBias = biasW;
    net.ftWeights = ftW;
    net.psqtWeights = psW;
    if (opt.factorise)
        for (std::size_t f = 0; f < std::size_t(FeatureCount); ++f) {
            const std::size_t v = f % PieceSquares;
            for (int l = 0; l < Lanes; ++l) net.ftWeights[f * Lanes + l] += vW[v * Lanes + l];
            for (int b = 0; b < PsqtBuckets; ++b) net.psqtWeights[f * PsqtBuckets + b] += vpW[v * PsqtBuckets + b];
        }
    for (int s = 0; s < StackCount; ++s)
        std::memcpy(&net.stacks[s], &denseW[std::size_t(s) * StackFloats], sizeof(FloatStack));
    return net;
}

// Computes one position's squared error and, if backward is set, its gradients. Dense and bias
// gradients are added to the given buffers, while dacc and dpsqt are overwritten; the caller
// spreads those two over the active rows. Without backward the gradient pointers may be null.
float Trainer::forward_backward(const PackedPosition& rec, ActiveFeatures& af, float* dacc, float& dpsqt,
                                float* grads, float* biasGrad, bool backward) {
    TrainingPosition pos;
    if (!unpack(rec, pos)) {
        // A record that does not unpack yields zero loss and no active features, so it adds no
        // pairs in phase 2. It still counts in the number of positions that the mean is divided
        // by.
        af.count = 0;
        dpsqt = 0.0f;
        if (dacc) std::fill(dacc, dacc + L1In, 0.0f);
        return 0.0f;
    }
    active_features(pos, af);
    const float target = target_of(pos, opt.lambda, opt.scale);
    // Takes the raw output to the scale of the score: network units to engine value, then divided
    // by the same scale as in target_of. Prediction and target thus go through the same sigmoid.
    const float toProbability = engine_value_factor(pos) * ValuePerUnit / opt.scale;
    const std::uint16_t* W = forwardW.data();
    const float* P = opt.factorise ? mergedP.data() : psW.data();

    alignas(64) float acc[L1In], x[L1In];
    float psqt[2] = {0.0f, 0.0f};
    for (int p = 0; p < 2; ++p) {
        // The first Lanes entries belong to perspective 0 and the next Lanes to perspective 1.
        // Both start from the same bias, which is why its gradient later sums the two halves.
        float* a = acc + p * Lanes;
        std::copy(biasW.begin(), biasW.end(), a);
        for (int k = 0; k < af.count; ++k) {
            const std::size_t f = af.index[p][k];
            add_half(a, W + f * Lanes, Lanes);
            psqt[p] += P[f * PsqtBuckets + af.bucket];
        }
    }
    for (int k = 0; k < L1In; ++k) x[k] = clip01(acc[k]);

    // The position's bucket picks both the dense stack and the material column, so other stacks
    // receive no gradient from this position.
    const float* s = &denseW[std::size_t(af.bucket) * StackFloats];
    float h1[L1Out], c1[L1Out], h2[L2Out], c2[L2Out];
    for (int i = 0; i < L1Out; ++i) {
        h1[i] = s[OffB1 + i] + dot16(s + OffW1 + i * L1In, x, L1In);
        c1[i] = clip01(h1[i]);
    }
    float positional = s[OffB3];
    for (int i = 0; i < L2Out; ++i) {
        float h = s[OffB2 + i];
        for (int j = 0; j < L1Out; ++j) h += s[OffW2 + i * L1Out + j] * c1[j];
        h2[i] = h;
        c2[i] = clip01(h);
        positional += s[OffW3 + i] * c2[i];
    }
    const float material = (psqt[0] - psqt[1]) * 0.5f;
    const float out = (MaterialWeight * material + PositionalWeight * positional) / 128.0f;
    const float prob = sigmoid(out * toProbability);
    const float err = prob - target;
    if (!backward) return err * err;

    // Gradients of this position's loss; the caller divides by the batch size.
    const float g = 2.0f * err * prob * (1.0f - prob) * toProbability;
    const float dpos = g * PositionalWeight / 128.0f;
    // This is the gradient for the material sum of perspective 0; perspective 1 enters with a
    // minus sign, so users of dpsqt negate it there.
    dpsqt = g * MaterialWeight / 128.0f * 0.5f;

    float* gs = grads + std::size_t(af.bucket) * StackFloats;
    float dc1[L1Out] = {};
    gs[OffB3] += dpos;
    for (int i = 0; i < L2Out; ++i) {
        // Comes before the range test on purpose: a unit clipped at 1 still feeds the output, so
        // its outgoing weight has a gradient, while its own bias and inputs have none.
        gs[OffW3 + i] += dpos * c2[i];
        if (!inside(h2[i])) continue;
        const float dh2 = dpos * s[OffW3 + i];
        gs[OffB2 + i] += dh2;
        for (int j = 0; j < L1Out; ++j) {
            gs[OffW2 + i * L1Out + j] += dh2 * c1[j];
            dc1[j] += dh2 * s[OffW2 + i * L1Out + j];
        }
    }
    alignas(64) float dx[L1In] = {};
    for (int i = 0; i < L1Out; ++i) {
        if (!inside(h1[i]) || dc1[i] == 0.0f) continue;
        const float dh1 = dc1[i];
        gs[OffB1 + i] += dh1;
        float* gw = gs + OffW1 + i * L1In;
        const float* w = s + OffW1 + i * L1In;
        for (int j = 0; j < L1In; ++j) {
            gw[j] += dh1 * x[j];
            dx[j] += dh1 * w[j];
        }
    }
    // An active row is added to the accumulator with factor 1, so this is also the gradient for
    // each row active in that perspective. Lanes that were clipped get 0.
    for (int k = 0; k < L1In; ++k) dacc[k] = inside(acc[k]) ? dx[k] : 0.0f;
    for (int l = 0; l < Lanes; ++l) biasGrad[l] += dacc[l] + dacc[Lanes + l];
    return err * err;
}

// Plain Adam with the bias correction already contained in stepSize, which step_on must set first.
// At t = 1 the corrections cancel, so a weight moves by about the learning rate however large its
// gradient is. The clamp comes last and keeps the weight within the given limits.
void Trainer::adam(float* w, const float* g, float* m, float* v, std::size_t n, float lo, float hi) const {
    const float b1 = opt.beta1, b2 = opt.beta2, eps = opt.epsilon, a = stepSize;
    for (std::size_t i = 0; i < n; ++i) {
        const float gi = g[i];
        m[i] = b1 * m[i] + (1.0f - b1) * gi;
        v[i] = b2 * v[i] + (1.0f - b2) * gi * gi;
        const float wi = w[i] - a * m[i] / (std::sqrt(v[i]) + eps);
        w[i] = std::min(std::max(wi, lo), hi);
    }
}

// Adam for the rows of one (piece, square): with the factoriser the 32
// king-bucket rows plus their shared row, otherwise a single row. The rows'
// gradients are in ftGrad already; the material gradients come from the
// row's (position, perspective) pairs.
void Trainer::update_group(int group, float* psGrads, float inv) {
    const int members = opt.factorise ? KingBucketCount : 1;
    // With shared rows each part gets half the range, so their sum fits.
    const float lim = opt.factorise ? FtLimit / 2 : FtLimit;
    const float plim = opt.factorise ? PsqtLimit / 2 : PsqtLimit;
    alignas(64) float sharedGrad[Lanes];
    float sharedPs[PsqtBuckets] = {};
    if (opt.factorise) std::fill(sharedGrad, sharedGrad + Lanes, 0.0f);
    bool any = false;
    for (int kb = 0; kb < members; ++kb) {
        const std::size_t f = opt.factorise ? std::size_t(kb) * PieceSquares + std::size_t(group) : std::size_t(group);
        const std::uint32_t b = rowStart[f], e = rowStart[f + 1];
        // More than a shortcut: the gradient pass skips unused rows, so ftGrad still holds values
        // of an earlier batch there and must not be read.
        if (b == e) continue;
        any = true;
        const float* g = &ftGrad[f * Lanes];
        float* gp = psGrads;
        std::fill(gp, gp + PsqtBuckets, 0.0f);
        for (std::uint32_t k = b; k < e; ++k) {
            // A pair packs the position number above one perspective bit, so 11 means position 5,
            // perspective 1.
            const std::uint32_t i = pairs[k] >> 1, p = pairs[k] & 1;
            gp[feats[i].bucket] += p ? -dpsqts[i] : dpsqts[i];
        }
        for (int j = 0; j < PsqtBuckets; ++j) gp[j] *= inv;
        // Lazy Adam: rows without positions in this batch keep their moments.
        if (opt.rowDecay > 0.0f) {
            // Decay acts on the row's own part and not on the shared row, which with the
            // factoriser pulls buckets towards what they have in common. It uses the plain
            // learning rate: 0.001 with a decay of 0.1 keeps 0.9999 of the weight.
            const float keep = 1.0f - opt.learningRate * opt.rowDecay;
            for (int l = 0; l < Lanes; ++l) ftW[f * Lanes + l] *= keep;
        }
        adam(&ftW[f * Lanes], g, &ftM[f * Lanes], &ftV[f * Lanes], Lanes, -lim, lim);
        adam(&psW[f * PsqtBuckets], gp, &psM[f * PsqtBuckets], &psV[f * PsqtBuckets], PsqtBuckets,
             -plim, plim);
        if (opt.factorise) {
            // The effective weight is own plus shared, so the shared row's gradient is the sum
            // over its bucket rows. It is gathered here and applied once after the loop.
            for (int l = 0; l < Lanes; ++l) sharedGrad[l] += g[l];
            for (int j = 0; j < PsqtBuckets; ++j) sharedPs[j] += gp[j];
        } else {
            refresh_row(f);
        }
    }
    if (!opt.factorise || !any) return;
    const std::size_t v = std::size_t(group);
    adam(&vW[v * Lanes], sharedGrad, &vM[v * Lanes], &vV[v * Lanes], Lanes, -lim, lim);
    adam(&vpW[v * PsqtBuckets], sharedPs, &vpM[v * PsqtBuckets], &vpV[v * PsqtBuckets], PsqtBuckets,
         -plim, plim);
    // The shared row has moved, so the forward copies of all its buckets are out of date,
    // including those with no position in this batch.
    for (int kb = 0; kb < members; ++kb) refresh_row(std::size_t(kb) * PieceSquares + v);
}

// The forward pass's copy of row f: own row plus shared row, in half
// precision; and the merged material row.
void Trainer::refresh_row(std::size_t f) {
    alignas(64) float merged[Lanes];
    const float* w = &ftW[f * Lanes];
    if (opt.factorise) {
        const std::size_t v = f % PieceSquares;
        for (int l = 0; l < Lanes; ++l) merged[l] = w[l] + vW[v * Lanes + l];
        for (int j = 0; j < PsqtBuckets; ++j)
            mergedP[f * PsqtBuckets + j] = psW[f * PsqtBuckets + j] + vpW[v * PsqtBuckets + j];
        w = merged;
    }
    to_half(w, &forwardW[f * Lanes], Lanes);
}

double Trainer::step(const std::vector<PackedPosition>& data, const std::uint32_t* indices, std::size_t n) {
    return step_on([&](std::size_t i) -> const PackedPosition& { return data[indices[i]]; }, n);
}

double Trainer::step(const PackedPosition* batch, std::size_t n) {
    return step_on([&](std::size_t i) -> const PackedPosition& { return batch[i]; }, n);
}

// record(i) is the batch's i-th record.
template <typename Record> double Trainer::step_on(Record record, std::size_t n) {
    if (n == 0) return 0.0;
    const int T = pool.size();
    feats.resize(n);
    daccs.resize(n * L1In);
    dpsqts.resize(n);
    const float inv = 1.0f / float(n);

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    // Phase 1: forward and backward per position.
    pool.run([&](int w) {
        // Each worker takes its own range of positions and writes to its own buffers. With another
        // worker count the partial sums are grouped differently and can round differently.
        auto [b, e] = share(n, w, T);
        double sum = 0.0;
        float* grads = denseG[w].data();
        float* bg = biasG[w].data();
        alignas(64) float dacc[L1In];
        for (std::size_t i = b; i < e; ++i) {
            sum += forward_backward(record(i), feats[i], dacc, dpsqts[i], grads, bg, true);
            // Lane-slice-major: slice s holds 16 lanes of every (position,
            // perspective) pair, so phase 3 sums one slice in cache.
            for (int p = 0; p < 2; ++p)
                for (int sl = 0; sl < LaneSlices; ++sl)
                    std::copy(dacc + p * Lanes + sl * SliceLanes, dacc + p * Lanes + (sl + 1) * SliceLanes,
                              &daccs[(std::size_t(sl) * 2 * n + 2 * i + std::size_t(p)) * SliceLanes]);
        }
        losses[w] = sum;
    });
    double total = 0.0;
    for (double l : losses) total += l;

    const auto t1 = Clock::now();
    // Phase 2: for each feature row the (position, perspective) pairs using it.
    std::fill(rowStart.begin(), rowStart.end(), 0u);
    for (std::size_t i = 0; i < n; ++i)
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < feats[i].count; ++k) ++rowStart[feats[i].index[p][k] + 1u];
    for (int f = 0; f < FeatureCount; ++f) rowStart[f + 1] += rowStart[f];
    pairs.resize(rowStart[FeatureCount]);
    // Filling moves the write positions forward, so it works on a copy; rowStart is still needed
    // for the row limits in phase 3.
    std::copy(rowStart.begin(), rowStart.end() - 1, rowFill.begin());
    for (std::size_t i = 0; i < n; ++i)
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < feats[i].count; ++k)
                pairs[rowFill[feats[i].index[p][k]]++] = std::uint32_t(i) << 1 | std::uint32_t(p);

    const auto t2 = Clock::now();
    // Phase 3: Adam.
    ++t;
    stepSize = opt.learningRate * std::sqrt(1.0f - std::pow(opt.beta2, float(t)))
             / (1.0f - std::pow(opt.beta1, float(t)));
    // Row gradients, one lane slice at a time.
    const std::size_t pairCount = pairs.size();
    std::atomic<int> nextSlice{0};
    pool.run([&](int) {
        // Workers draw slices from a counter, and a slice covers its own 16 lanes of each row, so
        // no two write the same gradients. Relaxed order is enough since the counter only hands
        // out numbers.
        for (int sl; (sl = nextSlice.fetch_add(1, std::memory_order_relaxed)) < LaneSlices;) {
            const float* base = &daccs[std::size_t(sl) * 2 * n * SliceLanes];
            for (int f = 0; f < FeatureCount; ++f) {
                const std::uint32_t b = rowStart[f], e = rowStart[f + 1];
                if (b == e) continue;
                float acc[SliceLanes] = {};
                for (std::uint32_t k = b; k < e; ++k) {
                    // The pairs of the next rows are known: fetch ahead.
                    if (k + 16 < pairCount) __builtin_prefetch(base + std::size_t(pairs[k + 16]) * SliceLanes);
                    // The packed pair, twice the position plus the perspective, is directly the
                    // index within the slice. With n = 4, slice 2 and pair 3, the data starts at
                    // (2 * 8 + 3) * 16 = 304, where phase 1 put it.
                    const float* d = base + std::size_t(pairs[k]) * SliceLanes;
                    for (int l = 0; l < SliceLanes; ++l) acc[l] += d[l];
                }
                float* g = &ftGrad[std::size_t(f) * Lanes + std::size_t(sl) * SliceLanes];
                for (int l = 0; l < SliceLanes; ++l) g[l] = acc[l] * inv;
            }
        }
    });
    const auto t3 = Clock::now();
    const int groups = opt.factorise ? PieceSquares : FeatureCount;
    std::atomic<int> nextGroup{0};
    const std::size_t nd = denseW.size();
    // A separate run, because a row can be updated only when all its lane slices are summed. A
    // group owns its rows alone, so workers need no locks.
    pool.run([&](int w) {
        float psGrads[PsqtBuckets];
        for (;;) {
            // A factorised group already covers all king buckets of one piece-square; single rows
            // are handed out 32 at a time to keep the counter from being hit for each small piece
            // of work.
            const int chunk = opt.factorise ? 1 : 32;
            int g0 = nextGroup.fetch_add(chunk, std::memory_order_relaxed);
            if (g0 >= groups) break;
            for (int g = g0; g < std::min(groups, g0 + chunk); ++g) update_group(g, psGrads, inv);
        }
        auto [lb, le] = share(Lanes, w, T);
        for (std::size_t l = lb; l < le; ++l) {
            float g = 0.0f;
            // Adds the workers' sums for this lane and clears them for the next batch in the same
            // pass.
            for (int k = 0; k < T; ++k) g += biasG[k][l], biasG[k][l] = 0.0f;
            g *= inv;
            adam(&biasW[l], &g, &biasM[l], &biasV[l], 1, -FtLimit, FtLimit);
        }
        auto [db, de] = share(nd, w, T);
        for (std::size_t i = db; i < de; ++i) {
            float g = 0.0f;
            for (int k = 0; k < T; ++k) g += denseG[k][i], denseG[k][i] = 0.0f;
            g *= inv;
            const int off = int(i % std::size_t(StackFloats));
            const float lo = is_weight(off) ? WeightMin : -BiasLimit, hi = is_weight(off) ? WeightMax : BiasLimit;
            // Unlike the input rows, dense parameters are updated on each step. A stack without
            // positions in the batch has zero gradient, but its old momentum still moves it.
            adam(&denseW[i], &g, &denseM[i], &denseV[i], 1, lo, hi);
        }
    });
    const auto t4 = Clock::now();
    phaseTimes[0] += std::chrono::duration<double>(t1 - t0).count();
    phaseTimes[1] += std::chrono::duration<double>(t2 - t1).count();
    phaseTimes[2] += std::chrono::duration<double>(t3 - t2).count();
    phaseTimes[3] += std::chrono::duration<double>(t4 - t3).count();
    return total / double(n);
}

// Returns the seconds summed since the last call and starts again from zero. The order is forward
// and backward, regrouping, row gradients, updates.
std::array<double, 4> Trainer::take_phase_times() {
    std::array<double, 4> r = phaseTimes;
    phaseTimes = {};
    return r;
}

// Gives the stored parameter itself; with the factoriser, a row entry is the bucket's own part
// without the shared one. An index out of range throws.
float& Trainer::parameter_ref(Block block, std::size_t index) {
    switch (block) {
    case Block::FtWeights: return ftW.at(index);
    case Block::FtBias: return biasW.at(index);
    case Block::Psqt: return psW.at(index);
    default: return denseW.at(index);
    }
}

float Trainer::parameter(Block block, std::size_t index) { return parameter_ref(block, index); }

void Trainer::set_parameter(Block block, std::size_t index, float value) {
    parameter_ref(block, index) = value;
    // The forward pass reads merged or rounded copies of the rows, so the change would have no
    // effect without this. Very small changes to input weights can still vanish in the rounding to
    // half precision. Biases and dense weights are read directly.
    if (block == Block::FtWeights) refresh_row(index / Lanes);
    if (block == Block::Psqt) refresh_row(index / PsqtBuckets);
}

double Trainer::position_loss(const PackedPosition& rec) {
    ActiveFeatures af;
    float dpsqt;
    return forward_backward(rec, af, nullptr, dpsqt, nullptr, nullptr, false);
}

// Gradient of position_loss for one parameter, not divided by a batch size. For a row entry it
// collects the contributions of both perspectives, as phase 3 does; a material entry counts only
// if its column is the position's bucket.
double Trainer::position_gradient(const PackedPosition& rec, Block block, std::size_t index) {
    ActiveFeatures af;
    std::vector<float> dacc(L1In), grads(denseW.size(), 0.0f), bias(Lanes, 0.0f);
    float dpsqt = 0.0f;
    forward_backward(rec, af, dacc.data(), dpsqt, grads.data(), bias.data(), true);
    double g = 0.0;
    switch (block) {
    case Block::FtWeights:
    case Block::Psqt: {
        const std::size_t width = block == Block::Psqt ? PsqtBuckets : Lanes;
        const std::size_t f = index / width, lane = index % width;
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < af.count; ++k) {
                if (af.index[p][k] != f) continue;
                if (block == Block::FtWeights) g += dacc[std::size_t(p) * Lanes + lane];
                else if (int(lane) == af.bucket) g += p ? -dpsqt : dpsqt;
            }
        return g;
    }
    case Block::FtBias: return bias.at(index);
    default: return grads.at(index);
    }
}

// Mean loss over the positions from begin up to but not including end, 0 for an empty range.
// Weights and moments stay untouched, but the per-worker loss slots are the same ones that step_on
// uses.
double Trainer::loss(const std::vector<PackedPosition>& data, std::size_t begin, std::size_t end) {
    if (end <= begin) return 0.0;
    const int T = pool.size();
    pool.run([&](int w) {
        auto [b, e] = share(end - begin, w, T);
        ActiveFeatures af;
        float dpsqt;
        double sum = 0.0;
        for (std::size_t i = begin + b; i < begin + e; ++i)
            sum += forward_backward(data[i], af, nullptr, dpsqt, nullptr, nullptr, false);
        losses[w] = sum;
    });
    double total = 0.0;
    for (double l : losses) total += l;
    return total / double(end - begin);
}

} // namespace Velloran::Train
