// Static exchange evaluation.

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

} // namespace Velloran
