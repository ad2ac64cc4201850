// Legality and check tests of moves.

#include "board/movegen.h"
#include "board/position.h"

namespace Velloran {

// Tests whether a pseudo-legal move leaves the own king safe.
bool Position::legal(Move m) const {
    assert(is_ok(m));

    const Color us = sideToMove;
    const Square from = from_sq(m);
    Square to = to_sq(m);
    const Square ksq = square<KING>(us);

    assert(color_of(moved_piece(m)) == us);
    assert(piece_on(square<KING>(us)) == make_piece(us, KING));

    // En passant removes two pieces from their squares at once, which may
    // open a line to the king: test the sliders with the new occupancy.
    if (type_of(m) == MOVE_EN_PASSANT) {
        const Square capsq = to - pawn_push(us);
        const Bitboard occupied = (pieces() ^ from ^ capsq) | to;

        assert(to == ep_square());
        assert(moved_piece(m) == make_piece(us, PAWN));
        assert(piece_on(capsq) == make_piece(~us, PAWN));
        assert(piece_on(to) == NO_PIECE);

        return !(attacks_bb<ROOK>(ksq, occupied) & pieces(~us, QUEEN, ROOK)) &&
               !(attacks_bb<BISHOP>(ksq, occupied) & pieces(~us, QUEEN, BISHOP));
    }

    // Castling: no square the king crosses or lands on may be attacked. The
    // king's own square is not attacked, since castling is not generated in
    // check.
    if (type_of(m) == MOVE_CASTLING) {
        to = relative_square(us, to > from ? SQ_G1 : SQ_C1);
        const Direction step = to > from ? WEST : EAST;

        for (Square s = to; s != from; s += step)
            if (attackers_of(s) & pieces(~us))
                return false;

        // In Chess960 the castling rook may shield the king from an enemy
        // slider on the first rank; then moving it exposes the king.
        return !chess960 || !(blockers_for_king(us) & to_sq(m));
    }

    // The king may not step onto an attacked square; its own square is
    // taken out of the occupancy so that it does not hide the square behind
    // it from a slider.
    if (type_of(piece_on(from)) == KING)
        return !(attackers_of(to, pieces() ^ from) & pieces(~us));

    // Any other piece is legal if it is not pinned or moves along the pin.
    return !(blockers_for_king(us) & from) || aligned(from, to, ksq);
}

// Tests whether a move taken from elsewhere (the hash table, a killer slot)
// could have been produced by the generator in this position.
bool Position::pseudo_legal(const Move m) const {
    const Color us = sideToMove;
    const Square from = from_sq(m);
    const Square to = to_sq(m);
    const Piece pc = moved_piece(m);

    // Castling, promotions and en passant are rare enough to check against
    // the generated list.
    if (type_of(m) != MOVE_NORMAL)
        return checkers() ? MoveList<GEN_EVASIONS>(*this).contains(m)
                          : MoveList<GEN_NON_EVASIONS>(*this).contains(m);

    // A normal move carries no promotion bits.
    if (promotion_type(m) != KNIGHT)
        return false;

    if (pc == NO_PIECE || color_of(pc) != us)
        return false;

    if (pieces(us) & to)
        return false;

    if (type_of(pc) == PAWN) {
        // Moves to the last rank are promotions, which are not normal moves.
        if ((Rank8BB | Rank1BB) & to)
            return false;

        const bool isCapture = pawn_attacks_bb(us, from) & pieces(~us) & to;
        const bool isPush = int(from) + pawn_push(us) == int(to) && empty(to);
        const bool isDoublePush = int(from) + 2 * pawn_push(us) == int(to) && relative_rank(us, from) == RANK_2 &&
                                  empty(to) && empty(to - pawn_push(us));
        if (!isCapture && !isPush && !isDoublePush)
            return false;
    } else if (!(attacks_bb(type_of(pc), from, pieces()) & to))
        return false;

    // In check, the move must answer it like a generated evasion.
    if (checkers()) {
        if (type_of(pc) != KING) {
            if (more_than_one(checkers()))
                return false;
            if (!(between_bb(square<KING>(us), lsb(checkers())) & to))
                return false;
        } else if (attackers_of(to, pieces() ^ from) & pieces(~us))
            return false;
    }

    return true;
}

// Tests whether a pseudo-legal move gives check, directly or by uncovering.
bool Position::gives_check(Move m) const {
    assert(is_ok(m));
    assert(color_of(moved_piece(m)) == sideToMove);

    const Square from = from_sq(m);
    const Square to = to_sq(m);
    const Square ksq = square<KING>(~sideToMove);

    if (check_squares(type_of(piece_on(from))) & to)
        return true;

    if ((blockers_for_king(~sideToMove) & from) && !aligned(from, to, ksq))
        return true;

    switch (type_of(m)) {
    case MOVE_NORMAL:
        return false;

    case MOVE_PROMOTION:
        return attacks_bb(promotion_type(m), to, pieces() ^ from) & ksq;

    // The captured pawn leaves a square that is neither origin nor
    // destination, which can uncover a line to the king.
    case MOVE_EN_PASSANT: {
        const Square capsq = make_square(file_of(to), rank_of(from));
        const Bitboard b = (pieces() ^ from ^ capsq) | to;

        return (attacks_bb<ROOK>(ksq, b) & pieces(sideToMove, QUEEN, ROOK)) |
               (attacks_bb<BISHOP>(ksq, b) & pieces(sideToMove, QUEEN, BISHOP));
    }

    default: {  // MOVE_CASTLING
        const Square rto = relative_square(sideToMove, to > from ? SQ_F1 : SQ_D1);

        return (attacks_bb<ROOK>(rto) & ksq) && (attacks_bb<ROOK>(rto, pieces() ^ from ^ to) & ksq);
    }
    }
}

} // namespace Velloran
