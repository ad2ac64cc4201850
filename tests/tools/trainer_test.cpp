// The trainer learns, and the network it exports computes what it trained.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <numeric>
#include <random>
#include <string>

#include "train/network.h"
#include "train/synthetic.h"
#include "train/trainer.h"

using namespace Velloran::Train;

namespace {

// Positions scored by material (which the starting network knows) plus a
// bonus it cannot know for the side to move's knights on the centre squares.
std::vector<PackedPosition> centre_knight_data(std::uint64_t seed, int n) {
    std::mt19937_64 rng(seed);
    std::vector<PackedPosition> data;
    for (int i = 0; i < n; ++i) {
        TrainingPosition p = random_position(rng, 3 + i % 6);
        const std::uint8_t knight = p.sideToMove ? 10 : 2;
        int knights = 0;
        for (int s : {27, 28, 35, 36}) {
            if (!p.board[s] && rng() % 2) p.board[s] = knight;
            knights += p.board[s] == knight;
        }
        static const int values[8] = {0, 208, 854, 915, 1380, 2682, 0, 0};
        int material = 0;
        for (int pc : p.board)
            if (pc) material += (pc >> 3) == p.sideToMove ? values[pc & 7] : -values[pc & 7];
        p.score = material + 600 * knights - 600;
        p.result = 0;
        data.push_back(pack(p));
    }
    return data;
}

double float_loss(const FloatNetwork& net, const std::vector<PackedPosition>& data, float lambda, float scale) {
    double sum = 0;
    for (const PackedPosition& r : data) {
        TrainingPosition p;
        EXPECT_TRUE(unpack(r, p));
        ActiveFeatures af;
        active_features(p, af);
        const double prob = 1.0 / (1.0 + std::exp(-evaluate(net, af, true) * engine_value_factor(p) / scale));
        const double err = prob - target_of(p, lambda, scale);
        sum += err * err;
    }
    return sum / double(data.size());
}

// Six shuffled passes over the data in steps of 256 positions.
void train_six_epochs(Trainer& trainer, const std::vector<PackedPosition>& train) {
    std::vector<std::uint32_t> order(train.size());
    std::iota(order.begin(), order.end(), 0u);
    std::mt19937_64 rng(4);
    for (int epoch = 0; epoch < 6; ++epoch) {
        std::shuffle(order.begin(), order.end(), rng);
        for (std::size_t b = 0; b < order.size(); b += 256) trainer.step(train, &order[b], 256);
    }
}

} // namespace

// The backward pass against central differences of the forward pass, for
// parameters of every block that the position actually uses (lanes and
// units away from their clipping limits, where the loss is smooth).
TEST(Trainer, BackwardPassMatchesFiniteDifferences) {
    TrainerOptions opt;
    opt.factorise = false;
    Trainer trainer(opt);
    trainer.initialise(8);
    // Lanes well inside their range, so that few probes step over a kink.
    for (std::size_t l = 0; l < Lanes; ++l) trainer.set_parameter(Trainer::Block::FtBias, l, 0.5f);
    std::mt19937_64 rng(12);
    using B = Trainer::Block;
    int checked[4] = {}, agree = 0, total = 0;
    for (int i = 0; i < 12; ++i) {
        TrainingPosition p = random_position(rng, 4 + 2 * i);
        p.score += 700;  // away from what the material start predicts
        const PackedPosition rec = pack(p);
        ActiveFeatures af;
        active_features(p, af);
        const std::size_t stack = std::size_t(af.bucket) * StackFloats;
        const std::size_t f = af.index[i % 2][i % af.count];
        struct Probe { B block; std::size_t index; };
        std::vector<Probe> probes;
        for (int k = 0; k < 6; ++k) {
            probes.push_back({B::FtWeights, f * Lanes + rng() % Lanes});
            probes.push_back({B::FtBias, rng() % Lanes});
            probes.push_back({B::Dense, stack + rng() % (8 + 8 * 2048)});           // first layer
            probes.push_back({B::Dense, stack + 8 + 8 * 2048 + rng() % (32 + 256)});  // second
            probes.push_back({B::Dense, stack + 8 + 8 * 2048 + 32 + 256 + rng() % 33});  // output
        }
        probes.push_back({B::Psqt, f * PsqtBuckets + std::size_t(af.bucket)});
        for (const Probe& pr : probes) {
            const double analytic = trainer.position_gradient(rec, pr.block, pr.index);
            const float saved = trainer.parameter(pr.block, pr.index), h = 1e-2f;
            trainer.set_parameter(pr.block, pr.index, saved + h);
            const double up = trainer.position_loss(rec);
            trainer.set_parameter(pr.block, pr.index, saved - h);
            const double down = trainer.position_loss(rec);
            trainer.set_parameter(pr.block, pr.index, saved);
            const double numeric = (up - down) / (2.0 * double(h));
            if (std::abs(numeric) < 1e-7 && std::abs(analytic) < 1e-7) continue;  // unused unit
            ++total, ++checked[int(pr.block)];
            // Agreement within 2% plus float noise; a step that crosses a
            // clipping limit spoils a probe now and then (measured: 193 of
            // 198 agree), a wrong backward pass spoils most of them.
            agree += std::abs(numeric - analytic) <= 0.02 * std::abs(numeric) + 2e-6;
        }
    }
    for (int b = 0; b < 4; ++b) EXPECT_GT(checked[b], 3) << "block " << b;
    EXPECT_GE(agree, total - total / 20) << agree << " of " << total;
}

