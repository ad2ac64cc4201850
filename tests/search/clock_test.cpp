// The clock as a player meets it: with a given time on the clock the engine
// answers before that time runs out, keeps the move overhead free, and
// spends about what the settings ask for. Each case runs in its own engine,
// all at once, and the time is measured from "go" to "bestmove" on this
// side of the pipe, which can only make it longer than the engine's own
// measure. The bounds leave hundreds of milliseconds to a loaded machine.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "search/engine_pipe.h"

namespace {

using TestSupport::EnginePipe;

struct ClockCase {
    const char* what;
    const char* option; // "name value" for one setoption, or ""
    const char* go;
    long long atLeastMs, atMostMs;
    bool bothPositions;
};

// A quiet middlegame and a sharp one: a search that ignores its hard limit
// runs on to the end of an iteration, which here takes seconds.
const char* const Positions[] = {
    "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 9",
    "r2q1rk1/1b1nbppp/p2ppn2/1p6/3NPP2/P1N1B3/1PPQB1PP/R4RK1 w - - 0 12",
};

const ClockCase Cases[] = {
    // One move to go: more than the whole clock may be planned, and only the
    // hard limit (80% of the clock) ends the last iteration in time.
    {"one move to go", "", "go wtime 3000 btime 3000 movestogo 1", 1000, 2900, true},
    // The overhead is kept free of the clock: with 1000 of 3000 ms reserved
    // for each of the moves planned, the engine moves at once instead of
    // thinking for 2.4 s.
    {"Move Overhead", "Move Overhead 1000", "go wtime 3000 btime 3000 movestogo 1", 0, 1500, false},
    // A Slow Mover of 10 spends a tenth of what it otherwise would.
    {"Slow Mover", "Slow Mover 10", "go wtime 3000 btime 3000 movestogo 1", 0, 1200, false},
    // Sudden death: 2 s for the rest of the game is not spent on one move.
    {"sudden death", "", "go wtime 2000 btime 2000", 0, 1000, false},
    // A large increment earns more time, still within the clock.
    {"increment", "", "go wtime 3000 btime 3000 winc 3000 binc 3000", 0, 2900, true},
    // A fixed time per move is used and kept.
    {"movetime", "", "go movetime 700", 700, 1600, false},
};

struct Running {
    const ClockCase* c;
    const char* fen;
    std::unique_ptr<EnginePipe> e;
    EnginePipe::Clock::time_point start;
    long long ms = -1;
};

TEST(Clock, EveryMoveComesWithinTheTimeGiven) {
    std::vector<Running> runs;
    for (const ClockCase& c : Cases)
        for (const char* fen : Positions)
            if (c.bothPositions || fen == Positions[0])
                runs.push_back({&c, fen, std::make_unique<EnginePipe>(), {}});

    for (Running& r : runs) {
        ASSERT_TRUE(r.e->started());
        r.e->send("setoption name Use NNUE value false");
        const std::string option = r.c->option;
        if (!option.empty()) {
            const size_t cut = option.rfind(' ');
            r.e->send("setoption name " + option.substr(0, cut) + " value " + option.substr(cut + 1));
        }
        r.e->send(std::string("position fen ") + r.fen);
        r.e->send("isready");
        ASSERT_TRUE(r.e->wait_for("readyok", 10000)) << r.c->what;
    }
    // All start together and are watched together, each timed from its own
    // "go" to the arrival of its answer.
    for (Running& r : runs) {
        r.start = EnginePipe::Clock::now();
        r.e->send(r.c->go);
    }
    const auto giveUp = EnginePipe::Clock::now() + std::chrono::seconds(15);
    for (size_t left = runs.size(); left && EnginePipe::Clock::now() < giveUp;)
        for (Running& r : runs)
            if (r.ms < 0 && r.e->wait_for("bestmove", 3)) {
                r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(EnginePipe::Clock::now() - r.start).count();
                --left;
            }
    for (const Running& r : runs) {
        SCOPED_TRACE(std::string(r.c->what) + ": " + r.c->go + " in " + r.fen);
        ASSERT_GE(r.ms, 0) << "no bestmove within 15 s";
        RecordProperty(std::string(r.c->what) + (r.fen == Positions[0] ? "" : " 2"), std::to_string(r.ms));
        // Both clocks count whole milliseconds: the engine's 700 ms of
        // movetime may be 699.1 real ones, which this side reads as 699.
        EXPECT_GE(r.ms, r.c->atLeastMs - 1);
        EXPECT_LE(r.ms, r.c->atMostMs);
    }
}

} // namespace
