#ifndef MOVEPICK_H_INCLUDED
#define MOVEPICK_H_INCLUDED

#include "board/movegen.h"
#include "board/position.h"
#include "board/types.h"
#include "search/history.h"

namespace Velloran {

// Hands out the moves of a node one at a time in a staged order: table move,
// good captures, killers and counter move, quiets by history, bad captures.
// Nodes in check, the quiescence search and ProbCut have their own stages.
class MovePicker {
public:
    enum Stage {
        MAIN_TT_MOVE, CAPTURES_GENERATE, GOOD_CAPTURES, REFUTATIONS,
        QUIETS_GENERATE, QUIETS, BAD_CAPTURES,
        EVASION_TT_MOVE, EVASIONS_GENERATE, EVASIONS,
        PROBCUT_TT_MOVE, PROBCUT_GENERATE, PROBCUT_CAPTURES,
        QSEARCH_TT_MOVE, QCAPTURES_GENERATE, QCAPTURES, QCHECKS_GENERATE, QCHECKS
    };

    MovePicker(const MovePicker&) = delete;
    MovePicker& operator=(const MovePicker&) = delete;

    // Main search.
    MovePicker(const Position& pos, Move ttm, int depth, const QuietHistory* qh,
               const CaptureHistory* ch, const PieceSquareHistory** followups,
               Move counterMove, const Move* killers);
    // Quiescence search.
    MovePicker(const Position& pos, Move ttm, int depth, const QuietHistory* qh,
               const CaptureHistory* ch, const PieceSquareHistory** followups,
               Square recaptureSquare);
    // ProbCut.
    MovePicker(const Position& pos, Move ttm, Value threshold, const CaptureHistory* ch);

    Move next_move(bool skipQuiets = false);

private:
    template<GenType Type> void score();
    // Swaps the best remaining move to the cursor and takes it.
    Move select_best();
    ExtMove* begin() { return cur; }
    ExtMove* end() { return endMoves; }

    const Position& pos;
    const QuietHistory* quietHistory;
    const CaptureHistory* captureHistory;
    const PieceSquareHistory* followups[6];
    Move ttMove;
    ExtMove refutations[3];
    ExtMove *cur, *endMoves, *endBadCaptures;
    int stage;
    Square recaptureSquare;
    Value threshold;
    int depth;
    bool quietsSkipped = false;
    ExtMove moves[256];
};

// Partial insertion sort: moves scoring at least limit end up sorted at the
// front, the rest follow in no particular order.
void partial_insertion_sort(ExtMove* begin, ExtMove* end, int limit);

} // namespace Velloran

#endif // #ifndef MOVEPICK_H_INCLUDED