TEST(Trainer, LearnsAndExportsWhatItLearned) {
    const std::vector<PackedPosition> train = centre_knight_data(1, 4096), held = centre_knight_data(2, 512);
    for (bool factorise : {true, false}) {
        TrainerOptions opt;
        opt.threads = 2;
        opt.factorise = factorise;
        opt.learningRate = 3e-3f;
        Trainer trainer(opt);
        trainer.initialise(3);
        const double before = trainer.loss(held, 0, held.size());
        const double trainBefore = trainer.loss(train, 0, train.size());
        EXPECT_NEAR(float_loss(trainer.network(), held, opt.lambda, opt.scale), before, 1e-5);

        train_six_epochs(trainer, train);
        const double after = trainer.loss(held, 0, held.size());
        const double trainAfter = trainer.loss(train, 0, train.size());
        // Measured: training loss 0.0233 -> 0.0106 (factorised) / 0.0108,
        // held-out 0.0229 -> 0.0153 / 0.0178.
        EXPECT_LT(trainAfter, 0.6 * trainBefore) << "factorise " << factorise;
        EXPECT_LT(after, 0.9 * before) << "factorise " << factorise;

        // The exported float network (shared rows folded in) gives the
        // trainer's own loss, and stays inside the integer ranges.
        const FloatNetwork net = trainer.network();
        EXPECT_NEAR(float_loss(net, held, opt.lambda, opt.scale), after, 1e-5);
        // The first hidden layer still takes part: its units are inside
        // their range for a good share of the positions (a network whose
        // units all left their range computes material only).
        double inside = 0;
        for (const PackedPosition& r : held) {
            TrainingPosition p;
            ASSERT_TRUE(unpack(r, p));
            ActiveFeatures af;
            active_features(p, af);
            for (float h : float_trace(net, af).h1) inside += h > 0.0f && h < 1.0f;
        }
        // Measured: 0.32 in both modes; 0.000 with inputs that start near 0.5.
        EXPECT_GT(inside / double(held.size() * L1Out), 0.15) << "factorise " << factorise;
        float maxFt = 0, maxW = 0;
        for (float w : net.ftWeights) maxFt = std::max(maxFt, std::abs(w));
        for (const FloatStack& s : net.stacks)
            for (float w : s.w1) maxW = std::max(maxW, std::abs(w));
        EXPECT_LE(maxFt, FtLimit);
        EXPECT_LE(maxW, 2.0f);
    }
}

// Weight decay of the king-bucket rows moves what the network learns into
// the shared rows: the king-bucket rows stay much smaller, and the network
// still learns the task.
TEST(Trainer, RowDecayKeepsKingBucketRowsSmall) {
    const std::vector<PackedPosition> train = centre_knight_data(5, 4096), held = centre_knight_data(6, 512);
    double rowSize[2] = {}, lossAfter[2] = {}, lossBefore = 0;
    for (int decayed = 0; decayed < 2; ++decayed) {
        TrainerOptions opt;
        opt.threads = 2;
        opt.learningRate = 3e-3f;
        opt.rowDecay = decayed ? 100.0f : 0.0f;
        Trainer trainer(opt);
        trainer.initialise(3);
        lossBefore = trainer.loss(held, 0, held.size());
        train_six_epochs(trainer, train);
        lossAfter[decayed] = trainer.loss(held, 0, held.size());
        for (std::size_t i = 0; i < std::size_t(FeatureCount) * Lanes; ++i)
            rowSize[decayed] += std::abs(trainer.parameter(Trainer::Block::FtWeights, i));
    }
    // Measured: 256k without decay, 92k with it (the rows start at random
    // values, which the decay also removes from the rows in use).
    EXPECT_LT(rowSize[1], 0.5 * rowSize[0]) << rowSize[0] << " " << rowSize[1];
    EXPECT_LT(lossAfter[1], 0.9 * lossBefore);
}

