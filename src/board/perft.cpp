/*
 * Counts legal move paths depth first, playing and undoing moves on the one Position passed in.
 * The root prints its counts and hands depths above 2 to a silent recursion that stops at depth 2.
 */
#include "board/perft.h"

#include <iostream>

#include "board/movegen.h"
#include "board/position.h"
#include "misc.h"
#include "notation.h"

namespace Velloran {

std::uint64_t perft_count(Position& pos, Depth depth) {
    assert(depth >= 2);

    // One state per level is enough, because each move is undone before the next reuses it.
    StateInfo st;
    std::uint64_t nodes = 0;

    for (const auto& m : MoveList<GEN_LEGAL>(pos)) {
        pos.do_move(m, st);
        nodes += depth == 2 ? MoveList<GEN_LEGAL>(pos).size() : perft_count(pos, depth - 1);
        pos.undo_move(m);
    }
    return nodes;
}

std::uint64_t perft(Position& pos, Depth depth) {
    StateInfo st;
    std::uint64_t nodes = 0;

    for (const auto& m : MoveList<GEN_LEGAL>(pos)) {
        std::uint64_t cnt = 1;
        if (depth > 1) {
            pos.do_move(m, st);
            cnt = depth == 2 ? MoveList<GEN_LEGAL>(pos).size() : perft_count(pos, depth - 1);
            pos.undo_move(m);
        }
        nodes += cnt;
        sync_cout << UCI::move(m, pos.is_chess960()) << ": " << cnt << sync_endl;
    }
    return nodes;
}

} // namespace Velloran
