// Moves with a clock keep near their planned time over a game: not only
// within the hard maximum, which a move that thinks twice its plan still
// keeps while it burns the clock early. The plan of each move is asked of
// the engine's own time manager, given the same clock, move and options as
// the engine. The clock is counted in nodes (nodestime), so the game is the
// same on a loaded machine as on an idle one: each engine searches alone,
// and its time is the nodes it searched, which no waiting for a core can
// stretch.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "search/engine_pipe.h"
#include "search/search.h"
#include "search/timeman.h"

namespace Velloran {
namespace {

using TestSupport::EnginePipe;
using TestSupport::info_field;

// Two engines play a game of 24 plies at 5 s + 0.05 s, each with the clock
// in nodes (100 a millisecond), each keeping the budget of its own side.
// Over the game the moves together take between 0.8 and 2.5 times what was
// planned for them. They took 1.99 times: the plan is the time a move aims
// at before the search stretches it for a falling score or an unstable
// best move, and an iteration once begun is mostly finished. Moves that
// thought twice their plan took 3.05 times as much, three times their plan
// 4.02 times.
TEST(ClockPlan, MovesOfAGameKeepNearTheirPlan) {
    constexpr int64_t NodesPerMs = 100, ClockMs = 5000, IncMs = 50;
    constexpr int Plies = 24;
    std::unique_ptr<EnginePipe> engines[2];
    TimeManagement plans[2];
    TimeManagement::Settings settings; // the options' defaults
    settings.nodesTime = NodesPerMs;
    for (auto& e : engines) {
        e = std::make_unique<EnginePipe>();
        ASSERT_TRUE(e->started());
        e->send("setoption name Use NNUE value false");
        e->send("setoption name nodestime value " + std::to_string(NodesPerMs));
        e->send("ucinewgame");
    }

    int64_t clock[2] = {ClockMs, ClockMs};
    std::string moves;
    long long planned = 0, spent = 0;
    for (int ply = 0; ply < Plies; ++ply) {
        const Color us = Color(ply % 2);
        EnginePipe& e = *engines[us];
        e.forget();
        e.send("position startpos" + (moves.empty() ? "" : " moves" + moves));
        const std::string go = "go wtime " + std::to_string(clock[WHITE]) + " btime " + std::to_string(clock[BLACK])
                             + " winc " + std::to_string(IncMs) + " binc " + std::to_string(IncMs);
        e.send(go);

        Search::LimitsType limits;
        limits.time[WHITE] = clock[WHITE];
        limits.time[BLACK] = clock[BLACK];
        limits.inc[WHITE] = limits.inc[BLACK] = IncMs;
        plans[us].init(limits, us, ply, settings);

        std::string bm;
        ASSERT_TRUE(e.wait_for("bestmove", 60000, &bm)) << "ply " << ply << ": " << go;
        std::string last;
        for (const std::string& l : e.lines_starting("info depth"))
            if (l.find(" pv ") != std::string::npos)
                last = l;
        const long long nodes = info_field(last, "nodes");
        ASSERT_GT(nodes, 0) << "ply " << ply << ": " << last;
        plans[us].spent(limits, us, nodes);
        planned += plans[us].optimum();
        spent += nodes;
        clock[us] += IncMs - nodes / NodesPerMs;
        moves += " " + bm.substr(9, bm.find(' ', 9) == std::string::npos ? std::string::npos : bm.find(' ', 9) - 9);
    }
    const double ratio = double(spent) / double(planned);
    RecordProperty("spent/planned", std::to_string(ratio));
    EXPECT_GE(ratio, 0.8) << spent << " nodes spent, " << planned << " planned";
    EXPECT_LE(ratio, 2.5) << spent << " nodes spent, " << planned << " planned";
}

} // namespace
} // namespace Velloran
