// Making and unmaking moves: every derived quantity (keys, material,
// castling rights, en passant, fifty-move counter, check data, repetition
// distance and the changed-piece record) is updated incrementally.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "board/position.h"

namespace Velloran {

void Position::do_move(Move m, StateInfo& newSt, bool givesCheck) {
    assert(is_ok(m));
    assert(&newSt != st);

    // Only the owning thread writes its counter (others just read it), so a
    // plain load and store does: a locked add would cost a barrier per move.
    if (nodeCounter)
        nodeCounter->store(nodeCounter->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    Key k = st->key ^ Zobrist::side;

    // Copy the fields that are updated incrementally; the rest is
    // recomputed below.
    std::memcpy(static_cast<void*>(&newSt), st, offsetof(StateInfo, key));
    newSt.previous = st;
    st = &newSt;

    ++gamePly;
    ++st->halfmoveClock;
    ++st->pliesSinceNull;

    st->accumulator.computed[WHITE] = st->accumulator.computed[BLACK] = false;
    DirtyPiece& dp = st->dirty;
    dp.count = 1;

    const Color us = sideToMove;
    const Color them = ~us;
    Square from = from_sq(m);
    Square to = to_sq(m);
    const Piece pc = piece_on(from);
    Piece captured = type_of(m) == MOVE_EN_PASSANT ? make_piece(them, PAWN) : piece_on(to);

    assert(color_of(pc) == us);
    assert(captured == NO_PIECE || color_of(captured) == (type_of(m) != MOVE_CASTLING ? them : us));
    assert(type_of(captured) != KING);

    if (type_of(m) == MOVE_CASTLING) {
        assert(pc == make_piece(us, KING));
        assert(captured == make_piece(us, ROOK));

        Square rfrom, rto;
        do_castling<true>(us, from, to, rfrom, rto);

        k ^= Zobrist::psq[captured][rfrom] ^ Zobrist::psq[captured][rto];
        captured = NO_PIECE;
    }

    if (captured) {
        Square capsq = to;

        if (type_of(captured) == PAWN) {
            if (type_of(m) == MOVE_EN_PASSANT) {
                capsq -= pawn_push(us);

                assert(pc == make_piece(us, PAWN));
                assert(to == st->enPassantSquare);
                assert(relative_rank(us, to) == RANK_6);
                assert(piece_on(to) == NO_PIECE);
                assert(piece_on(capsq) == make_piece(them, PAWN));
            }
            st->pawnKey ^= Zobrist::psq[captured][capsq];
        } else
            st->nonPawnMaterial[them] -= PieceValue[MG][captured];

        dp.count = 2;
        dp.piece[1] = captured;
        dp.from[1] = capsq;
        dp.to[1] = SQUARE_NONE;

        remove_piece(capsq);

        k ^= Zobrist::psq[captured][capsq];
        st->materialKey ^= Zobrist::psq[captured][pieceCount[captured]];

        st->halfmoveClock = 0;
    }

    k ^= Zobrist::psq[pc][from] ^ Zobrist::psq[pc][to];

    if (st->enPassantSquare != SQUARE_NONE) {
        k ^= Zobrist::enpassant[file_of(st->enPassantSquare)];
        st->enPassantSquare = SQUARE_NONE;
    }

    if (st->castlingRights && (castlingMask[from] | castlingMask[to])) {
        k ^= Zobrist::castling[st->castlingRights];
        st->castlingRights &= ~(castlingMask[from] | castlingMask[to]);
        k ^= Zobrist::castling[st->castlingRights];
    }

    if (type_of(m) != MOVE_CASTLING) {
        dp.piece[0] = pc;
        dp.from[0] = from;
        dp.to[0] = to;

        move_piece(from, to);
    }

    if (type_of(pc) == PAWN) {
        // A double step sets the en-passant square only if an enemy pawn
        // could capture; whether the capture would be legal is not examined.
        if ((int(to) ^ int(from)) == 16 && (pawn_attacks_bb(us, to - pawn_push(us)) & pieces(them, PAWN))) {
            st->enPassantSquare = to - pawn_push(us);
            k ^= Zobrist::enpassant[file_of(st->enPassantSquare)];
        } else if (type_of(m) == MOVE_PROMOTION) {
            const Piece promotion = make_piece(us, promotion_type(m));

            assert(relative_rank(us, to) == RANK_8);

            remove_piece(to);
            put_piece(promotion, to);

            dp.to[0] = SQUARE_NONE;
            dp.piece[dp.count] = promotion;
            dp.from[dp.count] = SQUARE_NONE;
            dp.to[dp.count] = to;
            dp.count++;

            k ^= Zobrist::psq[pc][to] ^ Zobrist::psq[promotion][to];
            st->pawnKey ^= Zobrist::psq[pc][to];
            st->materialKey ^= Zobrist::psq[promotion][pieceCount[promotion] - 1] ^ Zobrist::psq[pc][pieceCount[pc]];
            st->nonPawnMaterial[us] += PieceValue[MG][promotion];
        }

        st->pawnKey ^= Zobrist::psq[pc][from] ^ Zobrist::psq[pc][to];
        st->halfmoveClock = 0;
    }

    st->captured = captured;
    st->key = k;

    st->checkers = givesCheck ? attackers_of(square<KING>(them)) & pieces(us) : 0;

    sideToMove = them;

    set_check_info(st);

    // Distance to the previous occurrence of the same position, negative if
    // that one was itself a repetition. Only reversible plies since the
    // last null move can lead back.
    st->repetition = 0;
    const int end = std::min(st->halfmoveClock, st->pliesSinceNull);
    if (end >= 4) {
        // The new state is not recorded yet: distance i is entry length - i.
        if (end <= historyLength && historyLength < HistoryCapacity) {
            for (int i = 4; i <= end; i += 2)
                if (historyKeys[historyLength - i] == st->key) {
                    st->repetition = historyRepetition[historyLength - i] ? -i : i;
                    break;
                }
        } else {
            const StateInfo* stp = st->previous->previous;
            for (int i = 4; i <= end; i += 2) {
                stp = stp->previous->previous;
                if (stp->key == st->key) {
                    st->repetition = stp->repetition ? -i : i;
                    break;
                }
            }
        }
    }
    record_state();
}

void Position::undo_move(Move m) {
    assert(is_ok(m));

    sideToMove = ~sideToMove;

    const Color us = sideToMove;
    const Square from = from_sq(m);
    Square to = to_sq(m);
    Piece pc = piece_on(to);

    if (type_of(m) == MOVE_PROMOTION) {
        assert(relative_rank(us, to) == RANK_8);
        assert(type_of(pc) == promotion_type(m));

        remove_piece(to);
        pc = make_piece(us, PAWN);
        put_piece(pc, to);
    }

    if (type_of(m) == MOVE_CASTLING) {
        Square rfrom, rto;
        do_castling<false>(us, from, to, rfrom, rto);
    } else {
        move_piece(to, from);

        if (st->captured) {
            Square capsq = to;
            if (type_of(m) == MOVE_EN_PASSANT)
                capsq -= pawn_push(us);
            put_piece(st->captured, capsq);
        }
    }

    st = st->previous;
    --gamePly;
    --historyLength;
}

// Moves king and rook for castling (Do) or back (!Do). On entry to is the
// rook's square; on exit it is the king's destination. Both pieces leave the
// board before either is placed, because in Chess960 a destination may be
// the other piece's origin.
template <bool Do>
void Position::do_castling(Color us, Square from, Square& to, Square& rfrom, Square& rto) {
    const bool kingSide = to > from;
    rfrom = to;
    rto = relative_square(us, kingSide ? SQ_F1 : SQ_D1);
    to = relative_square(us, kingSide ? SQ_G1 : SQ_C1);

    if (Do) {
        DirtyPiece& dp = st->dirty;
        dp.piece[0] = make_piece(us, KING);
        dp.from[0] = from;
        dp.to[0] = to;
        dp.piece[1] = make_piece(us, ROOK);
        dp.from[1] = rfrom;
        dp.to[1] = rto;
        dp.count = 2;
    }

    remove_piece(Do ? from : to);
    remove_piece(Do ? rfrom : rto);
    put_piece(make_piece(us, KING), Do ? to : from);
    put_piece(make_piece(us, ROOK), Do ? rto : rfrom);
}

void Position::make_null_move(StateInfo& newSt) {
    assert(!checkers());
    assert(&newSt != st);

    std::memcpy(static_cast<void*>(&newSt), st, offsetof(StateInfo, accumulator));

    newSt.previous = st;
    st = &newSt;

    st->dirty.count = 0;
    st->dirty.piece[0] = NO_PIECE;
    st->accumulator.computed[WHITE] = st->accumulator.computed[BLACK] = false;

    if (st->enPassantSquare != SQUARE_NONE) {
        st->key ^= Zobrist::enpassant[file_of(st->enPassantSquare)];
        st->enPassantSquare = SQUARE_NONE;
    }

    st->key ^= Zobrist::side;
    ++st->halfmoveClock;
    st->pliesSinceNull = 0;

    sideToMove = ~sideToMove;

    set_check_info(st);

    st->repetition = 0;
    record_state();
}

void Position::unmake_null_move() {
    assert(!checkers());

    st = st->previous;
    sideToMove = ~sideToMove;
    --historyLength;
}

// Approximate key of the position after m, good enough to prefetch the
// transposition-table entry of the child: castling, en passant, promotion
// and the fifty-move banding are ignored.
Key Position::key_after_move(Move m) const {
    const Square from = from_sq(m);
    const Square to = to_sq(m);
    const Piece pc = piece_on(from);
    const Piece captured = piece_on(to);
    Key k = st->key ^ Zobrist::side;

    if (captured)
        k ^= Zobrist::psq[captured][to];

    return k ^ Zobrist::psq[pc][to] ^ Zobrist::psq[pc][from];
}

} // namespace Velloran
