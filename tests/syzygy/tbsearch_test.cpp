// The tables inside the search: positions with one piece too many for the
// tables at the root, where one capture reaches them. The root ranking
// cannot help (the root is not in the tables); only the probes below the
// root tell the search that the capture wins.

#include <gtest/gtest.h>

#include <string>

#include "engine_process.h"
#include "search/engine_pipe.h"
#include "syzygy/tb_support.h"

using TestSupport::info_field;
using TestSupport::run_engine;

namespace {

struct CaptureCase {
    const char* what;
    const char* fen;
    const char* win; // the capture that reaches a won table position
};

const CaptureCase Cases[] = {
    // Rxh1 leaves king and rook against king and pawn, a win; any other
    // move lets the pawn run or the rooks come off: a draw at best.
    {"rook takes rook", "8/8/4k3/8/8/8/2KP4/r6R b - - 0 1", "a1h1"},
    // bxc3 leaves queen and pawn against the bare king; anything else loses
    // the queen on b1 or lets Black swap queens.
    {"pawn takes queen", "1k6/8/8/8/8/2q5/1P6/KQ6 w - - 0 1", "b2c3"},
};

// The last line with a score before the bestmove.
std::string last_pv_line(const std::string& out) {
    std::string last;
    for (size_t at = out.find("info depth"); at != std::string::npos; at = out.find("info depth", at + 1)) {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        if (line.find(" pv ") != std::string::npos)
            last = line;
    }
    return last;
}

} // namespace

TEST(TablebaseSearch, CaptureIntoAWonEndingIsFoundAndReported) {
    REQUIRE_TABLES();
    for (const CaptureCase& c : Cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.fen);
        auto r = run_engine("setoption name SyzygyPath value " + dir + "\nposition fen " + c.fen
                            + "\ngo depth 8\nisready\nucinewgame\nquit\n");
        ASSERT_EQ(r.exitCode, 0);
        const std::size_t bm = r.out.find("bestmove ");
        ASSERT_NE(bm, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(bm + 9, 4), c.win);
        const std::string last = last_pv_line(r.out);
        // A tablebase win: above every evaluation (15148 centipawns, the
        // bound of proven results) and not a mate.
        EXPECT_NE(last.find(" score cp "), std::string::npos) << last;
        EXPECT_GE(info_field(last, "cp"), 15148) << last;
        EXPECT_GT(info_field(last, "tbhits"), 0) << last;
        EXPECT_NE(last.find(std::string(" pv ") + c.win), std::string::npos) << last;
    }
}
