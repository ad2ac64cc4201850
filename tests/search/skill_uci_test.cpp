// The strength limiter through the engine: at a low level it plays weaker
// moves, though always one of the lines it searched; at full strength, or
// at the top rating, it plays the best line. UCI_Elo moves the level. A
// search that ends before the limiter's pick depth is still weakened.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "search/engine_pipe.h"

namespace {

using TestSupport::EnginePipe;

// White wins back a knight with Qxd4; every other move leaves White about
// four pawns worse (far more than the top rating's push can make up, and
// little enough for the lowest level to pass over now and then).
const char* const Fen = "r5k1/ppp1qppp/8/8/3n4/8/PPP2PPP/R2Q2K1 w - - 0 1";
const char* const Best = "d1d4";

struct Level {
    const char* what;
    const char* options[2];
    bool weaker; // whether it may play another move than the best
};

// Searches the position afresh (ucinewgame: no table entries from the last
// search, so every search sees the same scores) and counts the moves
// played other than the best. Each move played must be the first move of
// one of the lines shown.
int weaker_moves(const Level& level, int searches) {
    EnginePipe e;
    EXPECT_TRUE(e.started());
    e.send("setoption name Use NNUE value false");
    // Four lines, as many as the limiter weighs, so all of them are shown.
    e.send("setoption name MultiPV value 4");
    for (const char* o : level.options)
        if (o)
            e.send(o);
    int weaker = 0;
    for (int i = 0; i < searches; ++i) {
        e.forget();
        e.send("ucinewgame");
        e.send(std::string("position fen ") + Fen);
        e.send("go depth 5");
        std::string bm;
        if (!e.wait_for("bestmove", 10000, &bm)) {
            ADD_FAILURE() << level.what << ": no bestmove";
            return -1;
        }
        std::set<std::string> searched;
        for (const std::string& l : e.lines_starting("info depth")) {
            const size_t pv = l.find(" pv ");
            if (pv != std::string::npos)
                searched.insert(l.substr(pv + 4, 4));
        }
        const std::string move = bm.substr(9, 4);
        EXPECT_TRUE(searched.count(move)) << level.what << ": " << bm << " is none of the lines shown";
        weaker += move != Best;
    }
    return weaker;
}

TEST(StrengthLimiter, LowLevelsPlayWeakerMovesOfTheLinesSearched) {
    const Level levels[] = {
        {"full strength", {nullptr, nullptr}, false},
        {"Skill Level 0", {"setoption name Skill Level value 0", nullptr}, true},
        {"UCI_Elo 1350", {"setoption name UCI_LimitStrength value true", "setoption name UCI_Elo value 1350"}, true},
        {"UCI_Elo 2850", {"setoption name UCI_LimitStrength value true", "setoption name UCI_Elo value 2850"}, false},
    };
    // At the lowest level about one move in four is a weaker one; sixty
    // searches without one would come about once in a hundred million.
    constexpr int Searches = 60;
    for (const Level& level : levels) {
        const int weaker = weaker_moves(level, Searches);
        RecordProperty(level.what, weaker);
        if (level.weaker)
            EXPECT_GT(weaker, 0) << level.what << ": the best move in all " << Searches << " searches";
        else
            EXPECT_EQ(weaker, 0) << level.what;
    }
}

} // namespace

namespace {

using TestSupport::info_field;

// The moves played in repeated searches of the start position, each in a
// new game, and the deepest iteration any of them showed.
struct Played {
    std::vector<std::string> moves;
    long long deepest = 0;
};

Played play_repeatedly(const std::vector<std::string>& options, int searches) {
    Played p;
    EnginePipe e;
    EXPECT_TRUE(e.started());
    e.send("setoption name Use NNUE value false");
    // The clock counts nodes, so that every search of the position is the
    // same: only the limiter's own random part can change the move.
    e.send("setoption name nodestime value 100");
    e.send("setoption name MultiPV value 4");
    for (const std::string& o : options)
        e.send(o);
    for (int i = 0; i < searches; ++i) {
        e.forget();
        e.send("ucinewgame");
        e.send("position startpos");
        e.send("go movetime 100");
        std::string bm;
        if (!e.wait_for("bestmove", 20000, &bm)) {
            ADD_FAILURE() << "no bestmove";
            return p;
        }
        for (const std::string& l : e.lines_starting("info depth"))
            if (l.find(" pv ") != std::string::npos)
                p.deepest = std::max(p.deepest, info_field(l, "depth"));
        p.moves.push_back(bm.substr(9, 4));
    }
    return p;
}

// A search that ends before the depth at which the limiter picks its move
// (depth 1 + level: 11 for Skill Level 10, 15 and 19 for UCI_Elo 2600 and
// 2850) still plays a weaker move now and then: the limiter picks when the
// search ends. A short movetime (100 ms, counted as 10000 nodes) ends these
// searches at depth 4 or 5. At full strength the same search plays one
// move every time; the limited searches play another one in more than half
// of them (measured over 400 searches each: 56%, 56% and 58%). Fewer than 4
// of 40, were the chance only one half, would come about once in a hundred
// million runs; a limiter that plays at full strength here plays the full
// strength move in all 40.
TEST(StrengthLimiter, WeakensASearchThatEndsBeforeItsPickDepth) {
    const Played full = play_repeatedly({}, 5);
    ASSERT_EQ(full.moves.size(), 5u);
    for (const std::string& m : full.moves)
        EXPECT_EQ(m, full.moves[0]) << "full strength plays more than one move";

    struct Limited { const char* what; std::vector<std::string> options; int pickDepth; };
    const Limited levels[] = {
        {"UCI_Elo 2600", {"setoption name UCI_LimitStrength value true", "setoption name UCI_Elo value 2600"}, 15},
        {"UCI_Elo 2850", {"setoption name UCI_LimitStrength value true", "setoption name UCI_Elo value 2850"}, 19},
        {"Skill Level 10", {"setoption name Skill Level value 10"}, 11},
    };
    constexpr int Searches = 40;
    for (const Limited& level : levels) {
        const Played p = play_repeatedly(level.options, Searches);
        ASSERT_EQ(p.moves.size(), size_t(Searches)) << level.what;
        // The stopped iteration is at most one deeper than the deepest line.
        EXPECT_LT(p.deepest + 1, level.pickDepth) << level.what << ": the search reached the pick depth";
        const long long other = std::count_if(p.moves.begin(), p.moves.end(),
                                              [&](const std::string& m) { return m != full.moves[0]; });
        RecordProperty(level.what, std::to_string(other));
        EXPECT_GE(other, 4) << level.what << ": " << other << " of " << Searches << " moves other than "
                            << full.moves[0];
    }
}

} // namespace
