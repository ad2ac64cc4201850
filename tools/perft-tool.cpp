// Counts move paths for FEN positions, for the deep perft suite:
//   tarnwick-perft [--960] <depth> <fen>
// prints "<nodes> <milliseconds>".
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "board/position.h"
#include "eval/psqt.h"

using namespace Velloran;

// Takes a depth and a FEN, sets up the board tables, checks the input and then times the count
// alone. The result goes to standard output, while errors go to standard error with status 2, so a
// caller can parse the single output line.
int main(int argc, char* argv[]) {
    int arg = 1;
    bool chess960 = false;
    if (arg < argc && std::string(argv[arg]) == "--960")
        chess960 = true, ++arg;
    // The FEN has to be one quoted argument: its six fields given separately would leave 7
    // arguments here, not 2.
    if (argc - arg != 2) {
        std::cerr << "usage: tarnwick-perft [--960] <depth> <fen>\n";
        return 2;
    }
    // Text that is not a number gives 0, which the depth check below rejects.
    const int depth = std::atoi(argv[arg]);
    const std::string fen = argv[arg + 1];

    PSQT::init();
    Bitboards::init();
    Position::init();

    std::string why;
    if (depth < 1 || !Position::is_valid_fen(fen, chess960, &why)) {
        std::cerr << "bad input: " << (depth < 1 ? "depth must be at least 1" : why) << "\n";
        return 2;
    }

    StateInfo st;
    Position pos;
    pos.set(fen, chess960, &st, nullptr);

    const auto start = std::chrono::steady_clock::now();
    // Depth 1 is simply the number of legal moves, 20 from the start position, so perft_count is
    // called with 2 or more.
    const std::uint64_t nodes = depth == 1 ? MoveList<GEN_LEGAL>(pos).size() : perft_count(pos, depth);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::cout << nodes << " " << ms << std::endl;
    return 0;
}
