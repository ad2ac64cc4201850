// The network options sent while a search runs: the search threads read the
// network's blocks and the "Use NNUE" switch at every evaluation, so a
// change waits for the search to end (an endless one is stopped) and applies
// to the next one. Before that, a new EvalFile freed the blocks under the
// searching threads and the engine died of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/position.h"
#include "nnue/nnue_test_util.h"
#include "search/engine_pipe.h"
#include "uci.h"

using namespace Velloran;

namespace {

// Whether the bestmove line names a legal move of the position.
bool legal_bestmove(const std::string& fen, const std::string& line) {
    if (line.compare(0, 9, "bestmove ") != 0)
        return false;
    std::string move = line.substr(9, line.find(' ', 9) - 9);
    StateInfo st;
    Position pos;
    pos.set(fen, false, &st, nullptr);
    return UCI::to_move(pos, move) != NO_MOVE;
}

const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/5k2/8/3P4/8/2K5/5R2/1r6 b - - 0 1",
};

} // namespace

// Two networks in turn, each set while four threads search without a limit
// and followed by "stop" (which finds the search ended already): every
// search ends with one legal move, and the engine lives on to answer.
TEST(NetworkOptionsDuringSearch, AlternatingNetworksDuringEndlessSearches) {
    const std::string nets[2] = {NnueTest::write_temp_file("swap-a.nnue", NnueTest::network_bytes(3)),
                                 NnueTest::write_temp_file("swap-b.nnue", NnueTest::network_bytes(4))};
    TestSupport::EnginePipe e;
    ASSERT_TRUE(e.started());
    e.send("setoption name Threads value 4");
    e.send("setoption name EvalFile value " + nets[1]);
    e.send("isready");
    ASSERT_TRUE(e.wait_for("readyok", 60000));

    constexpr int Changes = 100;
    for (int i = 0; i < Changes; ++i) {
        const std::string fen = Fens[i % 3];
        e.forget();
        e.send("position fen " + fen);
        e.send("go infinite");
        // The threads are inside the network by the time a line of depth 3
        // is out.
        ASSERT_TRUE(e.wait_for("info depth 3 ", 20000)) << "change " << i << ": the search did not start";
        e.send("setoption name EvalFile value " + nets[i % 2]);
        e.send("stop");
        e.send("isready");
        std::string best;
        ASSERT_TRUE(e.wait_for("bestmove", 20000, &best))
            << "change " << i << ": no bestmove"
            << (e.ended() ? " (the engine ended, status " + std::to_string(e.wait_exit(5000)) + ")" : "");
        // (The old engine answered readyok before bestmove.)
        ASSERT_TRUE(!e.lines_starting("readyok").empty() || e.wait_for("readyok", 20000)) << "change " << i;
        EXPECT_TRUE(legal_bestmove(fen, best)) << "change " << i << ": " << best << " in " << fen;
        EXPECT_EQ(e.lines_starting("bestmove").size(), 1u) << "change " << i;
        EXPECT_TRUE(e.lines_starting("info string EvalFile").empty()) << "change " << i;
    }
    e.send("go depth 1");
    ASSERT_TRUE(e.wait_for("info string NNUE evaluation using " + nets[(Changes - 1) % 2] + " enabled", 20000));
    ASSERT_TRUE(e.wait_for("bestmove", 20000));
    e.send("quit");
    EXPECT_EQ(e.wait_exit(20000), 0);
}

// Each network option, sent during an endless search, ends that search with
// a legal move, and the next search starts with the new setting.
TEST(NetworkOptionsDuringSearch, ChangeAppliesToTheNextSearch) {
    const std::string net = NnueTest::write_temp_file("next.nnue", NnueTest::network_bytes(5));
    struct Case {
        std::string option, reported;
    };
    const std::vector<Case> cases = {
        {"setoption name Use NNUE value false", "info string classical evaluation enabled"},
        {"setoption name EvalFile value " + net, "info string NNUE evaluation using " + net + " enabled"},
    };
    for (const Case& c : cases) {
        TestSupport::EnginePipe e;
        ASSERT_TRUE(e.started());
        e.send("setoption name Threads value 2");
        e.send("position fen " + std::string(Fens[1]));
        e.send("go infinite");
        ASSERT_TRUE(e.wait_for("info depth 3 ", 20000)) << c.option;
        e.send(c.option);
        std::string best;
        ASSERT_TRUE(e.wait_for("bestmove", 20000, &best)) << c.option;
        EXPECT_TRUE(legal_bestmove(Fens[1], best)) << c.option << ": " << best;
        e.forget();
        e.send("go depth 2");
        EXPECT_TRUE(e.wait_for(c.reported, 20000)) << c.option;
        EXPECT_TRUE(e.wait_for("bestmove", 20000)) << c.option;
        e.send("quit");
        EXPECT_EQ(e.wait_exit(20000), 0) << c.option;
    }
}
