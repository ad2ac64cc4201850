// The self-play generator, run as the built program: its records are
// positions the engine accepts, recorded under the stated rules, and a run is
// reproducible from its seed.

#include <gtest/gtest.h>

#if defined(TARNWICK_DATAGEN_BIN)

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "board/position.h"
#include "train/trainingdata.h"

using namespace Velloran;

namespace {

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "/" + name + "_" + std::to_string(::getpid());
}

std::string slurp(const std::string& path) {
    std::ifstream is(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(is), {});
}

int run_datagen(const std::string& out, const std::string& args) {
    const std::string cmd = std::string(TARNWICK_DATAGEN_BIN) + " --out " + out + " " + args + " > " + out + ".log 2>&1";
    return std::system(cmd.c_str());
}

} // namespace

TEST(Datagen, RecordsFollowTheRulesAndRunsRepeat) {
    const std::string a = temp_path("tw_dg_a"), b = temp_path("tw_dg_b");
    const std::string args = "--games 4 --workers 2 --nodes 400 --seed 7 --opening-depth 3 --min-ply 12";
    ASSERT_EQ(run_datagen(a, args), 0) << slurp(a + ".log");
    ASSERT_EQ(run_datagen(b, args), 0) << slurp(b + ".log");
    EXPECT_NE(slurp(a + ".log").find("4 games"), std::string::npos) << slurp(a + ".log");

    // Same seed, same node budgets: the same games, byte for byte.
    const std::string dataA = slurp(a);
    EXPECT_EQ(dataA, slurp(b));

    Train::TrainingReader reader;
    ASSERT_TRUE(reader.open(a));
    ASSERT_GT(reader.size(), 20u);
    Train::TrainingPosition p;
    int results[3] = {};
    while (reader.next(p)) {
        const std::string fen = p.fen();
        std::string why;
        ASSERT_TRUE(Position::is_valid_fen(fen, false, &why)) << fen << ": " << why;
        StateInfo st;
        Position pos;
        pos.set(fen, false, &st, nullptr);
        EXPECT_FALSE(pos.checkers()) << "recorded in check: " << fen;
        EXPECT_GE(p.ply, 12) << fen;
        EXPECT_LT(std::abs(p.score), ValueTbWinInMaxPly) << fen;
        ++results[p.result + 1];
    }
    EXPECT_TRUE(reader.error().empty()) << reader.error();
    std::remove(a.c_str()), std::remove(b.c_str());
    std::remove((a + ".log").c_str()), std::remove((b + ".log").c_str());
}

TEST(Datagen, RefusesBadArguments) {
    const std::string out = temp_path("tw_dg_bad");
    for (const char* args : {"", "--games 0", "--games 2 --nodes 0", "--games 2 --random-plies 5 2",
                             "--games 2 --bogus", "--games x", "--games 2 --network /nonexistent.nnue"})
        EXPECT_NE(run_datagen(out, args), 0) << args;
    std::remove((out + ".log").c_str());
}

#endif
