// The network built into the engine: it is the file in the source tree, byte
// for byte, and it knows the basics of chess (a level start, a queen or a rook
// up is winning). Builds without a built-in network skip these tests.
#include <gtest/gtest.h>

#include <string>

#include "engine_process.h"
#include "nnue/embedded_network.h"
#include "nnue/nnue_test_util.h"

using TestSupport::run_engine;

namespace {

bool built_in() { return Velloran::Eval::NNUE::has_embedded_network(); }

// The "NNUE evaluation" line of the eval command, in pawns, white's view.
double network_value(const std::string& fen) {
    auto r = run_engine("position fen " + fen + "\neval\nquit\n");
    const std::string label = "NNUE evaluation";
    const auto at = r.out.find(label + "  ");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no network value for " << fen << ":\n" << r.out;
        return 0.0;
    }
    return std::stod(r.out.substr(at + label.size()));
}

} // namespace

TEST(EmbeddedNetwork, IsTheNetworkFileOfTheSourceTree) {
    if (!built_in()) GTEST_SKIP() << "this build has no built-in network";
    const std::string file = NnueTest::read_file(TARNWICK_NETWORK);
    ASSERT_FALSE(file.empty());
    const auto* data = reinterpret_cast<const char*>(Velloran::Eval::NNUE::embedded_network_data());
    EXPECT_TRUE(std::string(data, Velloran::Eval::NNUE::embedded_network_size()) == file);
}

TEST(EmbeddedNetwork, KnowsLevelAndWinningPositions) {
    if (!built_in()) GTEST_SKIP() << "this build has no built-in network";
    const struct {
        const char* fen;
        double low, high;  // pawns, white's point of view
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", -1.0, 1.0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", -1.0, 1.0},
        {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4.0, 1e9},
        {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", 4.0, 1e9},
        {"1nbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w Qk - 0 1", -1.5, 1.5},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/1NBQKBNR b Kkq - 0 1", -1e9, -2.0},
        {"4k3/8/8/8/8/8/4P3/3QK3 w - - 0 1", 4.0, 1e9},
    };
    for (const auto& c : cases) {
        const double v = network_value(c.fen);
        EXPECT_GE(v, c.low) << c.fen;
        EXPECT_LE(v, c.high) << c.fen;
    }
}
