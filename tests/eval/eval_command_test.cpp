// The "eval" command through the real engine binary.

#include <gtest/gtest.h>

#include <string>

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

TEST(EvalCommand, InCheck) {
    auto r = TestSupport::run_engine("setoption name Use NNUE value false\n"
                                     "position startpos moves f2f3 e7e5 g2g4 d8h4\n"
                                     "eval\n"
                                     "quit\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\n\nFinal evaluation: none (in check)\n"), std::string::npos) << r.out;
}

} // namespace
