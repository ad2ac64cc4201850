// Drives the real engine through pipes to check the search commands: limits,
// stopping, pondering, terminal positions, multi-PV and quitting.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "search/classical_engine.h"
#include "search/engine_pipe.h"

namespace {

using TestSupport::EnginePipe;
using TestSupport::info_field;

// An engine with the classical evaluation, ready for commands.
class SearchUci : public TestSupport::ClassicalEngineTest {
protected:
    std::string bestmove(int timeoutMs) {
        std::string line;
        EXPECT_TRUE(e.wait_for("bestmove", timeoutMs, &line)) << "no bestmove within " << timeoutMs << " ms";
        return line;
    }

    // A search in a new game, the output of earlier commands forgotten;
    // returns the bestmove line.
    std::string search_new_game(const std::string& position, const std::string& go, int timeoutMs) {
        e.forget();
        e.send("ucinewgame");
        e.send("position " + position);
        e.send(go);
        return bestmove(timeoutMs);
    }

    // The last "info depth" line with a score before the bestmove.
    std::string last_pv_line() const {
        auto infos = e.lines_starting("info depth");
        for (auto it = infos.rbegin(); it != infos.rend(); ++it)
            if (it->find(" pv ") != std::string::npos)
                return *it;
        return "";
    }
};

TEST_F(SearchUci, InfiniteSearchWaitsForStop) {
    e.send("position startpos");
    e.send("go infinite");
    e.drain(400);
    EXPECT_TRUE(e.lines_starting("bestmove").empty());
    e.send("stop");
    const std::string bm = bestmove(2000);
    EXPECT_NE(bm.find("bestmove "), std::string::npos);
    EXPECT_EQ(bm.find("(none)"), std::string::npos);
}

TEST_F(SearchUci, PonderIgnoresTheClockUntilPonderhit) {
    // With 2 s on the clock a normal search would end in well under 400 ms.
    e.send("position startpos moves e2e4");
    e.send("go ponder wtime 2000 btime 2000");
    e.drain(600);
    EXPECT_TRUE(e.lines_starting("bestmove").empty());
    const auto start = EnginePipe::Clock::now();
    e.send("ponderhit");
    bestmove(2000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(EnginePipe::Clock::now() - start).count();
    EXPECT_LT(ms, 1500);
}

// After ponderhit the search spends what is left of the budget it was
// given at go, counted from the go. Pondered past its plan, it moves at
// once after ponderhit; pondered briefly, it still takes a good part of
// the plan.
//
// Past the plan: with one legal move the plan is half a second at most
// (see ClockBudgetsEndTheSearch), whatever the clock, so once the ponder
// search has shown an iteration that ended after 600 ms it has found its
// plan spent, and ponderhit stops it at its next look at the clock, within
// a few milliseconds. Black, a queen and a rook behind, has only g7xh6;
// behind it the search is long and its score steady: no iteration falls
// below its window, which would make the engine look again at the end of
// the iteration whether its plan is spent. So a search that no longer
// stopped at ponderhit would run on to its maximum, 8 s from the go with
// 60 s on the clock at move 8. (A fixed time of pondering depended on the
// machine: under load the iteration that found the plan spent could end
// after the ponderhit, and the search then rightly ran on.)
//
// Briefly: 40 s on the clock at move 21 plan about 1.4 s; in a position
// with one clear best move (the queen on e5 can be taken) the plan grows
// little. Pondered for 0.1 s, the search still takes well over 300 ms from
// the go, and ends long before its maximum of about 10 s.
TEST_F(SearchUci, PonderhitSpendsWhatIsLeftOfThePlannedTime) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    {
        e.forget();
        e.send("ucinewgame");
        e.send("position fen 2b2rkb/ppp2ppp/2n2n1N/3pp3/4P3/2N5/PPPP1PPP/R1BQKB1R b KQ - 0 8");
        e.send("go ponder wtime 60000 btime 60000");
        std::string spent;
        const auto giveUp = EnginePipe::Clock::now() + std::chrono::seconds(20);
        while (spent.empty() && EnginePipe::Clock::now() < giveUp) {
            std::string l;
            if (e.wait_for("info depth", 100, &l) && l.find(" pv ") != std::string::npos
                && info_field(l, "time") >= 600)
                spent = l;
        }
        ASSERT_FALSE(spent.empty()) << "no iteration ended after 600 ms";
        // The engine decides just after it prints the line.
        e.drain(20);
        EXPECT_TRUE(e.lines_starting("bestmove").empty()) << "moved while pondering";
        const auto hit = EnginePipe::Clock::now();
        e.send("ponderhit");
        bestmove(15000);
        const auto ms = duration_cast<milliseconds>(EnginePipe::Clock::now() - hit).count();
        EXPECT_LT(ms, 1500) << "after ponderhit, the plan spent at " << spent;
    }
    {
        e.forget();
        e.send("ucinewgame");
        e.send("position fen r1b1k2r/ppp2ppp/2n2n2/2bpq3/4P3/2NP1N2/PPP2PPP/R1BQKB1R w KQkq - 0 21");
        const auto go = EnginePipe::Clock::now();
        e.send("go ponder wtime 40000 btime 40000");
        e.drain(100);
        EXPECT_TRUE(e.lines_starting("bestmove").empty()) << "moved while pondering";
        const auto hit = EnginePipe::Clock::now();
        e.send("ponderhit");
        bestmove(15000);
        const auto done = EnginePipe::Clock::now();
        EXPECT_GE(duration_cast<milliseconds>(done - go).count(), 300);
        EXPECT_LT(duration_cast<milliseconds>(done - hit).count(), 9500);
    }
}

TEST_F(SearchUci, NodeLimitStopsWithinAFewNodes) {
    e.send("position startpos");
    e.send("go nodes 10000");
    bestmove(10000);
    const long long nodes = info_field(last_pv_line(), "nodes");
    EXPECT_GE(nodes, 10000);
    EXPECT_LE(nodes, 10100);
}

TEST_F(SearchUci, MoveTimeIsRespected) {
    e.send("position startpos");
    const auto start = EnginePipe::Clock::now();
    e.send("go movetime 200");
    bestmove(3000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(EnginePipe::Clock::now() - start).count();
    EXPECT_GE(ms, 195); // both clocks count whole milliseconds
    EXPECT_LT(ms, 700);
    EXPECT_GE(info_field(last_pv_line(), "time"), 200);
}

// With a clock the search ends within the budget: about 23 ms planned and
// under 100 ms at most for 2 s on the clock; a single legal move gets at
// most half a second of a one-minute clock. Only the clock of the side to
// move counts: ten minutes for the opponent make no difference.
TEST_F(SearchUci, ClockBudgetsEndTheSearch) {
    struct Case { const char* fen; const char* go; long long limitMs; };
    for (const Case& c : {Case{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "go wtime 2000 btime 2000", 600},
                          Case{"7k/8/8/8/8/8/6q1/7K w - - 0 1", "go wtime 60000 btime 60000", 1500},
                          Case{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "go wtime 2000 btime 600000", 600},
                          Case{"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", "go wtime 600000 btime 2000", 600}}) {
        e.send(std::string("position fen ") + c.fen);
        const auto start = EnginePipe::Clock::now();
        e.send(c.go);
        bestmove(5000);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(EnginePipe::Clock::now() - start).count();
        EXPECT_LT(ms, c.limitMs) << c.go;
    }
}

// A clock far below the move overhead, right after ucinewgame (when the
// first node already looks at the clock), still gets a complete one-ply
// search: the depth 1 line has visited every root move, and the move played
// is a searched one. The node limit still stops within a few nodes.
TEST_F(SearchUci, ShortClockStillCompletesTheFirstIteration) {
    for (const char* go : {"go wtime 100 btime 100", "go wtime 0 btime 100", "go wtime 1 btime 1 movestogo 1",
                           "go wtime 100 btime 100 movetime 1"}) {
        const std::string bm = search_new_game("startpos", go, 5000);
        std::string depth1;
        for (const std::string& l : e.lines_starting("info depth 1 "))
            depth1 = l;
        // Each of the 20 root moves was searched.
        EXPECT_GE(info_field(depth1, "nodes"), 20) << go << ": " << depth1;
        const std::string last = last_pv_line();
        EXPECT_EQ(last.substr(last.find(" pv ") + 4, 4), bm.substr(9, 4)) << go << ": " << last;
    }

    search_new_game("startpos", "go nodes 1 wtime 100 btime 100", 5000);
    EXPECT_LT(info_field(last_pv_line(), "nodes"), 40) << last_pv_line();
}

// "go mate N" ends with the first iteration that finds a mate in N moves
// or fewer; a longer mate is no reason to stop, so there the depth limit
// ends the search. The shortest mate here takes three moves.
TEST_F(SearchUci, MateLimitStopsAtTheRequestedMate) {
    struct Case { const char* go; int mate, depthLimit; };
    for (const Case& c : {Case{"go mate 3", 3, 0}, Case{"go mate 4", 4, 0}, Case{"go mate 2 depth 12", 2, 12}}) {
        const std::string bm = search_new_game("fen 7k/8/8/8/5K2/8/8/6Q1 w - - 0 1", c.go, 10000);
        const std::string last = last_pv_line();
        EXPECT_NE(last.find(" pv " + bm.substr(9, 4)), std::string::npos) << c.go << ": " << bm;
        long long firstMateDepth = -1;
        for (const std::string& l : e.lines_starting("info depth"))
            if (l.find(" score mate ") != std::string::npos && info_field(l, "mate") > 0
                && info_field(l, "mate") <= c.mate) {
                firstMateDepth = info_field(l, "depth");
                break;
            }
        if (c.depthLimit) {
            EXPECT_EQ(firstMateDepth, -1) << c.go;
            EXPECT_EQ(info_field(last, "depth"), c.depthLimit) << c.go << ": " << last;
        } else {
            EXPECT_GT(firstMateDepth, 0) << c.go << ": " << last;
            EXPECT_EQ(info_field(last, "depth"), firstMateDepth) << c.go << ": " << last;
            const long long mate = last.find(" score mate ") != std::string::npos ? info_field(last, "mate") : 0;
            EXPECT_TRUE(mate > 0 && mate <= c.mate) << c.go << ": " << last;
        }
    }
}

TEST_F(SearchUci, SingleLegalMoveAtDepthOne) {
    e.send("position fen 7k/8/8/8/8/8/6q1/7K w - - 0 1");
    e.send("go depth 1");
    const std::string bm = bestmove(5000);
    EXPECT_EQ(bm.rfind("bestmove h1g2", 0), 0u) << bm;
    EXPECT_NE(last_pv_line().find("info depth 1 "), std::string::npos) << last_pv_line();
}

TEST_F(SearchUci, TerminalPositionsReportNoMove) {
    struct Case { const char* fen; const char* info; };
    for (const Case& c : {Case{"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
                               "info depth 0 score mate 0"},
                          Case{"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score cp 0"}}) {
        e.send(std::string("position fen ") + c.fen);
        e.send("go");
        std::string info;
        EXPECT_TRUE(e.wait_for("info depth 0", 3000, &info)) << c.fen;
        EXPECT_EQ(info, c.info);
        EXPECT_EQ(bestmove(3000), "bestmove (none)");
    }
}

// "go infinite" and "go ponder" answer only when released, even when the
// search has nothing left to do: its depth reached, or no legal move at
// the root. Meanwhile the engine answers isready.
TEST_F(SearchUci, InfiniteAndPonderSearchesWaitToBeReleased) {
    struct Case { const char* fen; const char* go; const char* release; };
    const char* const start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const char* const mated = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
    for (const Case& c : {Case{start, "go infinite depth 2", "stop"}, Case{start, "go ponder depth 2", "stop"},
                          Case{start, "go ponder depth 2", "ponderhit"}, Case{mated, "go infinite", "stop"},
                          Case{mated, "go ponder", "ponderhit"}}) {
        e.forget();
        e.send(std::string("position fen ") + c.fen);
        e.send(c.go);
        e.drain(400);
        // isready is answered at once, and the search goes on.
        e.send("isready");
        EXPECT_TRUE(e.wait_for("readyok", 1000)) << c.go << " in " << c.fen;
        e.drain(50);
        EXPECT_TRUE(e.lines_starting("bestmove").empty()) << c.go << " in " << c.fen;
        e.send(c.release);
        const std::string bm = bestmove(2000);
        EXPECT_EQ(bm == "bestmove (none)", c.fen == mated) << c.go << ", " << c.release << ": " << bm;
        e.drain(50);
        EXPECT_EQ(e.lines_starting("bestmove").size(), 1u) << c.go << ", " << c.release;
    }
}

// Castling goes out in the notation of the game, as the GUI reads it back:
// the king's two-square step in standard chess, king takes rook in
// Chess960. So the best move, the ponder move and every line shown are
// accepted by the engine itself, move by move, after the position. The
// move searched is given; in the last position Black's only mate answers
// it, castling with the king standing still (c8a8: rook to d8).
TEST_F(SearchUci, CastlingIsWrittenInTheNotationOfTheGame) {
    struct Case { bool chess960; const char* fen; const char* move; const char* ponder; };
    const char* const both = "r3k2r/pppq1ppp/2n2n2/8/8/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1";
    const Case cases[] = {
        {false, both, "e1g1", nullptr},
        {false, both, "e1c1", nullptr},
        {false, "r3k2r/pppq1ppp/2n2n2/8/8/2N2N2/PPPQ1PPP/R3K2R b KQkq - 0 1", "e8g8", nullptr},
        {true, both, "e1h1", nullptr},
        {true, both, "e1a1", nullptr},
        {true, "r3k2r/pppq1ppp/2n2n2/8/8/2N2N2/PPPQ1PPP/R3K2R b KQkq - 0 1", "e8a8", nullptr},
        // A Chess960 start: the king on b1 castles with either rook.
        {true, "rk4rn/pppppppp/8/8/8/8/PPPPPPPP/RK4RN w GAga - 0 1", "b1g1", nullptr},
        {true, "rk4rn/pppppppp/8/8/8/8/PPPPPPPP/RK4RN w GAga - 0 1", "b1a1", nullptr},
        {true, "r1k5/8/8/8/1b6/8/2P1P2P/2RKR3 w a - 0 1", "h2h3", "c8a8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chess960 ? "Chess960 " : "") + c.fen + " searchmoves " + c.move);
        e.forget();
        e.send(std::string("setoption name UCI_Chess960 value ") + (c.chess960 ? "true" : "false"));
        e.send(std::string("position fen ") + c.fen);
        e.send(std::string("go depth 10 searchmoves ") + c.move);
        const std::string bm = bestmove(10000);
        EXPECT_EQ(bm.substr(0, 13), std::string("bestmove ") + c.move);
        EXPECT_TRUE(e.lines_starting("info string go").empty());

        // The best move and the ponder move, then each line.
        ASSERT_EQ(bm.substr(13, 8), " ponder ") << bm;
        if (c.ponder) {
            EXPECT_EQ(bm.substr(21), c.ponder);
        }
        std::vector<std::string> replies{c.move + (" " + bm.substr(21))};
        for (const std::string& l : e.lines_starting("info depth"))
            if (const size_t at = l.find(" pv "); at != std::string::npos) {
                EXPECT_EQ(l.substr(at + 4, 4), c.move) << l;
                replies.push_back(l.substr(at + 4));
            }
        for (const std::string& moves : replies) {
            e.forget();
            e.send(std::string("position fen ") + c.fen + " moves " + moves);
            e.send("isready");
            ASSERT_TRUE(e.wait_for("readyok", 5000));
            EXPECT_TRUE(e.lines_starting("info string Move").empty()) << moves;
        }
    }
    e.send("setoption name UCI_Chess960 value false");
}

// The speed in every info line is the nodes per second of the time shown.
TEST_F(SearchUci, InfoLineSpeedIsNodesPerSecond) {
    struct Case { const char* fen; const char* go; };
    for (const Case& c : {Case{"r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 9", "go depth 10"},
                          Case{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "go movetime 300"}}) {
        e.forget();
        e.send(std::string("position fen ") + c.fen);
        e.send(c.go);
        bestmove(10000);
        int lines = 0;
        for (const std::string& l : e.lines_starting("info depth")) {
            if (l.find(" pv ") == std::string::npos)
                continue;
            ++lines;
            const long long nodes = info_field(l, "nodes"), time = info_field(l, "time");
            ASSERT_GT(time, 0) << l;
            EXPECT_EQ(info_field(l, "nps"), nodes * 1000 / time) << l;
        }
        EXPECT_GE(lines, 5) << c.go;
    }
}

// With nodestime the clock counts nodes, nodestime of them a millisecond:
// the time shown is the nodes searched, and the clock of 1000 ms, 10000
// nodes here, is kept in nodes (a search by the wall clock would take
// several times as many).
TEST_F(SearchUci, NodesTimeCountsTheClockInNodes) {
    e.send("setoption name nodestime value 10");
    e.send("position startpos");
    e.send("go wtime 1000 btime 1000");
    bestmove(10000);
    for (const std::string& l : e.lines_starting("info depth")) {
        if (l.find(" pv ") == std::string::npos)
            continue;
        EXPECT_EQ(info_field(l, "time"), info_field(l, "nodes") + 1) << l;
    }
    const long long nodes = info_field(last_pv_line(), "nodes");
    EXPECT_GT(nodes, 20) << last_pv_line();
    EXPECT_LE(nodes, 10000) << last_pv_line();
}

// A search too short for a line of two moves still names the reply it
// expects when the table knows one: after a deeper search of the same
// position, a one-ply search plays with a ponder move, a legal reply.
TEST_F(SearchUci, PonderMoveComesFromTheTableAfterAOneMoveLine) {
    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                            "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 9",
                            "4k3/8/4p3/3p4/4P3/8/8/4K3 w - - 0 1"}) {
        e.send("ucinewgame");
        e.send(std::string("position fen ") + fen);
        e.send("go depth 8");
        bestmove(10000);
        e.forget();
        e.send("go depth 1");
        const std::string bm = bestmove(5000);
        const std::string line = last_pv_line();
        EXPECT_EQ(line.substr(line.find(" pv ") + 4), bm.substr(9, 4)) << fen << ": " << line;
        ASSERT_EQ(bm.substr(13, 8), " ponder ") << fen << ": " << bm;
        e.forget();
        e.send(std::string("position fen ") + fen + " moves " + bm.substr(9, 4) + " " + bm.substr(21));
        e.send("isready");
        ASSERT_TRUE(e.wait_for("readyok", 5000));
        EXPECT_TRUE(e.lines_starting("info string Move").empty()) << fen << ": " << bm;
    }
}

// The lines of the search just finished, without the figures that depend
// on the moment (speed, table fill, time).
std::vector<std::string> search_lines(const EnginePipe& e) {
    std::vector<std::string> r;
    for (std::string l : e.lines_starting("info depth")) {
        if (l.find(" pv ") == std::string::npos)
            continue;
        for (const char* word : {" nps ", " hashfull ", " time "})
            if (const size_t at = l.find(word); at != std::string::npos)
                l.erase(at, l.find(' ', at + std::string(word).size()) - at);
        r.push_back(l);
    }
    return r;
}

// ucinewgame and Clear Hash forget the searches before: the same search
// then runs exactly as in the engine just started.
TEST_F(SearchUci, NewGameAndClearHashForgetEarlierSearches) {
    const std::string a = "position fen r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 9";
    e.send(a);
    e.send("go depth 9");
    bestmove(10000);
    const std::vector<std::string> fresh = search_lines(e);
    ASSERT_GE(fresh.size(), 9u);
    for (const char* command : {"ucinewgame", "setoption name Clear Hash"}) {
        e.send("position startpos");
        e.send("go depth 9");
        bestmove(10000);
        e.send(command);
        e.forget();
        e.send(a);
        e.send("go depth 9");
        bestmove(10000);
        EXPECT_EQ(search_lines(e), fresh) << command;
    }
}

// The tablebase options reach the search. A queen wins here, but only in
// more moves than the fifty-move counter at 90 leaves: with the rule the
// score is a small plus, without it a table win; a probe limit of 0 leaves
// the tables unused, one of 3 covers the position.
TEST_F(SearchUci, TablebaseOptionsReachTheSearch) {
    e.send(std::string("setoption name SyzygyPath value ") + TARNWICK_TEST_TABLES);
    struct Case { const char* option; long long cpAbove, cpBelow; bool probed; };
    const Case cases[] = {
        {"Syzygy50MoveRule value true", 0, 100, true},
        {"Syzygy50MoveRule value false", 15264, 15266, true},
        {"SyzygyProbeLimit value 0", 100, 15265, false},
        {"SyzygyProbeLimit value 3", 0, 100, true},
    };
    for (const Case& c : cases) {
        e.send("setoption name Syzygy50MoveRule value true");
        e.send("setoption name SyzygyProbeLimit value 7");
        e.send(std::string("setoption name ") + c.option);
        search_new_game("fen 8/8/8/4k3/8/8/8/KQ6 w - - 90 80", "go depth 6", 10000);
        const std::string last = last_pv_line();
        const long long cp = info_field(last, "cp");
        EXPECT_TRUE(cp > c.cpAbove && cp < c.cpBelow) << c.option << ": " << last;
        EXPECT_EQ(info_field(last, "tbhits") > 0, c.probed) << c.option << ": " << last;
    }
}

// Inside the search the tables are probed at the probe limit (here 4, the
// most pieces the test tables hold) only where the depth left reaches
// SyzygyProbeDepth: from the five pieces of the root, where the rooks can be
// exchanged into four-piece endings, a probe depth of 1 reaches the tables
// far more often than one of 100, which leaves only the endings of fewer
// pieces.
TEST_F(SearchUci, ProbeDepthKeepsShallowNodesOffTheTables) {
    e.send(std::string("setoption name SyzygyPath value ") + TARNWICK_TEST_TABLES);
    e.send("setoption name SyzygyProbeLimit value 4");
    long long hits[2];
    for (const int probeDepth : {1, 100}) {
        e.send("setoption name SyzygyProbeDepth value " + std::to_string(probeDepth));
        search_new_game("fen 8/8/4k3/3r4/8/5N2/3R4/K7 w - - 0 1", "go depth 8", 20000);
        hits[probeDepth == 100] = info_field(last_pv_line(), "tbhits");
    }
    EXPECT_GT(hits[0], 2 * hits[1]) << "probe depth 1: " << hits[0] << " hits, 100: " << hits[1];
    EXPECT_GE(hits[1], 0);
}

// A long search (three seconds, or with nodestime 1 three thousand nodes)
// names each root move as it starts on it: within an iteration the numbers
// count up by one from 1, each move once, and none beyond the number of
// legal moves. Only the first run may start in the middle.
TEST_F(SearchUci, CurrentMoveLinesCountTheRootMoves) {
    e.send("setoption name nodestime value 1");
    e.send("position startpos");
    e.send("go depth 9");
    bestmove(20000);
    int runs = 0, lines = 0;
    long long previous = 0;
    std::set<std::string> moves;
    for (const std::string& l : e.lines) {
        if (l.find(" currmove ") == std::string::npos) {
            previous = 0;
            continue;
        }
        ++lines;
        const long long number = info_field(l, "currmovenumber");
        if (previous == 0) {
            EXPECT_TRUE(number == 1 || runs == 0) << l;
            ++runs;
            moves.clear();
        } else
            EXPECT_EQ(number, previous + 1) << l;
        EXPECT_GE(number, 1) << l;
        EXPECT_LE(number, 20) << l;
        const std::string move = l.substr(l.find(" currmove ") + 10, 4);
        EXPECT_TRUE(moves.insert(move).second) << l;
        previous = number;
    }
    EXPECT_GE(runs, 3);
    EXPECT_GE(lines, 40);
}

// The current-move lines write castling in the notation of the game, as
// the best move is: in Chess960 king takes rook, in standard chess the
// king's two-square step, which in Chess960 is no move at all here.
TEST_F(SearchUci, CurrentMoveLinesWriteCastlingInTheNotationOfTheGame) {
    struct Case { bool chess960; const char* named[2]; const char* other[2]; };
    const Case cases[] = {
        {false, {"e1g1", "e1c1"}, {"e1h1", "e1a1"}},
        {true, {"e1h1", "e1a1"}, {"e1g1", "e1c1"}},
    };
    e.send("setoption name nodestime value 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chess960 ? "Chess960" : "standard chess");
        e.send(std::string("setoption name UCI_Chess960 value ") + (c.chess960 ? "true" : "false"));
        search_new_game("fen r3k2r/pppq1ppp/2n2n2/8/8/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1", "go depth 9", 20000);
        std::set<std::string> moves;
        for (const std::string& l : e.lines_starting("info depth"))
            if (const size_t at = l.find(" currmove "); at != std::string::npos)
                moves.insert(l.substr(at + 10, l.find(' ', at + 10) - at - 10));
        for (const char* m : c.named)
            EXPECT_EQ(moves.count(m), 1u) << m;
        for (const char* m : c.other)
            EXPECT_EQ(moves.count(m), 0u) << m;
    }
    e.send("setoption name UCI_Chess960 value false");
}

// With three variations the moves already in an earlier variation are left
// out of the next one, and the current-move lines go on counting after
// them: once the lines have begun, each run starts at 1, 2 or 3, for the
// first, second and third variation, and none goes past the 20 moves of
// the start position.
TEST_F(SearchUci, CurrentMoveNumbersCountTheEarlierVariations) {
    e.send("setoption name nodestime value 1");
    e.send("setoption name MultiPV value 3");
    e.send("position startpos");
    e.send("go depth 8");
    bestmove(30000);
    std::set<long long> starts;
    long long previous = 0;
    bool firstRun = true;
    for (const std::string& l : e.lines) {
        if (l.find(" currmove ") == std::string::npos) {
            previous = 0;
            continue;
        }
        const long long number = info_field(l, "currmovenumber");
        if (number != previous + 1) {
            if (!firstRun)
                starts.insert(number);
            firstRun = false;
        }
        EXPECT_LE(number, 20) << l;
        previous = number;
    }
    EXPECT_EQ(starts, (std::set<long long>{1, 2, 3}));
}

// The Hash option sets the size of the table the search fills: the same
// search fills most of a 1 MB table and a small part of a 64 MB one. (The
// clock counted in nodes makes the search long enough for the lines to show
// how full the table is.)
TEST_F(SearchUci, HashOptionSizesTheTable) {
    e.send("setoption name nodestime value 1");
    struct Case { int mb; long long fullAbove, fullBelow; };
    for (const Case& c : {Case{1, 500, 1001}, Case{64, -1, 100}, Case{1, 500, 1001}}) {
        e.send("setoption name Hash value " + std::to_string(c.mb));
        search_new_game("startpos", "go nodes 300000", 60000);
        const std::string last = last_pv_line();
        const long long full = info_field(last, "hashfull");
        EXPECT_TRUE(full > c.fullAbove && full < c.fullBelow) << c.mb << " MB: " << last;
    }
}

TEST_F(SearchUci, MultiPvLinesAreOrderedAndDistinct) {
    e.send("setoption name MultiPV value 3");
    e.send("position startpos");
    e.send("go depth 8");
    bestmove(20000);

    std::vector<std::string> last(3);
    for (const std::string& l : e.lines_starting("info depth 8 "))
        if (long long k = info_field(l, "multipv"); k >= 1 && k <= 3)
            last[size_t(k - 1)] = l;

    std::set<std::string> firstMoves;
    long long prev = 1000000;
    for (const std::string& l : last) {
        ASSERT_FALSE(l.empty());
        const long long cp = info_field(l, "cp");
        EXPECT_LE(cp, prev) << l;
        prev = cp;
        firstMoves.insert(l.substr(l.find(" pv ") + 4, 4));
    }
    EXPECT_EQ(firstMoves.size(), 3u);
}

TEST_F(SearchUci, SearchMovesRestrictTheRoot) {
    e.send("position startpos");
    e.send("go depth 6 searchmoves a2a3 h2h4");
    const std::string bm = bestmove(10000);
    EXPECT_TRUE(bm.rfind("bestmove a2a3", 0) == 0 || bm.rfind("bestmove h2h4", 0) == 0) << bm;
}

// Words after searchmoves that are no legal moves are named and left out;
// when none is legal, every move is searched. The queen on d5 hangs, so only
// a search of all moves plays d1d5.
TEST_F(SearchUci, SearchMovesThatAreNotLegalAreNamedAndLeftOut) {
    struct Case {
        const char* go;
        const char* note;
        const char* best;
    } cases[] = {
        {"go depth 5 searchmoves e1e2 e2e4", "info string go: searchmoves e2e4: not a legal move here, left out",
         "bestmove e1e2"},
        {"go depth 5 searchmoves e2e4 d1d9 e1e2 depth 5",
         "info string go: searchmoves e2e4 d1d9 depth 5: not legal moves here, left out", "bestmove e1e2"},
        {"go depth 5 searchmoves e2e4", "info string go: searchmoves e2e4: not a legal move here, all moves are searched",
         "bestmove d1d5"},
        {"go depth 5 searchmoves xyz d5d1", "info string go: searchmoves xyz d5d1: not legal moves here, all moves are searched",
         "bestmove d1d5"},
    };
    for (const Case& c : cases) {
        e.forget();
        e.send("position fen 4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1");
        e.send(c.go);
        const std::string bm = bestmove(10000);
        EXPECT_EQ(bm.substr(0, 13), c.best) << c.go;
        EXPECT_EQ(e.lines_starting("info string go"), std::vector<std::string>{c.note}) << c.go;
    }
}

TEST_F(SearchUci, QuitDuringASearchEndsCleanly) {
    e.send("position startpos");
    e.send("go infinite");
    e.drain(200);
    e.send("quit");
    EXPECT_EQ(e.wait_exit(5000), 0);
    EXPECT_EQ(e.lines_starting("bestmove").size(), 1u);
}

// Commands that must wait for the search would wait forever for a search
// that only "stop" ends (infinite, pondering, or without any limit); such a
// search is stopped instead. Each endless search meets each waiting command.
TEST_F(SearchUci, CommandsDuringAnEndlessSearchDoNotHang) {
    const char* endless[] = {"go infinite", "go ponder wtime 1000 btime 1000", "go", "go movestogo 20",
                             "go searchmoves e2e4 d2d4", "go winc 100 binc 100"};
    const char* waiting[] = {"go depth 2", "ucinewgame", "setoption name Hash value 8",
                             "setoption name SyzygyPath value <empty>", "setoption name Threads value 1"};
    e.send("position startpos");
    for (const char* go : endless)
        for (const char* command : waiting) {
            e.forget();
            e.send(go);
            e.drain(50);
            e.send(command);
            // Had the command hung, the loop would read none of these.
            e.send("stop");
            e.send("ucinewgame");
            e.send("isready");
            EXPECT_TRUE(e.wait_for("readyok", 5000)) << go << ", then " << command;
            EXPECT_EQ(e.lines_starting("bestmove").size(), command[0] == 'g' ? 2u : 1u) << go << ", then " << command;
        }
}

// The strength limiter searches several lines but shows only the requested
// one, and plays one of the searched root moves.
TEST_F(SearchUci, StrengthLimiterPlaysASearchedMove) {
    for (const char* setup : {"setoption name Skill Level value 0", "setoption name UCI_LimitStrength value true"}) {
        e.send(setup);
        e.send("position startpos moves e2e4");
        e.send("go depth 4");
        const std::string bm = bestmove(10000);
        ASSERT_GT(bm.size(), 13u) << bm;
        for (const std::string& l : e.lines_starting("info depth"))
            EXPECT_EQ(info_field(l, "multipv"), 1) << l;
        e.send("setoption name Skill Level value 20");
        e.send("setoption name UCI_LimitStrength value false");
        e.forget();
    }
}

// With the tables configured a won or drawn root reports the tablebase
// score and counts its probes.
TEST_F(SearchUci, TablebaseRootsReportTheTableResult) {
    const std::string dir = TARNWICK_TEST_TABLES;
    ASSERT_EQ(access((dir + "/KQvK.rtbw").c_str(), R_OK), 0) << "test tables missing in " << dir;
    e.send("setoption name SyzygyPath value " + dir);
    struct Case { const char* fen; const char* score; };
    for (const Case& c : {Case{"4k3/8/8/8/8/8/8/4K2Q w - - 0 1", " score cp 15265 "},
                          Case{"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", " score cp 0 "}}) {
        e.forget();
        e.send(std::string("position fen ") + c.fen);
        e.send("go depth 6");
        bestmove(10000);
        EXPECT_NE(last_pv_line().find(c.score), std::string::npos) << last_pv_line();
        EXPECT_GT(info_field(last_pv_line(), "tbhits"), 0) << last_pv_line();
    }
}

// Every line carries a win/draw/loss triple that adds up to 1000 and follows
// the score: the better the score, the more wins and the fewer losses, all
// wins for a mate, all losses when mated, and the model's published figure
// for a score of exactly 0 at the start of a game (a drawn table position).
TEST_F(SearchUci, ShowWdlTripleAddsUpAndFollowsTheScore) {
    const std::string dir = TARNWICK_TEST_TABLES;
    e.send("setoption name UCI_ShowWDL value true");
    e.send("setoption name SyzygyPath value " + dir);
    // All with white to move at move 1: game ply 0, one model for all.
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 1",
        "4k3/pppp4/8/8/8/8/PPPP4/3QK3 w - - 0 1",
        "3qk3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1",
        "7k/8/8/8/5K2/8/8/6Q1 w - - 0 1",
        "6qk/8/8/8/8/8/8/K7 w - - 0 1",
        "4k3/8/8/8/8/8/8/4KN2 w - - 0 1",
    };
    struct Line { long long cp; int mate, w, d, l; std::string text; };
    std::vector<Line> all;
    for (const char* fen : fens) {
        e.forget();
        e.send(std::string("position fen ") + fen);
        e.send("go depth 6");
        bestmove(10000);
        for (const std::string& l : e.lines_starting("info depth")) {
            if (l.find(" pv ") == std::string::npos)
                continue;
            const size_t at = l.find(" wdl ");
            ASSERT_NE(at, std::string::npos) << l;
            Line x{info_field(l, "cp"), l.find(" score mate ") != std::string::npos ? int(info_field(l, "mate")) : 0,
                   -1, -1, -1, l};
            ASSERT_EQ(std::sscanf(l.c_str() + at, " wdl %d %d %d", &x.w, &x.d, &x.l), 3) << l;
            EXPECT_EQ(x.w + x.d + x.l, 1000) << l;
            EXPECT_TRUE(x.w >= 0 && x.d >= 0 && x.l >= 0) << l;
            if (x.mate)
                EXPECT_EQ(x.mate > 0 ? x.w : x.l, 1000) << l;
            else if (x.cp == 0) // within a fiftieth of a pawn of 0
                EXPECT_LE(std::abs(x.w - x.l), 2) << l;
            else
                EXPECT_EQ(x.cp > 0, x.w > x.l) << l;
            all.push_back(x);
        }
    }
    // Ordered by score, mates beyond every centipawn score.
    auto key = [](const Line& x) { return x.mate ? (x.mate > 0 ? 1000000 - x.mate : -1000000 - x.mate) : x.cp; };
    for (const Line& a : all)
        for (const Line& b : all)
            if (key(a) < key(b)) {
                EXPECT_LE(a.w, b.w) << a.text << "\n" << b.text;
                EXPECT_GE(a.l, b.l) << a.text << "\n" << b.text;
            }
    const bool drawSeen = std::any_of(all.begin(), all.end(), [](const Line& x) {
        return !x.mate && x.cp == 0 && x.text.find(" wdl 41 918 41 ") != std::string::npos;
    });
    EXPECT_TRUE(drawSeen) << "no line of the drawn table position with the triple of a score of 0";
    EXPECT_GE(all.size(), 7u * 6);
}

