// The "eval" command through the real engine binary.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

TEST(EvalCommand, PrintsTheBreakdownOfTheCurrentPosition) {
    auto r = TestSupport::run_engine("setoption name Use NNUE value false\n"
                                     "position startpos moves e2e4 e7e5\n"
                                     "eval\n"
                                     "d\n"
                                     "quit\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& out = r.out;
    std::size_t table = out.find("\n\n Contributing terms for the classical eval:\n");
    ASSERT_NE(table, std::string::npos) << out;
    EXPECT_NE(out.find("|King safety | ", table), std::string::npos);
    std::size_t classical = out.find("\nClassical evaluation   ", table);
    std::size_t final = out.find("\nFinal evaluation       ", table);
    ASSERT_NE(classical, std::string::npos);
    ASSERT_NE(final, std::string::npos);
    EXPECT_LT(classical, final);
    // Without the network neither its section nor its line appears.
    EXPECT_EQ(out.find("NNUE evaluation"), std::string::npos);
    EXPECT_EQ(out.find("[with scaled NNUE"), std::string::npos);
    // The command leaves the current position alone.
    EXPECT_NE(out.find("Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"), std::string::npos);
}

// A search leaves its trend in the main thread; the breakdown clears it, so
// the same position reads the same before and after a search.
TEST(EvalCommand, SameTextBeforeAndAfterASearch) {
    auto r = TestSupport::run_engine("setoption name Use NNUE value false\n"
                                     "position fen r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16\n"
                                     "eval\n"
                                     "go depth 9\n"
                                     "ucinewgame\n"
                                     "eval\n"
                                     "quit\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string head = " Contributing terms for the classical eval:";
    std::size_t first = r.out.find(head);
    ASSERT_NE(first, std::string::npos);
    std::size_t end1 = r.out.find(" (white side)\n", r.out.find("Final evaluation", first));
    std::size_t second = r.out.find(head, end1);
    ASSERT_NE(second, std::string::npos) << r.out;
    std::size_t end2 = r.out.find(" (white side)\n", r.out.find("Final evaluation", second));
    ASSERT_NE(end2, std::string::npos);
    EXPECT_NE(r.out.find("bestmove", end1), std::string::npos);
    EXPECT_EQ(r.out.substr(first, end1 - first), r.out.substr(second, end2 - second));
}

// During a search the breakdown uses a position of its own and leaves the
// search alone.
TEST(EvalCommand, WhileSearching) {
    auto r = TestSupport::run_engine("setoption name Use NNUE value false\n"
                                     "go infinite\n"
                                     "eval\n"
                                     "stop\n"
                                     "quit\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::size_t table = r.out.find(" Contributing terms for the classical eval:");
    ASSERT_NE(table, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Final evaluation       +0.00 (white side)\n", table), std::string::npos);
    EXPECT_NE(r.out.find("bestmove ", table), std::string::npos);
}

TEST(EvalCommand, InCheck) {
    auto r = TestSupport::run_engine("setoption name Use NNUE value false\n"
                                     "position startpos moves f2f3 e7e5 g2g4 d8h4\n"
                                     "eval\n"
                                     "quit\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\n\nFinal evaluation: none (in check)\n"), std::string::npos) << r.out;
}

} // namespace

// The final value of "eval" for a queen up against a bare king as the
// fifty-move counter grows: it shrinks towards a draw, never changes sign,
// and is exactly a draw from 207 on, up to the largest counter a FEN may
// give (where a 32-bit product would overflow), with and without the
// network.
TEST(EvalCommand, FiftyMoveDampingStaysBetweenZeroAndOne) {
    const int counters[] = {0, 100, 206, 207, 208, 250, 100000, 999999, 1000000};
    for (const char* nnue : {"false", "true"}) {
        std::string input = std::string("setoption name Use NNUE value ") + nnue + "\n";
        for (int c : counters)
            input += "position fen k7/8/8/8/8/8/8/KQ6 b - - " + std::to_string(c) + " 1\neval\n";
        auto r = TestSupport::run_engine(input + "quit\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");

        std::vector<double> finals;
        const std::string key = "\nFinal evaluation       ";
        for (std::size_t at = r.out.find(key); at != std::string::npos; at = r.out.find(key, at + 1))
            finals.push_back(std::stod(r.out.substr(at + key.size())));
        ASSERT_EQ(finals.size(), std::size(counters)) << r.out;

        EXPECT_GT(finals[0], 10.0) << nnue;
        for (std::size_t i = 1; i < finals.size(); ++i) {
            EXPECT_GE(finals[i], 0.0) << nnue << " counter " << counters[i];
            EXPECT_LE(finals[i], finals[i - 1]) << nnue << " counter " << counters[i];
            if (counters[i] >= 207) {
                EXPECT_EQ(finals[i], 0.0) << nnue << " counter " << counters[i];
            }
        }
    }
}
