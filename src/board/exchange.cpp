// Static exchange evaluation and draw detection.

#include <algorithm>

#include "board/movegen.h"
#include "board/position.h"

namespace Velloran {

// Tests whether the exchange that m starts on its destination square gains
// at least threshold for the side making it, with both sides free to stop
// capturing at any point. Answers the threshold question directly, so it
// can stop as soon as the outcome is decided.
bool Position::see_ge(Move m, Value threshold) const {
    assert(is_ok(m));

    // Castling, en passant and promotions count as an even exchange.
    if (type_of(m) != MOVE_NORMAL)
        return ValueZero >= threshold;

    const Square from = from_sq(m), to = to_sq(m);

    int swap = PieceValue[MG][piece_on(to)] - threshold;
    if (swap < 0)
        return false;

    swap = PieceValue[MG][piece_on(from)] - swap;
    if (swap <= 0)
        return true;

    assert(color_of(piece_on(from)) == sideToMove);
    Bitboard occupied = pieces() ^ from ^ to;
    Color stm = sideToMove;
    Bitboard attackers = attackers_of(to, occupied);
    Bitboard stmAttackers, bb;
    int res = 1;

    while (true) {
        stm = ~stm;
        attackers &= occupied;

        if (!(stmAttackers = attackers & pieces(stm)))
            break;

        // A pinned piece may not recapture while its pinner is still there.
        if (pinners(~stm) & occupied) {
            stmAttackers &= ~blockers_for_king(stm);
            if (!stmAttackers)
                break;
        }

        res ^= 1;

        // Recapture with the least valuable attacker; sliders behind it may
        // join in (x-rays).
        if ((bb = stmAttackers & pieces(PAWN))) {
            if ((swap = PawnValueMg - swap) < res)
                break;
            occupied ^= least_significant_square_bb(bb);
            attackers |= attacks_bb<BISHOP>(to, occupied) & pieces(BISHOP, QUEEN);
        } else if ((bb = stmAttackers & pieces(KNIGHT))) {
            if ((swap = KnightValueMg - swap) < res)
                break;
            occupied ^= least_significant_square_bb(bb);
        } else if ((bb = stmAttackers & pieces(BISHOP))) {
            if ((swap = BishopValueMg - swap) < res)
                break;
            occupied ^= least_significant_square_bb(bb);
            attackers |= attacks_bb<BISHOP>(to, occupied) & pieces(BISHOP, QUEEN);
        } else if ((bb = stmAttackers & pieces(ROOK))) {
            if ((swap = RookValueMg - swap) < res)
                break;
            occupied ^= least_significant_square_bb(bb);
            attackers |= attacks_bb<ROOK>(to, occupied) & pieces(ROOK, QUEEN);
        } else if ((bb = stmAttackers & pieces(QUEEN))) {
            if ((swap = QueenValueMg - swap) < res)
                break;
            occupied ^= least_significant_square_bb(bb);
            attackers |= (attacks_bb<BISHOP>(to, occupied) & pieces(BISHOP, QUEEN)) |
                         (attacks_bb<ROOK>(to, occupied) & pieces(ROOK, QUEEN));
        } else
            // The king may capture only if the square is no longer defended.
            return (attackers & ~pieces(stm)) ? res ^ 1 : res;
    }

    return bool(res);
}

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

    for (int i = 3; i <= end; i += 2) {
        stp = stp->previous->previous;

        const Key moveKey = originalKey ^ stp->key;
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

                if (stp->repetition)
                    return true;
            }
        }
    }
    return false;
}

} // namespace Velloran