// The moves of the position command are the game so far. Black, hopelessly
// behind, has a knight that shuffles between g8 and f6 while the white queen
// does the same on d1 and d2: after the moves below Nf6-g8 makes the same
// position for the third time, a draw, and only the moves show it. With the
// same position reached once before, the shuffle is no draw and Black's
// score is that of a lost game.
TEST_F(SearchUci, RepetitionInTheGameHistoryIsADraw) {
    const std::string start = "position fen 6nk/8/8/8/8/8/5PPP/R2Q2K1 w - - 0 1 moves ";
    struct Case { const char* moves; bool draw; };
    for (const Case& c : {Case{"d1d2 g8f6 d2d1 f6g8 d1d2 g8f6 d2d1", true}, Case{"d1d2 g8f6 d2d1", false}}) {
        e.forget();
        e.send(start + c.moves);
        e.send("go depth 10");
        const std::string bm = bestmove(10000);
        const std::string last = last_pv_line();
        if (c.draw) {
            EXPECT_EQ(bm.substr(0, 13), "bestmove f6g8") << c.moves;
            EXPECT_NE(last.find(" score cp 0 "), std::string::npos) << c.moves << ": " << last;
        } else {
            const bool mated = last.find(" score mate -") != std::string::npos;
            EXPECT_TRUE(mated || info_field(last, "cp") < -2000) << c.moves << ": " << last;
        }
    }
}

