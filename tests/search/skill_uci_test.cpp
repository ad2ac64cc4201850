// The strength limiter through the engine: at a low level it plays weaker
// moves, though always one of the lines it searched; at full strength, or
// at the top rating, it plays the best line. UCI_Elo moves the level.

#include <gtest/gtest.h>

#include <set>
#include <string>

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
