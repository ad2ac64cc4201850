// What the engine reports at the end of a search: the lines of several
// variations in the order of their scores, with the move played first, and
// after a stop in the middle of an iteration the line and score of the last
// iteration that was completed.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "search/classical_engine.h"
#include "search/engine_pipe.h"

namespace {

using TestSupport::EnginePipe;
using TestSupport::info_field;

// An engine with the classical evaluation and one thread: a search to a
// depth or a node count after ucinewgame is the same every time.
class SearchReports : public TestSupport::ClassicalEngineTest {
protected:
    // A search in a new game; the lines with a score in *lines, the bestmove
    // line returned.
    std::string search(const std::string& fen, const std::string& go, std::vector<std::string>* lines) {
        e.forget();
        e.send("ucinewgame");
        e.send("position fen " + fen);
        e.send(go);
        std::string bm;
        EXPECT_TRUE(e.wait_for("bestmove", 60000, &bm)) << fen << ", " << go << ": no bestmove";
        lines->clear();
        for (const std::string& l : e.lines_starting("info depth"))
            if (l.find(" pv ") != std::string::npos)
                lines->push_back(l);
        return bm;
    }
};

// The score of a line in centipawns, mates beyond every centipawn score.
long long score_of(const std::string& line) {
    if (line.find(" score mate ") != std::string::npos) {
        const long long m = info_field(line, "mate");
        return m > 0 ? 1000000 - m : -1000000 - m;
    }
    return info_field(line, "cp");
}

// The line's moves, from its first move on.
std::string pv_of(const std::string& line) {
    const size_t at = line.find(" pv ");
    return at == std::string::npos ? "" : line.substr(at + 4);
}

// The score as written, "cp 31" or "mate 4", without a bound: the line of
// an iteration stopped carries the score of the one before, which may lie
// outside the window of the iteration stopped.
std::string score_text(const std::string& line) {
    const size_t at = line.find(" score ");
    if (at == std::string::npos)
        return "";
    const size_t end = line.find(' ', line.find(' ', at + 7) + 1);
    return line.substr(at + 7, end - at - 7);
}

// After the last iteration the variations stand in the order of their
// scores, and the move played is the first move of line 1. Within an
// iteration a later variation often scores above the first one (its move
// gained at the new depth, the first move's score is its own); only the
// sorting after each variation puts it first. In these positions and
// depths lines change places like that (a search that left them unsorted
// showed, for example, line 1 cp 37 and line 2 cp 84).
TEST_F(SearchReports, MultiPvLinesEndInTheOrderOfTheirScores) {
    const char* const fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 b - - 0 40",
        "r2q1rk1/pp2bppp/2n1bn2/3p4/3P4/2NBBN2/PP3PPP/R2Q1RK1 w - - 0 11",
        "r3k2r/pppq1ppp/2n2n2/8/8/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1",
        "r1b1k2r/ppp2ppp/2n2n2/2bpq3/4P3/2NP1N2/PPP2PPP/R1BQKB1R w KQkq - 0 21",
        "8/8/4k3/3r4/8/5N2/3R4/K7 w - - 0 1",
    };
    constexpr int Lines = 3;
    e.send("setoption name MultiPV value " + std::to_string(Lines));
    for (const char* fen : fens)
        for (int depth = 4; depth <= 9; ++depth) {
            SCOPED_TRACE(std::string(fen) + ", go depth " + std::to_string(depth));
            std::vector<std::string> lines;
            const std::string bm = search(fen, "go depth " + std::to_string(depth), &lines);
            std::vector<std::string> last(Lines);
            for (const std::string& l : lines)
                if (const long long k = info_field(l, "multipv"); info_field(l, "depth") == depth && k >= 1 && k <= Lines)
                    last[size_t(k - 1)] = l;
            for (int k = 0; k < Lines; ++k)
                ASSERT_FALSE(last[size_t(k)].empty()) << "no line " << k + 1 << " of the last iteration";
            for (int k = 1; k < Lines; ++k)
                EXPECT_GE(score_of(last[size_t(k - 1)]), score_of(last[size_t(k)])) << last[size_t(k - 1)] << "\n"
                                                                                  << last[size_t(k)];
            const std::string first = pv_of(last[0]);
            EXPECT_EQ(bm.substr(9, 4), first.substr(0, 4)) << bm << "\n" << last[0];
        }
    e.send("setoption name MultiPV value 1");
}

