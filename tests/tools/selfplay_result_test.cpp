// Self-play results against the scores that decided them. With the win
// adjudicated after a single ply at |score| >= 300 (and the draw after a
// single ply at |score| <= 15 from ply 30), every recorded position whose
// score crosses such a line is the last search of its game: the game's
// stored result must be what that score says, read from White's side
// (the record's score is the side to move's). Checked for wins of both
// colours, each decided with either side to move.

#include <gtest/gtest.h>

#if defined(TARNWICK_DATAGEN_BIN)

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "train/trainingdata.h"
#include "tools/scratch_files.h"

using TestSupport::temp_path;
using TestSupport::slurp;
using namespace Velloran;


TEST(SelfPlayResult, AdjudicatedResultIsWhatTheDecidingScoreSays) {
    const std::string out = temp_path("tw_sp_result");
    struct Run { const char* what; const char* args; bool wins; };
    const Run runs[] = {
        {"wins", "--games 240 --win 300 1", true},
        {"draws", "--games 60 --draw 15 1 30", false},
    };
    int decided[2][2] = {}, draws = 0;  // [winner white/black][side to move]
    for (const Run& run : runs) {
        const std::string cmd = std::string(TARNWICK_DATAGEN_BIN) + " --out " + out + " --workers 2 --nodes 200"
                              + " --seed 9 --opening-depth 3 --min-ply 0 " + run.args + " > " + out + ".log 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(out + ".log");
        Train::TrainingReader reader;
        ASSERT_TRUE(reader.open(out));
        Train::TrainingPosition p;
        while (reader.next(p)) {
            const int white = p.sideToMove ? -p.score : p.score;
            const std::string where = std::string(run.what) + ": " + p.fen() + " score " + std::to_string(p.score);
            if (std::abs(white) >= 300 && run.wins) {
                ASSERT_EQ(p.result, white > 0 ? 1 : -1) << where;
                ++decided[white < 0][p.sideToMove];
            }
            if (std::abs(white) <= 15 && p.ply >= 30 && !run.wins) {
                ASSERT_EQ(p.result, 0) << where;
                ++draws;
            }
        }
        EXPECT_TRUE(reader.error().empty()) << reader.error();
    }
    // Measured: 91 and 20 White wins decided with White and Black to move,
    // 16 and 85 Black wins; 14 draws.
    for (int winner = 0; winner < 2; ++winner)
        for (int side = 0; side < 2; ++side)
            EXPECT_GT(decided[winner][side], 2) << "winner " << winner << ", side to move " << side;
    EXPECT_GT(draws, 5);
    std::remove(out.c_str()), std::remove((out + ".log").c_str());
}

#endif