TEST_F(SearchUci, SeveralThreadsAgreeOnALegalResult) {
    e.send("setoption name Threads value 4");
    e.send("position fen 7k/8/8/8/5K2/8/8/6Q1 w - - 0 1");
    e.send("go depth 12");
    const std::string bm = bestmove(20000);
    // The threads share the table, so the mate found first need not be the
    // shortest; it must be a mate for the side to move.
    EXPECT_GT(info_field(last_pv_line(), "mate"), 0) << last_pv_line();
    EXPECT_NE(last_pv_line().find(" pv " + bm.substr(9, 4)), std::string::npos) << bm;
    e.send("setoption name Threads value 1");
    e.send("isready");
    EXPECT_TRUE(e.wait_for("readyok", 5000));
}

// With several threads and no depth limit the threads vote on the move.
// Whichever thread wins, the last line shown is the line of the move
// played: it starts with the best move, and the ponder move is its reply.
// Positions with several moves of about the same worth let a helper win
// now and then.
TEST_F(SearchUci, LastLineShownIsTheOneOfTheMovePlayed) {
    e.send("setoption name Threads value 4");
    const char* const fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
        "r2q1rk1/pp2bppp/2n1bn2/3p4/3P4/2NBBN2/PP3PPP/R2Q1RK1 w - - 0 11",
        "8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 b - - 0 40",
    };
    for (int round = 0; round < 4; ++round)
        for (const char* fen : fens) {
            e.forget();
            e.send("ucinewgame");
            e.send(std::string("position fen ") + fen);
            e.send("go nodes 30000");
            const std::string bm = bestmove(20000);
            const std::string last = last_pv_line();
            const size_t pv = last.find(" pv ");
            ASSERT_NE(pv, std::string::npos) << fen;
            std::istringstream line(last.substr(pv + 4));
            std::string best, reply;
            line >> best >> reply;
            // A one-move line may take its ponder move from the table.
            const std::string expected = "bestmove " + best + (reply.empty() ? "" : " ponder " + reply);
            EXPECT_EQ(bm.substr(0, expected.size()), expected) << fen << ": " << last;
            EXPECT_TRUE(bm.size() == expected.size() || (reply.empty() && bm[expected.size()] == ' ')) << bm;
        }
    e.send("setoption name Threads value 1");
    e.send("isready");
    EXPECT_TRUE(e.wait_for("readyok", 5000));
}

