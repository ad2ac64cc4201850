// tarnwick-train run as the built program: a training stopped after an epoch
// and started again with its state file ends with the same network, byte for
// byte, as one that never stopped; a state of other settings, or a damaged
// one, is not used.

#include <gtest/gtest.h>

#if defined(TARNWICK_TRAIN_BIN)

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "train/synthetic.h"
#include "train/trainingdata.h"

using namespace Velloran::Train;

namespace {

void write_positions(const std::string& path, std::uint64_t seed, int n) {
    std::mt19937_64 rng(seed);
    TrainingWriter w;
    ASSERT_TRUE(w.open(path, true));
    for (int i = 0; i < n; ++i) {
        TrainingPosition p = random_position(rng, 3 + i % 8);
        p.result = std::int8_t(int(rng() % 3) - 1);
        ASSERT_TRUE(w.write(p));
    }
    ASSERT_TRUE(w.close());
}

// The lines that say what each epoch gave, without the timings.
std::string epoch_results(const std::string& log) {
    std::istringstream is(log);
    std::string line, out;
    while (std::getline(is, line))
        if (line.rfind("epoch ", 0) == 0) out += line.substr(0, line.find("  ", line.find("held-out loss "))) + "\n";
    return out;
}

class TrainState : public testing::Test {
protected:
    void SetUp() override {
        dir = TestSupport::temp_dir();
        // Two files, read in parts of two batches: the order of a pass
        // (which positions share a part, and a batch) counts.
        write_positions(dir + "/train.bin", 1, 2000);
        write_positions(dir + "/train2.bin", 3, 1000);
        write_positions(dir + "/valid.bin", 2, 500);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs a training into dir/NAME.nnue with the given state file and
    // options; returns its output.
    std::string train(const std::string& name, int epochs, const std::string& state, const std::string& more = "") {
        const std::string log = dir + "/" + name + ".log";
        const std::string cmd = std::string(TARNWICK_TRAIN_BIN) + " --data " + dir + "/train.bin --data " + dir
                              + "/train2.bin --validation " + dir + "/valid.bin --batch 1024 --buffer 2048 --threads 2"
                              + " --lr-drop 0.5 --row-decay 300 --progress-steps 0"
                              + " --epochs " + std::to_string(epochs) + " --out " + dir + "/" + name + ".nnue"
                              + (state.empty() ? "" : " --state " + dir + "/" + state) + " " + more + " > " + log
                              + " 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << TestSupport::read_file(log);
        return TestSupport::read_file(log);
    }
    std::string net(const std::string& name) { return TestSupport::read_file(dir + "/" + name + ".nnue"); }

    std::string dir;
};

} // namespace

TEST_F(TrainState, StoppedTrainingGoesOnToTheSameNetwork) {
    const std::string whole = train("whole", 2, "");
    ASSERT_FALSE(net("whole").empty());

    // Stopped after one epoch, then asked for two: it goes on after the
    // first, and prints the whole history again.
    train("parts", 1, "parts.state");
    const std::string resumed = train("parts", 2, "parts.state");
    EXPECT_NE(resumed.find("resumed after epoch 1"), std::string::npos) << resumed;
    EXPECT_TRUE(net("parts") == net("whole"));  // not EXPECT_EQ: no text diff of 47 MB
    EXPECT_EQ(epoch_results(resumed), epoch_results(whole)) << resumed << "\n" << whole;

    // Once finished, a rerun trains no more and keeps the same files.
    const std::string again = train("parts", 2, "parts.state");
    EXPECT_NE(again.find("resumed after epoch 2"), std::string::npos) << again;
    EXPECT_EQ(again.find("epoch 3"), std::string::npos) << again;
    EXPECT_TRUE(net("parts") == net("whole"));
}

TEST_F(TrainState, StateOfOtherSettingsOrDamagedIsNotUsed) {
    train("x", 1, "x.state", "--lambda 0.5");
    const std::string other = train("x", 1, "x.state");
    EXPECT_NE(other.find("other data or settings"), std::string::npos) << other;
    EXPECT_EQ(other.find("resumed"), std::string::npos) << other;
    const std::string fromStart = net("x");

    // A state cut short (a full disk, say) is no state: the training starts
    // from the beginning and ends where a training from the start ends.
    const std::string state = dir + "/x.state";
    std::filesystem::resize_file(state, std::filesystem::file_size(state) / 2);
    const std::string cut = train("x", 1, "x.state");
    EXPECT_NE(cut.find("damaged"), std::string::npos) << cut;
    EXPECT_TRUE(net("x") == fromStart);
}

// The learning rate of every epoch (the rate of its last step), from the
// epoch lines: today's drop by a factor after each epoch, and the cosine
// from --lr to zero over the planned epochs, lower at every step. 3000
// positions in batches of 1024 are 3 steps an epoch, 9 in all.
TEST_F(TrainState, LearningRateFollowsItsSchedule) {
    auto rates = [](const std::string& log) {
        std::vector<double> out;
        std::istringstream is(log);
        std::string line;
        while (std::getline(is, line))
            if (line.rfind("epoch ", 0) == 0 && line.find("  lr ") != std::string::npos)
                out.push_back(std::stod(line.substr(line.find("  lr ") + 5)));
        return out;
    };
    const std::string drop = train("drop", 3, "");
    EXPECT_EQ(rates(drop), (std::vector<double>{0.001, 0.0005, 0.00025})) << drop;

    const std::string cosine = train("cosine", 3, "", "--lr-schedule cosine");
    const std::vector<double> got = rates(cosine);
    ASSERT_EQ(got.size(), 3u) << cosine;
    const double pi = 3.14159265358979;
    for (int e = 1; e <= 3; ++e) {
        const double lastStep = 3.0 * e - 1;  // of 9 steps, from 0
        EXPECT_NEAR(got[e - 1], 0.001 * (1 + std::cos(pi * lastStep / 9)) / 2, 1e-6) << cosine;
    }
    // Another schedule is another training, not a resumable one.
    EXPECT_FALSE(net("cosine") == net("drop"));

    const std::string cmd = std::string(TARNWICK_TRAIN_BIN) + " --data " + dir + "/train.bin --lr-schedule step > "
                          + dir + "/bad.log 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0);
}

#endif // defined(TARNWICK_TRAIN_BIN)
