#include "board/movegen.h"

#include "board/position.h"

namespace Velloran {

namespace {

// Emits the promotions of one pawn arriving on to by direction D: the queen
// with captures and in the full lists, the under-promotions with quiets.
template <GenType Type, Direction D>
ExtMove* make_promotions(ExtMove* moveList, Square to) {
    if (Type == GEN_CAPTURES || Type == GEN_EVASIONS || Type == GEN_NON_EVASIONS)
        *moveList++ = make<MOVE_PROMOTION>(to - D, to, QUEEN);

    if (Type == GEN_QUIETS || Type == GEN_EVASIONS || Type == GEN_NON_EVASIONS) {
        *moveList++ = make<MOVE_PROMOTION>(to - D, to, ROOK);
        *moveList++ = make<MOVE_PROMOTION>(to - D, to, BISHOP);
        *moveList++ = make<MOVE_PROMOTION>(to - D, to, KNIGHT);
    }

    return moveList;
}

template <Color Us, GenType Type>
ExtMove* generate_pawn_moves(const Position& pos, ExtMove* moveList, Bitboard target) {
    constexpr Color Them = ~Us;
    constexpr Bitboard TRank7BB = (Us == WHITE ? Rank7BB : Rank2BB);
    constexpr Bitboard TRank3BB = (Us == WHITE ? Rank3BB : Rank6BB);
    constexpr Direction Up = pawn_push(Us);
    constexpr Direction UpRight = (Us == WHITE ? NORTH_EAST : SOUTH_WEST);
    constexpr Direction UpLeft = (Us == WHITE ? NORTH_WEST : SOUTH_EAST);

    const Bitboard emptySquares = (Type == GEN_QUIETS || Type == GEN_QUIET_CHECKS) ? target : ~pos.pieces();
    const Bitboard enemies = Type == GEN_EVASIONS ? pos.checkers() : Type == GEN_CAPTURES ? target : pos.pieces(Them);

    const Bitboard pawnsOn7 = pos.pieces(Us, PAWN) & TRank7BB;
    const Bitboard pawnsNotOn7 = pos.pieces(Us, PAWN) & ~TRank7BB;

    // Single and double pushes, without promotions
    if (Type != GEN_CAPTURES) {
        Bitboard b1 = shift<Up>(pawnsNotOn7) & emptySquares;
        Bitboard b2 = shift<Up>(b1 & TRank3BB) & emptySquares;

        if (Type == GEN_EVASIONS) {  // Only blocking squares
            b1 &= target;
            b2 &= target;
        }

        if (Type == GEN_QUIET_CHECKS) {
            // A push checks directly, or by uncovering when the pawn is a
            // blocker that does not stay on the enemy king's file.
            const Square ksq = pos.square<KING>(Them);
            const Bitboard dcCandidates = pos.blockers_for_king(Them) & ~file_bb(ksq);
            b1 &= pawn_attacks_bb(Them, ksq) | shift<Up>(dcCandidates);
            b2 &= pawn_attacks_bb(Them, ksq) | shift<Up + Up>(dcCandidates);
        }

        while (b1) {
            const Square to = pop_lsb(b1);
            *moveList++ = make_move(to - Up, to);
        }
        while (b2) {
            const Square to = pop_lsb(b2);
            *moveList++ = make_move(to - Up - Up, to);
        }
    }

    // Promotions, by capture and by push
    if (Type != GEN_QUIET_CHECKS && pawnsOn7) {
        const Bitboard pushTargets = Type == GEN_EVASIONS ? emptySquares & target : emptySquares;

        Bitboard b1 = shift<UpRight>(pawnsOn7) & enemies;
        Bitboard b2 = shift<UpLeft>(pawnsOn7) & enemies;
        Bitboard b3 = shift<Up>(pawnsOn7) & pushTargets;

        while (b1)
            moveList = make_promotions<Type, UpRight>(moveList, pop_lsb(b1));
        while (b2)
            moveList = make_promotions<Type, UpLeft>(moveList, pop_lsb(b2));
        while (b3)
            moveList = make_promotions<Type, Up>(moveList, pop_lsb(b3));
    }

    // Captures, including en passant
    if (Type == GEN_CAPTURES || Type == GEN_EVASIONS || Type == GEN_NON_EVASIONS) {
        Bitboard b1 = shift<UpRight>(pawnsNotOn7) & enemies;
        Bitboard b2 = shift<UpLeft>(pawnsNotOn7) & enemies;

        while (b1) {
            const Square to = pop_lsb(b1);
            *moveList++ = make_move(to - UpRight, to);
        }
        while (b2) {
            const Square to = pop_lsb(b2);
            *moveList++ = make_move(to - UpLeft, to);
        }

        if (pos.ep_square() != SQUARE_NONE) {
            assert(rank_of(pos.ep_square()) == relative_rank(Us, RANK_6));

            // When the double step uncovered the check, taking the pawn
            // cannot answer it.
            if (Type == GEN_EVASIONS && (target & (pos.ep_square() + Up)))
                return moveList;

            b1 = pawnsNotOn7 & pawn_attacks_bb(Them, pos.ep_square());
            while (b1)
                *moveList++ = make<MOVE_EN_PASSANT>(pop_lsb(b1), pos.ep_square());
        }
    }

    return moveList;
}

template <Color Us, PieceType Pt, bool Checks>
ExtMove* generate_moves(const Position& pos, ExtMove* moveList, Bitboard target) {
    static_assert(Pt != KING && Pt != PAWN, "kings and pawns have their own generators");

    Bitboard bb = pos.pieces(Us, Pt);

    while (bb) {
        const Square from = pop_lsb(bb);
        Bitboard b = attacks_bb<Pt>(from, pos.pieces()) & target;

        // A blocker of the enemy king checks by moving anywhere off the line,
        // so only the other pieces are limited to the checking squares.
        if (Checks && (Pt == QUEEN || !(pos.blockers_for_king(~Us) & from)))
            b &= pos.check_squares(Pt);

        while (b)
            *moveList++ = make_move(from, pop_lsb(b));
    }

    return moveList;
}

template <Color Us, GenType Type>
ExtMove* generate_all(const Position& pos, ExtMove* moveList) {
    static_assert(Type != GEN_LEGAL, "GEN_LEGAL is generated from the pseudo-legal lists");

    constexpr bool Checks = Type == GEN_QUIET_CHECKS;
    const Square ksq = pos.square<KING>(Us);
    Bitboard target;

    // In double check only the king can move.
    if (Type != GEN_EVASIONS || !more_than_one(pos.checkers())) {
        target = Type == GEN_EVASIONS       ? between_bb(ksq, lsb(pos.checkers()))
                 : Type == GEN_NON_EVASIONS ? ~pos.pieces(Us)
                 : Type == GEN_CAPTURES     ? pos.pieces(~Us)
                                            : ~pos.pieces();  // GEN_QUIETS, GEN_QUIET_CHECKS

        moveList = generate_pawn_moves<Us, Type>(pos, moveList, target);
        moveList = generate_moves<Us, KNIGHT, Checks>(pos, moveList, target);
        moveList = generate_moves<Us, BISHOP, Checks>(pos, moveList, target);
        moveList = generate_moves<Us, ROOK, Checks>(pos, moveList, target);
        moveList = generate_moves<Us, QUEEN, Checks>(pos, moveList, target);
    }

    // The king checks only by uncovering, never by stepping next to the
    // enemy king.
    if (!Checks || (pos.blockers_for_king(~Us) & ksq)) {
        Bitboard b = attacks_bb<KING>(ksq) & (Type == GEN_EVASIONS ? ~pos.pieces(Us) : target);
        if (Checks)
            b &= ~attacks_bb<QUEEN>(pos.square<KING>(~Us));

        while (b)
            *moveList++ = make_move(ksq, pop_lsb(b));

        if ((Type == GEN_QUIETS || Type == GEN_NON_EVASIONS) && pos.can_castle(Us & CR_ANY))
            for (CastlingRights cr : {Us & CR_KING_SIDE, Us & CR_QUEEN_SIDE})
                if (pos.can_castle(cr) && !pos.castling_impeded(cr))
                    *moveList++ = make<MOVE_CASTLING>(ksq, pos.castling_rook_square(cr));
    }

    return moveList;
}

} // namespace

template <GenType Type>
ExtMove* generate(const Position& pos, ExtMove* moveList) {
    static_assert(Type != GEN_LEGAL, "GEN_LEGAL has its own specialisation");
    assert((Type == GEN_EVASIONS) == bool(pos.checkers()));

    return pos.side_to_move() == WHITE ? generate_all<WHITE, Type>(pos, moveList)
                                       : generate_all<BLACK, Type>(pos, moveList);
}

template ExtMove* generate<GEN_CAPTURES>(const Position&, ExtMove*);
template ExtMove* generate<GEN_QUIETS>(const Position&, ExtMove*);
template ExtMove* generate<GEN_QUIET_CHECKS>(const Position&, ExtMove*);
template ExtMove* generate<GEN_EVASIONS>(const Position&, ExtMove*);
template ExtMove* generate<GEN_NON_EVASIONS>(const Position&, ExtMove*);

// All legal moves: the pseudo-legal list with the moves that leave the king
// in check removed. Only moves of pinned pieces, king moves and en passant
// can do that, so only those are tested.
template <>
ExtMove* generate<GEN_LEGAL>(const Position& pos, ExtMove* moveList) {
    const Color us = pos.side_to_move();
    const Bitboard pinned = pos.blockers_for_king(us) & pos.pieces(us);
    const Square ksq = pos.square<KING>(us);
    ExtMove* cur = moveList;

    moveList = pos.checkers() ? generate<GEN_EVASIONS>(pos, moveList) : generate<GEN_NON_EVASIONS>(pos, moveList);
    while (cur != moveList)
        if (((pinned && (pinned & from_sq(*cur))) || from_sq(*cur) == ksq || type_of(cur->move) == MOVE_EN_PASSANT) &&
            !pos.legal(*cur))
            *cur = (--moveList)->move;
        else
            ++cur;

    return moveList;
}

} // namespace Velloran