// A stop in the middle of an iteration throws away the unfinished search of
// the move it was on: the line shown last, and the move played, are those
// of the last completed iteration (the iteration stopped has finished no
// move yet here), not the score of a search cut short. The stop comes as a
// node limit a little past the end of an iteration, which lands at the same
// node every time, and as the stop command early in the first move of an
// iteration, which takes far longer than the stop needs to arrive.
// The positions have clear scores, far from the 0 of a search cut short.
TEST_F(SearchReports, StopInAnIterationReportsTheLastCompletedOne) {
    const char* const fens[] = {
        "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 9",
        "r1b1k2r/ppp2ppp/2n2n2/2bpq3/4P3/2NP1N2/PPP2PPP/R1BQKB1R w KQkq - 0 21",
        "6k1/5ppp/8/8/8/2N5/5PPP/6K1 w - - 0 1",
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        // The lines of a search to depth 12: each iteration's nodes at its
        // end, and its line.
        std::vector<std::string> full;
        search(fen, "go depth 12", &full);
        ASSERT_GE(full.size(), 12u);
        for (size_t i : {full.size() - 4, full.size() - 2}) {
            const std::string& done = full[i];
            const std::string go = "go nodes " + std::to_string(info_field(done, "nodes") + 100);
            std::vector<std::string> lines;
            const std::string bm = search(fen, go, &lines);
            ASSERT_FALSE(lines.empty()) << go;
            const std::string& last = lines.back();
            EXPECT_EQ(pv_of(last), pv_of(done)) << go << "\n" << done << "\n" << last;
            EXPECT_EQ(score_text(last), score_text(done)) << go << "\n" << done << "\n" << last;
            EXPECT_EQ(bm.substr(9, 4), pv_of(done).substr(0, 4)) << go << ": " << bm;
        }
    }

    // The stop command. After three seconds the engine names each root move
    // as it starts on it; the first move of an iteration, named right after
    // the exact line of the iteration before, takes far longer than the
    // stop needs to arrive, so the stop lands in that move. (Only a line
    // without a bound will do: after a fail high the move is searched
    // again, its new bound already kept.)
    const char* const fen = fens[2];
    e.forget();
    e.send("ucinewgame");
    e.send(std::string("position fen ") + fen);
    e.send("go infinite");
    std::string done, previous;
    const auto giveUp = EnginePipe::Clock::now() + std::chrono::seconds(30);
    while (done.empty() && EnginePipe::Clock::now() < giveUp) {
        std::string l;
        if (!e.wait_for("info depth", 100, &l))
            continue;
        if (info_field(l, "currmovenumber") == 1 && previous.find(" pv ") != std::string::npos
            && previous.find("bound") == std::string::npos)
            done = previous;
        previous = l;
    }
    e.send("stop");
    std::string bm;
    ASSERT_TRUE(e.wait_for("bestmove", 5000, &bm));
    ASSERT_FALSE(done.empty()) << "no first move named after an exact line";
    std::string last;
    for (const std::string& l : e.lines_starting("info depth"))
        if (l.find(" pv ") != std::string::npos)
            last = l;
    EXPECT_EQ(pv_of(last), pv_of(done)) << done << "\n" << last;
    EXPECT_EQ(score_text(last), score_text(done)) << done << "\n" << last;
    EXPECT_EQ(bm.substr(9, 4), pv_of(done).substr(0, 4)) << bm;
}

} // namespace
