// The limits of "go" through the engine where more than the simplest case
// is at stake: a node limit shared by several threads, and the clock counted
// in nodes (nodestime) over several searches of one game.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "search/classical_engine.h"
#include "search/engine_pipe.h"

namespace {

using TestSupport::EnginePipe;
using TestSupport::info_field;

// An engine with the classical evaluation.
class SearchLimits : public TestSupport::ClassicalEngineTest {
protected:
    // Runs one go in the current position, the earlier output forgotten, and
    // returns the last line with a score before its bestmove.
    std::string search(const std::string& go, int timeoutMs = 30000) {
        e.forget();
        e.send(go);
        EXPECT_TRUE(e.wait_for("bestmove", timeoutMs)) << go << ": no bestmove";
        std::string last;
        for (const std::string& l : e.lines_starting("info depth"))
            if (l.find(" pv ") != std::string::npos)
                last = l;
        return last;
    }
};

// The node limit counts the nodes of all threads: four threads stop within
// a few hundredths of the limit, as one does (a limit counted on the main
// thread alone lets four threads run four or five times as far, two
// threads twice as far). Only the main thread looks at the count, so on a
// loaded machine the helpers run on while it waits for a core: there four
// threads were seen to search 1.7 times a limit of 50000 nodes, and now
// and then all of five searches went more than 5% past it. So each search
// must reach the limit, and the closest of ten must end within a quarter
// of it, which a limit that leaves out the helpers' nodes cannot do unless
// the helpers got almost no core in every one of the ten.
TEST_F(SearchLimits, NodeLimitCountsTheNodesOfEveryThread) {
    const char* const fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 9",
        "8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 b - - 0 40",
        "r2q1rk1/pp2bppp/2n1bn2/3p4/3P4/2NBBN2/PP3PPP/R2Q1RK1 w - - 0 11",
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    };
    struct Case { int threads; long long nodes; };
    for (const Case& c : {Case{4, 50000}, Case{2, 20000}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, go nodes " + std::to_string(c.nodes));
        e.send("setoption name Threads value " + std::to_string(c.threads));
        std::vector<long long> counts;
        for (int i = 0; i < 10; ++i) {
            const char* const fen = fens[i % 5];
            e.send("ucinewgame");
            e.send(std::string("position fen ") + fen);
            const std::string last = search("go nodes " + std::to_string(c.nodes));
            const long long nodes = info_field(last, "nodes");
            EXPECT_GE(nodes, c.nodes) << fen << ": " << last;
            counts.push_back(nodes);
        }
        std::sort(counts.begin(), counts.end());
        std::string all;
        for (long long n : counts)
            all += " " + std::to_string(n);
        RecordProperty("nodes, " + std::to_string(c.threads) + " threads", all);
        EXPECT_LE(counts.front(), c.nodes + c.nodes / 4) << "nodes of the ten searches:" << all;
    }
    e.send("setoption name Threads value 1");
}

// With nodestime the clock of a game is a budget of nodes, fixed by the
// game's first search with a clock and spent by each search with a clock.
// A search without a clock neither fixes nor spends it: a depth search
// reaches its depth however many came before it or after a clock search,
// and a clock search after depth searches still has a budget to spend
// (its maximum is a few hundred of the 10000 nodes that a 1000 ms clock
// gives at nodestime 10, enough for more than one iteration from the start
// position).
TEST_F(SearchLimits, NodesTimeBudgetBelongsToSearchesWithAClock) {
    e.send("setoption name nodestime value 10");
    e.send("ucinewgame");
    e.send("position startpos");
    struct Step { const char* go; long long depthAtLeast, depthAtMost, nodesAtLeast; };
    const Step steps[] = {
        {"go depth 8", 8, 8, 0},
        {"go depth 8", 8, 8, 0},
        {"go wtime 1000 btime 1000", 2, 100, 0},
        {"go depth 8", 8, 8, 0},
        {"go nodes 20000", 1, 100, 20000},
        {"go wtime 1000 btime 1000", 2, 100, 0},
        {"go depth 8", 8, 8, 0},
    };
    long long clockNodes = 0;
    for (const Step& s : steps) {
        const std::string last = search(s.go);
        const long long depth = info_field(last, "depth");
        EXPECT_GE(depth, s.depthAtLeast) << s.go << ": " << last;
        EXPECT_LE(depth, s.depthAtMost) << s.go << ": " << last;
        EXPECT_GE(info_field(last, "nodes"), s.nodesAtLeast) << s.go << ": " << last;
        if (std::string(s.go).find("wtime") != std::string::npos)
            clockNodes += info_field(last, "nodes");
    }
    // Both clock searches together stay within the budget.
    EXPECT_LE(clockNodes, 10000);
    e.send("setoption name nodestime value 0");
}

} // namespace
