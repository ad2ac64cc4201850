/*
 * Checks the benchmark in two ways. Most tests hand an argument text to setup_bench and compare
 * the command list it returns, by index where the order matters and by counting equal lines
 * elsewhere. The last test runs the engine as a separate process and reads its report and its best
 * moves from the two output streams.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "benchmark.h"
#include "board/position.h"
#include "engine_process.h"

namespace Velloran {
namespace {

std::vector<std::string> bench_list(const std::string& args, const Position* current = nullptr) {
    // Static like start, because start is set up with a pointer to this state and both must last
    // as long as each other.
    static StateInfo st;
    static Position start;
    if (!current)
        current = &start.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st, nullptr);
    std::istringstream is(args);
    return setup_bench(*current, is);
}

size_t count_lines(const std::vector<std::string>& list, const std::string& line) {
    return size_t(std::count(list.begin(), list.end(), line));
}

TEST(Benchmark, DefaultsSearchEveryPositionToDepth13WithMixedEvaluation) {
    const auto list = bench_list("");
    // Stops the test before the fixed indexes below could reach past the end of a short list.
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[0], "setoption name Threads value 1");
    EXPECT_EQ(list[1], "setoption name Hash value 16");
    EXPECT_EQ(list[2], "ucinewgame");
    EXPECT_EQ(list[3], "setoption name UCI_Chess960 value false");
    EXPECT_EQ(list.back(), "setoption name Use NNUE value true");
    EXPECT_EQ(count_lines(list, "go depth 13"), 47u);
    EXPECT_EQ(count_lines(list, "setoption name UCI_Chess960 value true"), 1u);

    // The evaluations alternate, starting with the classical one.
    std::vector<std::string> nnue;
    // Collects the line just before each position, which is where the evaluation switch belongs.
    // The closing switch has no position after it and so is not collected.
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i + 1].rfind("position fen ", 0) == 0)
            nnue.push_back(list[i]);
    ASSERT_EQ(nnue.size(), 47u);
    for (size_t k = 0; k < nnue.size(); ++k)
        EXPECT_EQ(nnue[k], k % 2 ? "setoption name Use NNUE value true" : "setoption name Use NNUE value false") << k;
    EXPECT_EQ(list[5], "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // Two lines follow the last position: its search command and the closing switch.
    EXPECT_EQ(list[list.size() - 3],
              "position fen bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1 moves g2g3 d7d5 d2d4 c8h3 c1g5 e8d6 g5e7 f7f6");
}

TEST(Benchmark, ArgumentsReplaceTheDefaults) {
    // The arguments give the hash size before the thread count, while the list sets Threads first.
    // The closing switch back to true is always added, hence 47 lines with false and one with true
    // here, and 47 + 1 = 48 for NNUE below.
    const auto list = bench_list("64 4 20 default nodes classical");
    EXPECT_EQ(list[0], "setoption name Threads value 4");
    EXPECT_EQ(list[1], "setoption name Hash value 64");
    EXPECT_EQ(count_lines(list, "go nodes 20"), 47u);
    EXPECT_EQ(count_lines(list, "setoption name Use NNUE value false"), 47u);
    EXPECT_EQ(count_lines(list, "setoption name Use NNUE value true"), 1u);

    EXPECT_EQ(count_lines(bench_list("16 1 1 default eval"), "eval"), 47u);
    EXPECT_EQ(count_lines(bench_list("16 1 9 default depth NNUE"), "setoption name Use NNUE value true"), 48u);
    // An unknown evaluation type inserts no switch before the positions.
    EXPECT_EQ(count_lines(bench_list("16 1 9 default depth foo"), "setoption name Use NNUE value true"), 1u);
    EXPECT_EQ(count_lines(bench_list("16 1 9 default depth foo"), "setoption name Use NNUE value false"), 0u);
}

TEST(Benchmark, CurrentPositionAndPositionFiles) {
    StateInfo st;
    Position pos;
    pos.set("8/8/8/8/5kp1/P7/8/1K1N4 w - - 0 1", false, &st, nullptr);
    auto list = bench_list("16 1 5 current depth classical", &pos);
    EXPECT_EQ(count_lines(list, "go depth 5"), 1u);
    EXPECT_EQ(count_lines(list, "position fen 8/8/8/8/5kp1/P7/8/1K1N4 w - - 0 1"), 1u);

    const std::string path = testing::TempDir() + "bench_positions.txt";
    {
        // The inner block closes the stream, so the text is on disk before setup_bench reads it.
        // Of the four lines, two are positions and give a search each, the blank one gives none
        // and the option line is passed through.
        std::ofstream f(path);
        f << "8/8/8/8/8/6k1/6p1/6K1 w - -\n\nsetoption name Hash value 128\n7k/7P/6K1/8/3B4/8/8/8 b - -\n";
    }
    list = bench_list("16 1 5 " + path + " depth classical");
    // The list is already built, so the file can go before the checks and is not left behind when
    // one fails.
    std::remove(path.c_str());
    EXPECT_EQ(count_lines(list, "go depth 5"), 2u);
    EXPECT_EQ(count_lines(list, "setoption name Hash value 128"), 1u);
}

TEST(BenchmarkDeathTest, MissingPositionFileEndsTheProgram) {
    // The call runs in a child process, so its exit does not end the test program.
    EXPECT_EXIT(bench_list("16 1 5 /nonexistent/positions.txt"), ::testing::ExitedWithCode(1),
                "Unable to open file /nonexistent/positions.txt");
}

// The real engine: a short bench twice gives the same node count.
TEST(Benchmark, FixedDepthBenchIsDeterministic) {
    std::string nodes[2];
    for (std::string& n : nodes) {
        const auto r = TestSupport::run_engine("", {"bench", "16", "1", "5", "default", "depth", "classical"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("Position: 1/47 ("), std::string::npos);
        EXPECT_NE(r.err.find("Position: 47/47 ("), std::string::npos);
        const std::string label = "Nodes searched  : ";
        const size_t at = r.err.find(label);
        ASSERT_NE(at, std::string::npos) << r.err;
        n = r.err.substr(at + label.size(), r.err.find('\n', at) - at - label.size());
        ASSERT_FALSE(n.empty());
        EXPECT_GT(std::stoll(n), 0);
        // The speed is the nodes per second of the time shown.
        auto figure = [&](const std::string& name) {
            // A missing label gives -1, so the check on ms below fails before it is used as a
            // divisor.
            const size_t from = r.err.find(name);
            return from == std::string::npos ? -1LL : std::stoll(r.err.substr(from + name.size()));
        };
        const long long ms = figure("Total time (ms) : "), nps = figure("Nodes/second    : ");
        ASSERT_GT(ms, 0) << r.err;
        // Integer division rounds down: 50000 nodes in 130 ms must be shown as 384615.
        EXPECT_EQ(nps, std::stoll(n) * 1000 / ms) << r.err;
        // Every search ends with a best move.
        size_t count = 0;
        // The leading newline counts the word only at the start of a line, and at + 1 moves the
        // search past the match just found.
        for (size_t at = r.out.find("\nbestmove "); at != std::string::npos; at = r.out.find("\nbestmove ", at + 1))
            ++count;
        EXPECT_EQ(count, 47u);
    }
    EXPECT_EQ(nodes[0], nodes[1]);
}

} // namespace
} // namespace Velloran
