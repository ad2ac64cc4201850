// The limits of "go" through the engine where more than the simplest case
// is at stake: a node limit shared by several threads, the clock counted in
// nodes (nodestime) over several searches of one game, limits of 0 and
// below, and searches that only "stop" ends meeting the next commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// Every go with a limit of 0 or below answers by itself, at once, with the
// result of the first completed iteration: the depth 1 line has searched
// every root move (40 here) and the move played is its move. A value below
// 0 is named in one line and read as 0. No stop is sent: a search that
// waited for one fails here on the time limit.
TEST_F(SearchLimits, LimitsOfZeroAndBelowAnswerWithTheFirstIteration) {
    const char* const fen = "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 9";
    struct Case { const char* go; const char* note; };
    const Case cases[] = {
        {"go wtime 0 btime 0 winc 1000 binc 1000", ""},
        {"go wtime 0 btime 0 movestogo 10", ""},
        {"go wtime 0 btime 60000", ""},
        {"go depth 0", ""},
        {"go nodes 0", ""},
        {"go movetime 0", ""},
        {"go mate 0", ""},
        {"go depth -3", "info string go: depth -3 is below 0, read as 0"},
        {"go wtime -1000 btime -1000", "info string go: wtime -1000, btime -1000 are below 0, read as 0"},
        {"go movetime -100", "info string go: movetime -100 is below 0, read as 0"},
        {"go nodes -5", "info string go: nodes -5 is below 0, read as 0"},
        {"go mate -2 wtime 60000 btime 60000", "info string go: mate -2 is below 0, read as 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.go);
        e.send("ucinewgame");
        e.send(std::string("position fen ") + fen);
        e.forget();
        e.send(c.go);
        std::string bm;
        ASSERT_TRUE(e.wait_for("bestmove", 10000, &bm)) << "no bestmove without stop";
        std::string last;
        for (const std::string& l : e.lines_starting("info depth"))
            if (l.find(" pv ") != std::string::npos)
                last = l;
        EXPECT_EQ(info_field(last, "depth"), 1) << last;
        EXPECT_GE(info_field(last, "nodes"), 40) << last;
        EXPECT_EQ(last.substr(last.find(" pv ") + 4, 4), bm.substr(9, 4)) << last;
        const std::vector<std::string> notes = e.lines_starting("info string go");
        EXPECT_EQ(notes, *c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
    }
}

// A clock at 0 with an increment plays at once, and the next move keeps to
// the increment it then has on the clock. The clock counts nodes here
// (nodestime 100), so the budget is the same on a loaded machine: the
// second move stays within its 1000 ms, 100000 nodes (its hard limit is 80%
// of them, looked at every 1024 nodes of the search proper, with the
// quiescence nodes between), and thinks more than one ply.
TEST_F(SearchLimits, ClockAtZeroWithAnIncrementPlaysAtOnceThenKeepsToTheIncrement) {
    e.send("setoption name nodestime value 100");
    e.send("ucinewgame");
    e.send("position startpos");
    const std::string first = search("go wtime 0 btime 0 winc 1000 binc 1000", 10000);
    EXPECT_EQ(info_field(first, "depth"), 1) << first;

    e.send("position startpos moves e2e4 e7e5");
    const std::string second = search("go wtime 1000 btime 1000 winc 1000 binc 1000", 30000);
    EXPECT_GT(info_field(second, "depth"), 2) << second;
    EXPECT_LE(info_field(second, "nodes"), 100000) << second;
    e.send("setoption name nodestime value 0");
}

// ucinewgame starts a new node budget: a game that spent its 1000 nodes
// (nodestime 10, 100 ms) leaves nothing of it to the next game, whose
// minute on the clock is 600000 nodes, planned at about 9000 a move. Had
// the old budget stayed, the move would have been given some hundreds.
TEST_F(SearchLimits, NewGameStartsANewNodeBudget) {
    e.send("setoption name nodestime value 10");
    e.send("ucinewgame");
    e.send("position startpos");
    long long spent = 0;
    for (int i = 0; i < 3; ++i)
        spent += info_field(search("go wtime 100 btime 100"), "nodes");
    EXPECT_GT(spent, 0);

    e.send("ucinewgame");
    e.send("position startpos");
    const std::string fresh = search("go wtime 60000 btime 60000", 30000);
    EXPECT_GT(info_field(fresh, "nodes"), 3000) << fresh;
    EXPECT_LE(info_field(fresh, "nodes"), 480000) << fresh;
    e.send("setoption name nodestime value 0");
}

// With nodestime 100 a movetime of 100 ms is 10000 nodes (not 100), and
// the time shown is counted in nodes.
TEST_F(SearchLimits, NodesTimeCountsAMoveTimeInNodes) {
    e.send("setoption name nodestime value 100");
    e.send("position startpos");
    const std::string timed = search("go movetime 100");
    const long long nodes = info_field(timed, "nodes");
    EXPECT_GE(nodes, 10000) << timed;
    // The count is looked at every 1024 nodes of the search proper, with the
    // quiescence nodes between.
    EXPECT_LE(nodes, 20000) << timed;
    EXPECT_EQ(info_field(timed, "time"), nodes + 1) << timed;
    e.send("setoption name nodestime value 0");
}

// A search that only "stop" ends, its depth reached, meets the commands of
// a GUI that starts a new game instead of stopping it: ucinewgame stops it
// and the move comes, the position is taken, and quit ends the process
// within a second.
TEST(SearchesEndedByTheNextGame, InfiniteAndPonderAnswerAndQuitEndsWithinASecond) {
    for (const char* go : {"go infinite depth 4", "go ponder depth 4"}) {
        SCOPED_TRACE(go);
        EnginePipe e;
        ASSERT_TRUE(e.started());
        e.send("setoption name Use NNUE value false");
        e.send("position startpos");
        e.send(go);
        ASSERT_TRUE(e.wait_for("info depth 4 ", 10000));
        e.drain(100);
        EXPECT_TRUE(e.lines_starting("bestmove").empty()) << "answered before it was released";
        e.send("ucinewgame");
        EXPECT_TRUE(e.wait_for("bestmove", 2000)) << "ucinewgame left the search running";
        e.send("position startpos moves e2e4");
        e.send("d");
        EXPECT_TRUE(e.wait_for("Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq", 2000));
        const auto quit = EnginePipe::Clock::now();
        e.send("quit");
        EXPECT_EQ(e.wait_exit(5000), 0);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(EnginePipe::Clock::now() - quit).count();
        EXPECT_LT(ms, 1000);
        EXPECT_EQ(e.lines_starting("bestmove").size(), 1u);
    }
}

} // namespace
