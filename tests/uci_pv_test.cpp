// The info lines that UCI::pv writes from a thread's root moves: one line
// per requested variation in rank order, the depth and score of lines not
// searched yet at this depth, the bound of the line being searched, table
// scores and the move text of the game. The figures that depend on the
// moment (nodes, speed, table use, time) are left out of the comparison.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "misc.h"
#include "notation.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "syzygy/tbprobe.h"
#include "uci.h"
#include "ucioption.h"

using namespace Velloran;

namespace {

const char* const Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const Castles = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";

const Move e2e4 = make_move(SQ_E2, SQ_E4), e7e5 = make_move(SQ_E7, SQ_E5), d2d4 = make_move(SQ_D2, SQ_D4),
           d7d5 = make_move(SQ_D7, SQ_D5), g1f3 = make_move(SQ_G1, SQ_F3), c2c4 = make_move(SQ_C2, SQ_C4);

// One root move as the search leaves it: its score (-ValueInfinite when not
// searched yet at this depth), the score of the depth before, its
// selective depth and its line.
struct Root {
    Value score, previous;
    int seldepth;
    std::vector<Move> pv;
};

struct Case {
    const char* what;
    const char* fen;
    bool chess960;
    int multiPV, depth;
    Value alpha, beta;
    size_t pvIndex;
    std::vector<Root> roots;
    std::vector<std::string> lines;
};

const Value Inf = ValueInfinite;

const Case Cases[] = {
    {"inside the window", Start, false, 1, 5, -300, 300, 0,
     {{208, 100, 7, {e2e4, e7e5}}},
     {"info depth 5 seldepth 7 multipv 1 score cp 100 pv e2e4 e7e5"}},
    {"above the window: a lower bound", Start, false, 1, 5, -300, 100, 0,
     {{208, 100, 7, {e2e4, e7e5}}},
     {"info depth 5 seldepth 7 multipv 1 score cp 100 lowerbound pv e2e4 e7e5"}},
    {"on beta: a lower bound", Start, false, 1, 5, -300, 208, 0,
     {{208, 100, 7, {e2e4}}},
     {"info depth 5 seldepth 7 multipv 1 score cp 100 lowerbound pv e2e4"}},
    {"below the window: an upper bound", Start, false, 1, 5, 250, 400, 0,
     {{208, 100, 7, {e2e4, e7e5}}},
     {"info depth 5 seldepth 7 multipv 1 score cp 100 upperbound pv e2e4 e7e5"}},
    {"on alpha: an upper bound", Start, false, 1, 5, 208, 400, 0,
     {{208, 100, 7, {e2e4}}},
     {"info depth 5 seldepth 7 multipv 1 score cp 100 upperbound pv e2e4"}},
    {"a mate above the window", Start, false, 1, 9, -300, 300, 0,
     {{ValueMate - 3, 100, 9, {e2e4}}},
     {"info depth 9 seldepth 9 multipv 1 score mate 2 lowerbound pv e2e4"}},
    // Several variations: in rank order, the bound only on the one being
    // searched, and a variation not searched yet at this depth shows the
    // depth before with its score then.
    {"three variations, the second being searched", Start, false, 3, 7, -300, 100, 1,
     {{416, 300, 9, {e2e4, e7e5}}, {208, 150, 8, {d2d4, d7d5}}, {-Inf, 104, 6, {g1f3}}},
     {"info depth 7 seldepth 9 multipv 1 score cp 200 pv e2e4 e7e5",
      "info depth 7 seldepth 8 multipv 2 score cp 100 lowerbound pv d2d4 d7d5",
      "info depth 6 seldepth 6 multipv 3 score cp 50 pv g1f3"}},
    {"a variation never searched shows 0", Start, false, 2, 4, -300, 300, 0,
     {{208, 100, 5, {e2e4}}, {-Inf, -Inf, 0, {c2c4}}},
     {"info depth 4 seldepth 5 multipv 1 score cp 100 pv e2e4",
      "info depth 3 seldepth 0 multipv 2 score cp 0 pv c2c4"}},
    {"at depth 1 only the variations searched", Start, false, 3, 1, -Inf, Inf, 0,
     {{208, -Inf, 1, {e2e4}}, {-Inf, -Inf, 0, {d2d4}}, {-Inf, -Inf, 0, {g1f3}}},
     {"info depth 1 seldepth 1 multipv 1 score cp 100 pv e2e4"}},
    {"more variations asked for than root moves", Start, false, 5, 3, -Inf, Inf, 0,
     {{208, 100, 3, {e2e4}}, {104, 100, 3, {d2d4}}},
     {"info depth 3 seldepth 3 multipv 1 score cp 100 pv e2e4",
      "info depth 3 seldepth 3 multipv 2 score cp 50 pv d2d4"}},
    {"castling in standard chess", Castles, false, 2, 3, -Inf, Inf, 0,
     {{208, 100, 3, {make<MOVE_CASTLING>(SQ_E1, SQ_H1), make<MOVE_CASTLING>(SQ_E8, SQ_A8)}},
      {104, 100, 3, {make<MOVE_CASTLING>(SQ_E1, SQ_A1)}}},
     {"info depth 3 seldepth 3 multipv 1 score cp 100 pv e1g1 e8c8",
      "info depth 3 seldepth 3 multipv 2 score cp 50 pv e1c1"}},
    {"castling in Chess960", Castles, true, 2, 3, -Inf, Inf, 0,
     {{208, 100, 3, {make<MOVE_CASTLING>(SQ_E1, SQ_H1), make<MOVE_CASTLING>(SQ_E8, SQ_A8)}},
      {104, 100, 3, {make<MOVE_CASTLING>(SQ_E1, SQ_A1)}}},
     {"info depth 3 seldepth 3 multipv 1 score cp 100 pv e1h1 e8a8",
      "info depth 3 seldepth 3 multipv 2 score cp 50 pv e1a1"}},
};

class PvLines : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PSQT::init();
        Bitboards::init();
        Position::init();
    }

    void SetUp() override {
        if (!Options.count("MultiPV"))
            UCI::init(Options);
        savedMultiPV = std::string(Options["MultiPV"]);
        savedWdl = std::string(Options["UCI_ShowWDL"]);
        savedLimits = Search::Limits;
        savedRootInTB = Tablebases::RootInTB;
        Options["UCI_ShowWDL"] = "false";
        Tablebases::RootInTB = false;
        // The clock starts now, so no line is a second old (the table's
        // fill is shown only after a second).
        Search::Limits = Search::LimitsType();
        Search::LimitsType limits;
        limits.startTime = now();
        Time.init(limits, WHITE, 0, TimeManagement::Settings());
        th = std::make_unique<Thread>(0, false);
    }

    void TearDown() override {
        Options["MultiPV"] = savedMultiPV;
        Options["UCI_ShowWDL"] = savedWdl;
        Search::Limits = savedLimits;
        Tablebases::RootInTB = savedRootInTB;
    }

    // The lines of UCI::pv, each without the figures that change from run
    // to run: from " nodes " up to " pv ".
    std::vector<std::string> lines(const Case& c) {
        Options["MultiPV"] = std::to_string(c.multiPV);
        StateInfo st;
        Position pos;
        pos.set(c.fen, c.chess960, &st, th.get());
        th->rootMoves.clear();
        for (const Root& r : c.roots) {
            Search::RootMove rm(r.pv[0]);
            rm.pv = r.pv;
            rm.score = r.score;
            rm.previousScore = r.previous;
            rm.seldepth = r.seldepth;
            rm.tbScore = tbScore;
            th->rootMoves.push_back(rm);
        }
        th->pvIndex = c.pvIndex;

        std::vector<std::string> out;
        std::istringstream ss(UCI::pv(pos, c.depth, c.alpha, c.beta));
        for (std::string l; std::getline(ss, l);) {
            const size_t from = l.find(" nodes "), to = l.find(" pv ");
            if (from != std::string::npos && to != std::string::npos && from < to)
                l.erase(from, to - from);
            out.push_back(l);
        }
        return out;
    }

    std::unique_ptr<Thread> th;
    Value tbScore = ValueDraw;
    std::string savedMultiPV, savedWdl;
    Search::LimitsType savedLimits;
    bool savedRootInTB = false;
};

} // namespace

