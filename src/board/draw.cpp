// Draw detection: the fifty-move rule, repetitions, and repetitions the side
// to move can force.

#include <algorithm>

#include "board/movegen.h"
#include "board/position.h"

namespace Velloran {

// Draw by the fifty-move rule or by repetition. Inside the search path one
// repetition is enough; a position from before the root must have occurred
// twice already.
bool Position::is_draw(int ply) const {
    if (st->halfmoveClock >= 100 && (!checkers() || MoveList<GEN_LEGAL>(*this).size()))
        return true;

    return st->repetition && st->repetition < ply;
}

// Whether the side to move can reach an earlier position with one reversible
// move, which lets it force a repetition. The cuckoo tables turn the search
// for such a move into two probes per earlier position.
bool Position::has_game_cycle(int ply) const {
    const int end = std::min(st->halfmoveClock, st->pliesSinceNull);
    if (end < 3)
        return false;

    const Key originalKey = st->key;
    const StateInfo* stp = st->previous;
    const bool recorded = history_reaches(end);
    const int current = historyLength - 1;

    for (int i = 3; i <= end; i += 2) {
        if (!recorded)
            stp = stp->previous->previous;

        const Key moveKey = originalKey ^ (recorded ? historyKeys[current - i] : stp->key);
        int j;
        if ((j = H1(moveKey), cuckoo[j] == moveKey) || (j = H2(moveKey), cuckoo[j] == moveKey)) {
            const Move move = cuckooMove[j];
            const Square s1 = from_sq(move);
            const Square s2 = to_sq(move);

            if (!((between_bb(s1, s2) ^ s2) & pieces())) {
                if (ply > i)
                    return true;

                // Before the root the earlier position must itself be a
                // repetition, and the move must be ours to make.
                if (color_of(piece_on(empty(s1) ? s2 : s1)) != side_to_move())
                    continue;

                if (recorded ? historyRepetition[current - i] : stp->repetition)
                    return true;
            }
        }
    }
    return false;
}

} // namespace Velloran
