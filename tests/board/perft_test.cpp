/*
 * Counts the move sequences of a fixed length from known positions and compares the totals with
 * stored numbers, so a missing or extra move anywhere in the tree shows up as a wrong sum. One
 * table of positions feeds two tests: the first checks the stored totals, the second compares each
 * position with its flipped twin. The last test captures standard output to check the per-move
 * lines and their order.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "board/perft.h"
#include "board_helpers.h"

using namespace Velloran;
using namespace BoardTest;

namespace {

struct PerftCase {
    const char* fen;
    bool chess960;
    // In plies; rows deeper than 3 skip the slower walk in the first test.
    int depth;
    std::uint64_t nodes;
};

// Shallow depths of the deep suite in tools/perft-suite, small enough for
// the sanitizer build.
const PerftCase PerftCases[] = {
    {StartFEN, false, 4, 197281},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, 3, 97862},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, 4, 43238},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false, 3, 9467},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false, 3, 62379},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false, 3, 89890},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true, 3, 12189},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true, 3, 18002},
    {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", true, 3, 10471},
};

} // namespace

TEST(Perft, PublishedCounts) {
    for (const auto& c : PerftCases) {
        StateInfo st;
        Position pos;
        pos.set(c.fen, c.chess960, &st, nullptr);
        EXPECT_EQ(perft_count(pos, c.depth), c.nodes) << c.fen;
        // The full make/unmake walk agrees with the bulk count of the last ply.
        if (c.depth <= 3) {
            EXPECT_EQ(walk(pos, c.depth), c.nodes) << c.fen;
        }
        // The position is restored after the walk.
        EXPECT_EQ(pos.fen(), Game(c.fen, c.chess960).pos.fen());
    }
}

TEST(Perft, FlippedPositionsHaveEqualCounts) {
    for (const auto& c : PerftCases) {
        Game original(c.fen, c.chess960), flipped(c.fen, c.chess960);
        flipped.pos.flip();
        // The depth is fixed at 3 because the two counts are compared with each other, not with
        // c.nodes, which for some rows belongs to depth 4.
        EXPECT_EQ(perft_count(flipped.pos, 3), perft_count(original.pos, 3)) << c.fen;
    }
}

TEST(Perft, RootLinesInGenerationOrder) {
    Game g(StartFEN);
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    const std::uint64_t total = Velloran::perft(g.pos, 2);
    // Restore the buffer before any assertion can leave the test, or std::cout would keep pointing
    // at the destroyed stream.
    std::cout.rdbuf(old);

    // 20 first moves with 20 replies each: 20 * 20 = 400.
    EXPECT_EQ(total, 400u);
    std::istringstream lines(captured.str());
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line))
        got.push_back(line);
    // Must stop on a mismatch, since the loop below indexes expected by got.size().
    ASSERT_EQ(got.size(), 20u);
    const char* expected[] = {"a2a3: 20", "b2b3: 20", "c2c3: 20", "d2d3: 20", "e2e3: 20", "f2f3: 20", "g2g3: 20",
                              "h2h3: 20", "a2a4: 20", "b2b4: 20", "c2c4: 20", "d2d4: 20", "e2e4: 20", "f2f4: 20",
                              "g2g4: 20", "h2h4: 20", "b1a3: 20", "b1c3: 20", "g1f3: 20", "g1h3: 20"};
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i]);

    std::cout.rdbuf(captured.rdbuf());
    EXPECT_EQ(Velloran::perft(g.pos, 1), 20u);
    std::cout.rdbuf(old);
}