TEST_F(PvLines, OneLinePerVariationWithItsDepthScoreAndBound) {
    for (const Case& c : Cases)
        EXPECT_EQ(lines(c), c.lines) << c.what;
}

// With the root in the tables a line shows the table's score, which is
// exact: no bound, whatever the window. A mate found by the search stays.
TEST_F(PvLines, TableRootsShowTheTableScoreWithoutBound) {
    Tablebases::RootInTB = true;
    tbScore = 31753;
    const Case won = {"won", Start, false, 1, 5, -300, 100, 0, {{208, 100, 5, {e2e4}}},
                      {"info depth 5 seldepth 5 multipv 1 score cp 15265 pv e2e4"}};
    EXPECT_EQ(lines(won), won.lines);
    const Case mate = {"mate", Start, false, 1, 5, -300, 100, 0, {{ValueMate - 3, 100, 5, {e2e4}}},
                       {"info depth 5 seldepth 5 multipv 1 score mate 2 lowerbound pv e2e4"}};
    EXPECT_EQ(lines(mate), mate.lines);
}

// With UCI_ShowWDL the triple follows the score, read at the move of the
// game: the same score is worth more wins late in a game than at its start
// (the model itself is pinned in the notation tests).
TEST_F(PvLines, WinDrawLossIsReadAtTheMoveOfTheGame) {
    Options["UCI_ShowWDL"] = "true";
    const struct { const char* fen; int ply; } games[] = {
        {Start, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 60", 118},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 60", 119},
    };
    for (const auto& g : games) {
        const Case c = {g.fen, g.fen, false, 1, 5, -300, 300, 0, {{208, 100, 7, {e2e4}}},
                        {"info depth 5 seldepth 7 multipv 1 score cp 100" + UCI::wdl(208, g.ply) + " pv e2e4"}};
        EXPECT_EQ(lines(c), c.lines) << c.what;
    }
    EXPECT_NE(UCI::wdl(208, 0), UCI::wdl(208, 118));
}