// Training goes on from a finished network (--resume): handed to a new
// trainer, its rows are split into shared rows and what each king bucket
// adds, so that row decay shrinks only the latter. With a learning rate too
// small for Adam to move anything and a strong decay, the network keeps
// nearly all it knew; had the whole rows stayed in the bucket rows, the
// decay would take the network back towards knowing nothing.
TEST(Trainer, ResumedNetworkKeepsWhatItLearned) {
    const std::vector<PackedPosition> train = centre_knight_data(7, 4096), held = centre_knight_data(8, 512);
    TrainerOptions opt;
    opt.threads = 2;
    opt.learningRate = 3e-3f;
    opt.rowDecay = 100.0f;
    Trainer first(opt);
    first.initialise(3);
    const double untrained = first.loss(held, 0, held.size());
    train_six_epochs(first, train);
    const double trained = first.loss(held, 0, held.size());

    opt.learningRate = 1e-6f;
    opt.rowDecay = 200000.0f;  // keeps 80% of a bucket row at each of its updates
    Trainer next(opt);
    next.set_network(first.network());
    EXPECT_NEAR(next.loss(held, 0, held.size()), trained, 1e-5);
    train_six_epochs(next, train);
    const double resumed = next.loss(held, 0, held.size());
    // Measured: untrained 0.0203, trained 0.0141, resumed 0.0141; with the
    // whole rows in the bucket rows, resumed 0.0168.
    EXPECT_LT(resumed, trained + 0.2 * (untrained - trained)) << untrained << " " << trained << " " << resumed;
}

// The value the trainer pulls its prediction towards, for a win, a draw and
// a loss of each side to move at two blends, against values worked out by
// hand: lambda * sigmoid(200 / 400) + (1 - lambda) * (1, 1/2 or 0 as the side
// to move won, drew or lost), with sigmoid(0.5) = 1 / (1 + e^-0.5) =
// 0.622459. Read twice: from target_of, and from the trainer itself, whose
// all-zero network predicts exactly 1/2 for every position: its loss is then
// (1/2 - t)^2, and the gradient of its output bias has the sign of 1/2 - t.
TEST(Trainer, TargetOfEachResultForEachSideToMove) {
    struct Case { int side, whiteResult; float lambda; double target; };
    const Case cases[] = {
        {0, +1, 0.9f, 0.660213}, {0, 0, 0.9f, 0.610213}, {0, -1, 0.9f, 0.560213},
        {1, +1, 0.9f, 0.560213}, {1, 0, 0.9f, 0.610213}, {1, -1, 0.9f, 0.660213},
        {0, +1, 0.7f, 0.735722}, {0, 0, 0.7f, 0.585722}, {0, -1, 0.7f, 0.435722},
        {1, +1, 0.7f, 0.435722}, {1, 0, 0.7f, 0.585722}, {1, -1, 0.7f, 0.735722},
    };
    std::unique_ptr<Trainer> trainers[2];  // blend 0.9, 0.7
    for (int i = 0; i < 2; ++i) {
        TrainerOptions opt;
        opt.factorise = false;
        opt.lambda = i ? 0.7f : 0.9f;
        opt.scale = 400.0f;
        trainers[i] = std::make_unique<Trainer>(opt);
        trainers[i]->set_network(FloatNetwork{});
    }
    for (const Case& c : cases) {
        TrainingPosition p;
        ASSERT_TRUE(from_fen(c.side ? "4k3/pp6/8/8/8/8/PP6/4K3 b - - 0 1" : "4k3/pp6/8/8/8/8/PP6/4K3 w - - 0 1", p));
        p.score = 200;  // for the side to move
        p.result = c.whiteResult;
        const std::string what = std::string(c.side ? "black" : "white") + " to move, result "
                               + std::to_string(c.whiteResult) + ", blend " + std::to_string(c.lambda);
        EXPECT_NEAR(target_of(p, c.lambda, 400.0f), c.target, 2e-6) << what;

        Trainer& trainer = *trainers[c.lambda < 0.8f];
        const PackedPosition rec = pack(p);
        ActiveFeatures af;
        active_features(p, af);
        const std::size_t outputBias = std::size_t(af.bucket) * StackFloats + offsetof(FloatStack, b3) / sizeof(float);
        const double loss = trainer.position_loss(rec);
        const double gradient = trainer.position_gradient(rec, Trainer::Block::Dense, outputBias);
        ASSERT_NE(gradient, 0.0) << what;
        EXPECT_NEAR(0.5 - std::copysign(std::sqrt(loss), gradient), c.target, 2e-6) << what;
    }
}