TEST_F(SearchUci, PerftRunsOnTheMainThread) {
    e.send("position startpos");
    e.send("go perft 3");
    std::string line;
    EXPECT_TRUE(e.wait_for("Nodes searched: 8902", 10000, &line));
    e.send("isready");
    EXPECT_TRUE(e.wait_for("readyok", 5000));
    EXPECT_TRUE(e.lines_starting("bestmove").empty());
}

} // namespace

namespace {

// A network file that cannot be loaded costs the setting, not the search:
// go answers with the network in use and the engine reads on
// (tests/nnue/engine_network_test.cpp has the reasons and the files).
TEST(SearchWithoutNetwork, GoSearchesOnWhenTheNetworkFileIsMissing) {
    EnginePipe e;
    ASSERT_TRUE(e.started());
    e.send("setoption name EvalFile value no-such-network.nnue");
    e.send("position startpos");
    e.send("go depth 1");
    EXPECT_TRUE(e.wait_for("bestmove", 10000));
    e.send("isready");
    EXPECT_TRUE(e.wait_for("readyok", 10000));
    e.send("quit");
    EXPECT_EQ(e.wait_exit(10000), 0);
    EXPECT_EQ(e.lines_starting("info string EvalFile no-such-network.nnue: not found").size(), 1u);
}

} // namespace
