/*
 * Hands out the moves of a position one at a time, promising ones first, and generates a group
 * only when the moves before it have run out. The constructors choose where to enter one of four
 * stage sequences (main, evasion, quiescence, probcut), and next_move advances through it until it
 * returns NO_MOVE. Between calls, stage, cur and endMoves hold the place in one shared move
 * buffer. The table move comes first, before any generation, and later stages therefore leave it
 * out.
 */
#include "search/movepick.h"

#include <algorithm>
#include <iterator>

namespace Velloran {

namespace {

constexpr int QsRecaptureDepth = -5;
constexpr int QsChecksDepth = 0;

} // namespace

// Sorts only values of at least limit, highest first, and leaves the rest behind them in no set
// order: 5, -3, 8 with limit 0 becomes 8, 5, -3.
void partial_insertion_sort(ExtMove* begin, ExtMove* end, int limit) {
    for (ExtMove *sortedEnd = begin, *p = begin + 1; p < end; ++p)
        if (p->value >= limit) {
            ExtMove tmp = *p, *q;
            *p = *++sortedEnd;
            for (q = sortedEnd; q != begin && (q - 1)->value < tmp.value; --q)
                *q = *(q - 1);
            *q = tmp;
        }
}

MovePicker::MovePicker(const Position& p, Move ttm, int d, const QuietHistory* qh,
                       const CaptureHistory* ch, const PieceSquareHistory** fu,
                       Move counterMove, const Move* killers)
    : pos(p), quietHistory(qh), captureHistory(ch), ttMove(ttm),
      refutations{{killers[0], 0}, {killers[1], 0}, {counterMove, 0}},
      recaptureSquare(SQUARE_NONE), threshold(ValueDraw), depth(d) {
    std::copy(fu, fu + 6, followups);
    // Adding 1 skips the table-move stage when that move is missing or does not fit this position,
    // so each such stage must be followed directly by its generating stage.
    stage = (pos.checkers() ? EVASION_TT_MOVE : MAIN_TT_MOVE)
          + !(ttm && pos.pseudo_legal(ttm));
}

MovePicker::MovePicker(const Position& p, Move ttm, int d, const QuietHistory* qh,
                       const CaptureHistory* ch, const PieceSquareHistory** fu,
                       Square rs)
    : pos(p), quietHistory(qh), captureHistory(ch), ttMove(ttm),
      refutations{}, recaptureSquare(rs), threshold(ValueDraw), depth(d) {
    std::copy(fu, fu + 6, followups);
    stage = (pos.checkers() ? EVASION_TT_MOVE : QSEARCH_TT_MOVE)
          + !(ttm && (pos.checkers() || depth > QsRecaptureDepth || to_sq(ttm) == recaptureSquare)
              && pos.pseudo_legal(ttm));
}

// quietHistory may be null and followups empty because this sequence scores captures alone.
MovePicker::MovePicker(const Position& p, Move ttm, Value th, const CaptureHistory* ch)
    : pos(p), quietHistory(nullptr), captureHistory(ch), followups{}, ttMove(ttm),
      refutations{}, recaptureSquare(SQUARE_NONE), threshold(th), depth(0) {
    stage = PROBCUT_TT_MOVE
          + !(ttm && pos.capture(ttm) && pos.pseudo_legal(ttm) && pos.see_ge(ttm, threshold));
}

template<GenType Type>
void MovePicker::score() {
    const Color us = pos.side_to_move();
    for (ExtMove& m : *this) {
        const Square to = to_sq(m.move);
        const Piece moved = pos.moved_piece(m.move);
        const Piece victim = pos.piece_on(to);

        if constexpr (Type == GEN_CAPTURES)
            m.value = 6 * PieceValue[MG][victim]
                    + (*captureHistory)[moved][to][type_of(victim)];

        else if constexpr (Type == GEN_QUIETS)
            m.value = (*quietHistory)[us][from_to(m.move)]
                    + 2 * (*followups[0])[moved][to]
                    + (*followups[1])[moved][to]
                    + (*followups[3])[moved][to]
                    + (*followups[5])[moved][to];

        else { // GEN_EVASIONS: captures first, then quiet evasions by history
            // The histories sum to at most 14365 + 2 * 29952 = 74269, so taking off 1 << 28 puts
            // every quiet move below every capture. Among captures of equal victims the lower
            // piece type goes first.
            if (pos.capture(m.move))
                m.value = PieceValue[MG][victim] - int(type_of(moved));
            else
                m.value = (*quietHistory)[us][from_to(m.move)]
                        + 2 * (*followups[0])[moved][to]
                        - (1 << 28);
        }
    }
}

// One step of a selection sort: cheaper than sorting everything when an early move ends the search
// of the node.
Move MovePicker::select_best() {
    std::swap(*cur, *std::max_element(cur, endMoves,
              [](const ExtMove& a, const ExtMove& b) { return a.value < b.value; }));
    return (cur++)->move;
}

Move MovePicker::next_move(bool skipQuiets) {
    quietsSkipped |= skipQuiets;

top:
    switch (stage) {

    case MAIN_TT_MOVE:
    case EVASION_TT_MOVE:
    case QSEARCH_TT_MOVE:
    case PROBCUT_TT_MOVE:
        ++stage;
        return ttMove;

    case CAPTURES_GENERATE:
    case PROBCUT_GENERATE:
    case QCAPTURES_GENERATE:
        // Losing captures are later gathered at the front of the buffer, in slots already used up.
        cur = endBadCaptures = moves;
        endMoves = generate<GEN_CAPTURES>(pos, cur);
        score<GEN_CAPTURES>();
        ++stage;
        goto top;

    case GOOD_CAPTURES:
        while (cur < endMoves) {
            // c is taken before select_best because the swap puts the chosen move in that slot.
            // Its score sets the loss allowed: 3000 gives -69 * 3000 / 1024 = -202.
            const ExtMove* c = cur;
            const Move m = select_best();
            if (m == ttMove)
                continue;
            // Captures that lose too much material are set aside for later.
            if (pos.see_ge(m, Value(-69 * c->value / 1024)))
                return m;
            *endBadCaptures++ = *c;
        }

        cur = std::begin(refutations);
        endMoves = std::end(refutations);
        // A counter move equal to a killer is tried only once.
        if (refutations[2].move == refutations[0].move || refutations[2].move == refutations[1].move)
            --endMoves;
        ++stage;
        [[fallthrough]];

    case REFUTATIONS:
        while (cur < endMoves) {
            const Move m = (cur++)->move;
            // Killers and the counter move come from other positions, so each is tested here;
            // captures have their own stages.
            if (m != NO_MOVE && m != ttMove && !pos.capture(m) && pos.pseudo_legal(m))
                return m;
        }
        ++stage;
        [[fallthrough]];

    case QUIETS_GENERATE:
        if (!quietsSkipped) {
            // Starts behind the losing captures, which must survive until BAD_CAPTURES.
            cur = endBadCaptures;
            endMoves = generate<GEN_QUIETS>(pos, cur);
            score<GEN_QUIETS>();
            // Greater depth sorts further down the list: depth 2 reaches values of -6000.
            partial_insertion_sort(cur, endMoves, -3000 * depth);
        }
        ++stage;
        [[fallthrough]];

    case QUIETS:
        // Tested on each call, as skipQuiets may turn true midway; the rest of the quiet moves is
        // then dropped.
        if (!quietsSkipped)
            while (cur < endMoves) {
                const Move m = (cur++)->move;
                if (m != ttMove && m != refutations[0].move && m != refutations[1].move
                    && m != refutations[2].move)
                    return m;
            }

        cur = moves;
        endMoves = endBadCaptures;
        ++stage;
        [[fallthrough]];

    case BAD_CAPTURES:
        while (cur < endMoves) {
            const Move m = (cur++)->move;
            if (m != ttMove)
                return m;
        }
        return NO_MOVE;

    case EVASIONS_GENERATE:
        cur = moves;
        endMoves = generate<GEN_EVASIONS>(pos, cur);
        score<GEN_EVASIONS>();
        ++stage;
        [[fallthrough]];

    case EVASIONS:
        while (cur < endMoves) {
            const Move m = select_best();
            if (m != ttMove)
                return m;
        }
        return NO_MOVE;

    case PROBCUT_CAPTURES:
        while (cur < endMoves) {
            const Move m = select_best();
            if (m != ttMove && pos.see_ge(m, threshold))
                return m;
        }
        return NO_MOVE;

    case QCAPTURES:
        while (cur < endMoves) {
            const Move m = select_best();
            // At depth -5 and below only captures on recaptureSquare remain, which keeps long
            // exchanges short.
            if (m != ttMove && (depth > QsRecaptureDepth || to_sq(m) == recaptureSquare))
                return m;
        }
        // Quiet checks are tried at depth 0 alone.
        if (depth != QsChecksDepth)
            return NO_MOVE;
        ++stage;
        [[fallthrough]];

    case QCHECKS_GENERATE:
        // The captures have all been tried, so their buffer is reused; the checks stay in
        // generation order, unscored.
        cur = moves;
        endMoves = generate<GEN_QUIET_CHECKS>(pos, cur);
        ++stage;
        [[fallthrough]];

    case QCHECKS:
        while (cur < endMoves) {
            const Move m = (cur++)->move;
            if (m != ttMove)
                return m;
        }
        return NO_MOVE;
    }

    return NO_MOVE; // not reached
}

} // namespace Velloran
