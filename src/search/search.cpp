// The node search and the quiescence search, with the statistics updates
// that they make; iterative deepening and the go control are in
// deepening.cpp.

#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "board/position.h"
#include "eval/evaluate.h"
#include "search/explosion.h"
#include "search/movepick.h"
#include "search/search_constants.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "syzygy/tbprobe.h"

namespace Velloran {

namespace Search {

int DReductions[256];
int MReductions[256];

} // namespace Search

using namespace Search;

namespace {

// The root is the principal-variation kind with a few extra rules of its
// own; it shares the code with the two inner kinds.
enum NodeType { NON_PV_NODE, PV_NODE, ROOT_NODE };

int history_bonus(int d) {
    return std::min(d * (d + 100), 2081) - 81;
}

// Draws seen by the search get a tiny random offset so that threads do not
// all follow the same drawing line.
Value draw_value(const Thread* th) {
    return Value(ValueDraw + 2 * int(th->nodes.load(std::memory_order_relaxed) & 1) - 1);
}

int late_move_limit(bool improving, int d) {
    return (3 + d * d) / (2 - improving);
}

// Late-move reduction in plies, from the tables (in 1/1024 ply), less for a
// window that is wide compared with the root's, one more for a node that is
// not improving and already reduced a little.
constexpr int ReductionOffset = 1358;
constexpr int ReductionNotImprovingMin = 904;

int reduction(bool improving, int d, int n, int delta, int rootWindow) {
    const int R = DReductions[std::min(d, 255)] * MReductions[std::min(n, 255)];
    return (R - delta * 1024 / rootWindow + ReductionOffset) / 1024 + (!improving && R > ReductionNotImprovingMin);
}

void update_pv(Move* pv, Move move, const Move* childPv) {
    *pv++ = move;
    if (childPv)
        while (*childPv != NO_MOVE)
            *pv++ = *childPv++;
    *pv = NO_MOVE;
}

void update_continuation_histories(Thread* th, Stack* ss, Piece pc, Square to, int bonus) {
    for (int i : {1, 2, 4, 6}) {
        // In check only the two most recent moves are related to the reply.
        if (ss->inCheck && i > 2)
            break;
        if (is_ok((ss - i)->currentMove)) {
            (*(ss - i)->followUpTable)[pc][to] << bonus;
            th->note_written((ss - i)->followUpTable);
        }
    }
}

void update_quiet_stats(const Position& pos, Stack* ss, Move move, int bonus) {
    if (ss->killers[0] != move) {
        ss->killers[1] = ss->killers[0];
        ss->killers[0] = move;
    }

    Thread* th = pos.this_thread();
    th->quietHistory[pos.side_to_move()][from_to(move)] << bonus;
    update_continuation_histories(th, ss, pos.moved_piece(move), to_sq(move), bonus);

    if (is_ok((ss - 1)->currentMove)) {
        const Square prevSq = to_sq((ss - 1)->currentMove);
        th->counterMoves[pos.piece_on(prevSq)][prevSq] = move;
    }
}

void update_all_stats(const Position& pos, Stack* ss, Move bestMove, Value bestValue, Value beta,
                      Square prevSq, const Move* quietsSearched, int quietCount,
                      const Move* capturesSearched, int captureCount, int depth) {
    Thread* th = pos.this_thread();
    const Color us = pos.side_to_move();
    CaptureHistory& captureHistory = th->captureHistory;

    const int bonus1 = history_bonus(depth + 1);
    const int bonus2 = bestValue > beta + 126 ? bonus1 : history_bonus(depth);

    if (!pos.capture_or_promotion(bestMove)) {
        update_quiet_stats(pos, ss, bestMove, bonus2);

        // The quiet moves tried before the best one did not deliver.
        for (int i = 0; i < quietCount; ++i) {
            th->quietHistory[us][from_to(quietsSearched[i])] << -bonus2;
            update_continuation_histories(th, ss, pos.moved_piece(quietsSearched[i]),
                                          to_sq(quietsSearched[i]), -bonus2);
        }
    } else {
        const Square to = to_sq(bestMove);
        captureHistory[pos.moved_piece(bestMove)][to][type_of(pos.piece_on(to))] << bonus1;
    }

    // The opponent's early quiet move that was refuted here is penalised.
    if (((ss - 1)->moveCount == 1 + (ss - 1)->tableHit
         || (ss - 1)->currentMove == (ss - 1)->killers[0])
        && !pos.captured_piece())
        update_continuation_histories(th, ss - 1, pos.piece_on(prevSq), prevSq, -bonus1);

    for (int i = 0; i < captureCount; ++i) {
        const Square to = to_sq(capturesSearched[i]);
        captureHistory[pos.moved_piece(capturesSearched[i])][to][type_of(pos.piece_on(to))] << -bonus1;
    }
}

template<NodeType nodeType>
Value qsearch(Position& pos, Stack* ss, Value alpha, Value beta, int depth);

template<NodeType nodeType>
Value search(Position& pos, Stack* ss, Value alpha, Value beta, int depth, bool cutNode) {
    constexpr bool PvNode = nodeType != NON_PV_NODE;
    constexpr bool rootNode = nodeType == ROOT_NODE;
    Thread* thisThread = pos.this_thread();

    // Step 1. While a search explosion calms down, deep nodes may not go
    // deeper than their parent.
    if (!rootNode && ss->ply > 10 && search_explosion(thisThread) == EXPLOSION_CALM_DOWN
        && depth > (ss - 1)->depth)
        depth = (ss - 1)->depth;

    // Step 2. If we can force a repetition, the node is worth at least a draw.
    if (!rootNode && alpha < ValueDraw && pos.rule50_count() >= 3 && pos.has_game_cycle(ss->ply)) {
        alpha = draw_value(thisThread);
        if (alpha >= beta)
            return alpha;
    }

    // Step 3. At the horizon resolve pending captures.
    if (depth <= 0)
        return qsearch<PvNode ? PV_NODE : NON_PV_NODE>(pos, ss, alpha, beta, 0);

    // Step 4. Initialise the node.
    Move pv[MaxPly + 1], capturesSearched[32], quietsSearched[64];
    StateInfo st;
    bool found;
    Move move, excludedMove, bestMove = NO_MOVE;
    Value bestValue = -ValueInfinite, maxValue = ValueInfinite;
    Value value = -ValueInfinite, eval = ValueNone, ttValue;
    int moveCount = 0, captureCount = 0, quietCount = 0, bestMoveCount = 0;
    int improvement = 0;
    bool improving = false, moveCountPruning = false;

    ss->inCheck = bool(pos.checkers());
    const bool priorCapture = pos.captured_piece() != NO_PIECE;
    const Color us = pos.side_to_move();
    const Square prevSq = to_sq((ss - 1)->currentMove);
    ss->moveCount = 0;

    // Step 5. The main thread watches the clock.
    if (thisThread == Threads.main())
        static_cast<MainThread*>(thisThread)->check_time();

    // Step 6. Selective depth for the info lines.
    if (PvNode && thisThread->seldepth < ss->ply + 1)
        thisThread->seldepth = ss->ply + 1;

    if (!rootNode) {
        // Step 7. Stopped, drawn or too deep.
        if (Threads.stop.load(std::memory_order_relaxed) || pos.is_draw(ss->ply) || ss->ply >= MaxPly)
            return ss->ply >= MaxPly && !ss->inCheck ? Eval::evaluate(pos, thisThread->evalContext)
                                                      : draw_value(thisThread);

        // Step 8. Mate distance pruning: no line can beat a shorter mate.
        alpha = std::max(mated_in(ss->ply), alpha);
        beta = std::min(mate_in(ss->ply + 1), beta);
        if (alpha >= beta)
            return alpha;
    } else
        thisThread->rootWindow = beta - alpha;

    // Step 9. Prepare the children and feed the explosion detector.
    (ss + 1)->onPv = false;
    (ss + 1)->excludedMove = NO_MOVE;
    (ss + 2)->killers[0] = (ss + 2)->killers[1] = NO_MOVE;
    ss->doubleExtensions = (ss - 1)->doubleExtensions;
    ss->depth = depth;
    {
        int64_t& rate = thisThread->doubleExtensionRate[us];
        rate = rate * 4095 / 4096 + 1024 * int64_t(depth > (ss - 1)->depth);
    }
    (ss + 2)->historyScore = 0;

    // Step 10. Transposition table lookup.
    excludedMove = ss->excludedMove;
    const uint64_t posKey = excludedMove ? pos.key() ^ make_key(excludedMove) : pos.key();
    TTRecord* tte = TT.probe(posKey, found);
    ss->tableHit = found;
    ttValue = found ? from_table_value(tte->value(), ss->ply, pos.rule50_count()) : ValueNone;
    const Move ttMove = rootNode ? thisThread->rootMoves[thisThread->pvIndex].pv[0]
                      : found ? tte->move() : NO_MOVE;
    const bool ttCapture = ttMove && pos.capture_or_promotion(ttMove);
    if (!excludedMove)
        ss->onPv = PvNode || (found && tte->is_pv());

    // Step 11. Table cut-off at non-PV nodes, learning from the stored move.
    if (!PvNode && found && tte->depth() > depth - int(thisThread->index & 1)
        && ttValue != ValueNone
        && (tte->bound() & (ttValue >= beta ? LOWER_BOUND : UPPER_BOUND))) {
        if (ttMove) {
            if (ttValue >= beta) {
                if (!ttCapture)
                    update_quiet_stats(pos, ss, ttMove, history_bonus(depth));
                if ((ss - 1)->moveCount <= 2 && !priorCapture)
                    update_continuation_histories(thisThread, ss - 1, pos.piece_on(prevSq), prevSq,
                                                  -history_bonus(depth + 1));
            } else if (!ttCapture) {
                const int penalty = -history_bonus(depth);
                thisThread->quietHistory[us][from_to(ttMove)] << penalty;
                update_continuation_histories(thisThread, ss, pos.moved_piece(ttMove), to_sq(ttMove), penalty);
            }
        }
        // Near the fifty-move limit the stored value may be stale.
        if (pos.rule50_count() < 90)
            return ttValue;
    }

    // Step 12. Tablebase probe: with few pieces, no castling and a fresh
    // fifty-move counter the tables give the exact result.
    if (!rootNode && Tablebases::Cardinality) {
        const int piecesCount = popcount(pos.pieces());

        if (piecesCount <= Tablebases::Cardinality
            && (piecesCount < Tablebases::Cardinality || depth >= Tablebases::ProbeDepth)
            && pos.rule50_count() == 0 && !pos.castling_rights()) {
            Tablebases::ProbeState err = Tablebases::Success;
            const Tablebases::WDLScore wdl = Tablebases::probe_win_draw_loss(pos, &err);

            // Probing can be slow; make the next time check come at once.
            if (thisThread == Threads.main())
                static_cast<MainThread*>(thisThread)->checkCountdown = 0;

            if (err != Tablebases::Failed) {
                thisThread->tbhits.store(thisThread->tbhits.load(std::memory_order_relaxed) + 1,
                                         std::memory_order_relaxed);

                const int drawScore = Tablebases::UseRule50 ? 1 : 0;
                const Value tbValue = wdl < -drawScore ? Value(ss->ply - ValueMateInMaxPly + 1)
                                    : wdl > drawScore  ? Value(ValueMateInMaxPly - 1 - ss->ply)
                                                       : Value(ValueDraw + 2 * int(wdl) * drawScore);
                const BoundKind b = wdl < -drawScore ? UPPER_BOUND
                                  : wdl > drawScore  ? LOWER_BOUND : EXACT_BOUND;

                if (b == EXACT_BOUND || (b == LOWER_BOUND ? tbValue >= beta : tbValue <= alpha)) {
                    tte->store(posKey, to_table_value(tbValue, ss->ply), ss->onPv, b,
                               std::min(MaxPly - 1, depth + 6), NO_MOVE, ValueNone);
                    return tbValue;
                }

                if (PvNode) {
                    if (b == LOWER_BOUND) {
                        bestValue = tbValue;
                        alpha = std::max(alpha, bestValue);
                    } else
                        maxValue = tbValue;
                }
            }
        }
    }

    // Step 13. Static evaluation.
    if (ss->inCheck) {
        ss->staticEval = ValueNone;
        improving = false;
        improvement = 0;
        goto moves_loop;
    } else if (found) {
        ss->staticEval = eval = tte->eval();
        if (eval == ValueNone)
            ss->staticEval = eval = Eval::evaluate(pos, thisThread->evalContext);
        if (eval == ValueDraw)
            eval = draw_value(thisThread);
        // The stored search value is a better estimate when its bound allows.
        if (ttValue != ValueNone && (tte->bound() & (ttValue > eval ? LOWER_BOUND : UPPER_BOUND)))
            eval = ttValue;
    } else {
        ss->staticEval = eval = Eval::evaluate(pos, thisThread->evalContext);
        if (!excludedMove)
            tte->store(posKey, ValueNone, ss->onPv, NO_BOUND, -6, NO_MOVE, eval);
    }

    // Step 14. A quiet move that worsened the mover's evaluation is less good.
    if (is_ok((ss - 1)->currentMove) && !(ss - 1)->inCheck && !priorCapture) {
        const int bonus = std::clamp(-16 * int((ss - 1)->staticEval + ss->staticEval), -2000, 2000);
        thisThread->quietHistory[~us][from_to((ss - 1)->currentMove)] << bonus;
    }

    // Step 15. Is the evaluation better than two moves ago?
    improvement = (ss - 2)->staticEval != ValueNone ? ss->staticEval - (ss - 2)->staticEval
                : (ss - 4)->staticEval != ValueNone ? ss->staticEval - (ss - 4)->staticEval
                : 200;
    improving = improvement > 0;

    // Step 16. Futility pruning of the node: far above beta at low depth.
    if (!ss->onPv && depth <= FutilityNodeMaxDepth && eval - FutilityNodeMargin * (depth - improving) >= beta
        && eval <= FutilityNodeMaxEval)
        return eval;

    // Step 17. Null move: if passing still fails high, the node surely does.
    if (!PvNode && (ss - 1)->currentMove != NULL_MOVE && (ss - 1)->historyScore <= NullMoveMaxParentHistory
        && eval >= beta && eval >= ss->staticEval
        && ss->staticEval >= beta - NullMoveEvalMarginPerPly * depth - improvement / NullMoveImprovementDivisor
                                 + NullMoveEvalOffset
        && !excludedMove && thisThread->seldepth + 5 > thisThread->rootDepth
        && pos.non_pawn_material(us) > NullMoveMinMaterial
        && (ss->ply >= thisThread->nullMoveMinPly || us != thisThread->nullMoveColor)) {
        const int R = std::max(1, int(NullMoveDepthFactor * std::log(depth))
                                      + std::min(int((eval - beta) / NullMoveEvalPerPly), NullMoveMaxEvalPlies));

        ss->currentMove = NULL_MOVE;
        ss->followUpTable = &thisThread->followUpHistory[0][0][NO_PIECE][0];

        pos.make_null_move(st);
        TT.prefetch(pos.key());
        Value nullValue = -search<NON_PV_NODE>(pos, ss + 1, -beta, -beta + 1, depth - R, !cutNode);
        pos.unmake_null_move();

        if (nullValue >= beta) {
            // Do not return unproven mate or tablebase scores.
            if (nullValue >= ValueTbWinInMaxPly)
                nullValue = beta;

            if (thisThread->nullMoveMinPly || (depth <= NullMoveVerifyDepth && std::abs(beta) < ValueKnownWin))
                return nullValue;

            // At high depth verify with a search in which the same side may
            // not pass again for a while (guards against zugzwang).
            thisThread->nullMoveMinPly = ss->ply + 3 * (depth - R) / 4;
            thisThread->nullMoveColor = us;
            const Value v = search<NON_PV_NODE>(pos, ss, beta - 1, beta, depth - R, false);
            thisThread->nullMoveMinPly = 0;

            if (v >= beta)
                return nullValue;
        }
    }

    {
        // Step 18. ProbCut: a good capture that beats beta by a margin in a
        // shallow search is likely to beat beta in a full one.
        const Value probCutBeta = beta + ProbCutMargin - ProbCutImprovingMargin * improving;
        if (!PvNode && depth >= ProbCutMinDepth && std::abs(beta) < ValueTbWinInMaxPly
            && !(found && ttValue != ValueNone && ttValue < probCutBeta && tte->depth() >= depth - 3)) {
            MovePicker mp(pos, ttMove, Value(probCutBeta - ss->staticEval), &thisThread->captureHistory);
            const bool savedPv = ss->onPv;
            ss->onPv = false;

            while ((move = mp.next_move()) != NO_MOVE)
                if (move != excludedMove && pos.legal(move)) {
                    ss->currentMove = move;
                    ss->followUpTable =
                        &thisThread->followUpHistory[ss->inCheck][1][pos.moved_piece(move)][to_sq(move)];

                    TT.prefetch(pos.key_after_move(move));
                    pos.do_move(move, st);
                    value = -qsearch<NON_PV_NODE>(pos, ss + 1, -probCutBeta, -probCutBeta + 1, 0);
                    if (value >= probCutBeta)
                        value = -search<NON_PV_NODE>(pos, ss + 1, -probCutBeta, -probCutBeta + 1,
                                                     depth - ProbCutDepthReduction, !cutNode);
                    pos.undo_move(move);

                    if (value >= probCutBeta) {
                        if (!(found && ttValue != ValueNone && tte->depth() >= depth - 3))
                            tte->store(posKey, to_table_value(value, ss->ply), savedPv, LOWER_BOUND,
                                       depth - 3, move, ss->staticEval);
                        return value;
                    }
                }
            ss->onPv = savedPv;
        }
    }

    // Step 19. Internal iterative reduction: without a table move the node
    // is probably less important than its depth suggests.
    if (PvNode && depth >= IirPvMinDepth && !ttMove)
        depth -= 2;
    if (!PvNode && cutNode && depth >= IirCutMinDepth && !ttMove)
        depth -= 1;

moves_loop:
    // Step 20. ProbCut in check, from a deep enough capture in the table.
    {
        const Value probCutBeta = beta + ProbCutInCheckMargin;
        if (!PvNode && ss->inCheck && depth >= ProbCutInCheckMinDepth && ttCapture && (tte->bound() & LOWER_BOUND)
            && tte->depth() >= depth - 3 && ttValue >= probCutBeta
            && std::abs(ttValue) <= ValueKnownWin && std::abs(beta) <= ValueKnownWin)
            return probCutBeta;
    }

    // Step 21. Move loop set-up.
    const PieceSquareHistory* followups[6] = {(ss - 1)->followUpTable, (ss - 2)->followUpTable, nullptr,
                                              (ss - 4)->followUpTable, nullptr, (ss - 6)->followUpTable};
    const Move counterMove = thisThread->counterMoves[pos.piece_on(prevSq)][prevSq];

    MovePicker mp(pos, ttMove, depth, &thisThread->quietHistory, &thisThread->captureHistory,
                  followups, counterMove, ss->killers);

    const bool likelyFailLow = PvNode && ttMove && (tte->bound() & UPPER_BOUND) && tte->depth() >= depth;

    // Step 22. Try the moves until one refutes the node.
    while ((move = mp.next_move(moveCountPruning)) != NO_MOVE) {
        // Step 22.1. Skip the excluded move, root moves outside the current
        // multi-PV group and illegal moves.
        if (move == excludedMove)
            continue;

        if (rootNode) {
            // Only the root moves of the current multi-PV group are searched.
            if (!std::count(thisThread->rootMoves.begin() + thisThread->pvIndex,
                            thisThread->rootMoves.begin() + thisThread->pvLast, move))
                continue;
        } else if (!pos.legal(move))
            continue;

        // Step 22.2. Count the move; in a long search the main thread names
        // the root move it is searching.
        ss->moveCount = ++moveCount;

        if (rootNode && Report.currmove && thisThread == Threads.main() && Time.elapsed() > 3000)
            Report.currmove(pos, depth, move, int(moveCount + thisThread->pvIndex));
        if (PvNode)
            (ss + 1)->pv = nullptr;

        const bool captureOrPromotion = pos.capture_or_promotion(move);
        const Piece movedPiece = pos.moved_piece(move);
        const Square to = to_sq(move);
        const bool givesCheck = pos.gives_check(move);
        int newDepth = depth - 1;
        int extension = 0;

        // Step 22.3. Shallow-depth pruning.
        if (!rootNode && pos.non_pawn_material(us) && bestValue > -ValueTbWinInMaxPly) {
            moveCountPruning = moveCount >= late_move_limit(improving, depth);

            const int lmrDepth = std::max(
                newDepth - reduction(improving, depth, moveCount, beta - alpha, thisThread->rootWindow), 0);

            if (captureOrPromotion || givesCheck) {
                // Futility for captures that cannot raise the evaluation to alpha.
                const Piece victim = pos.piece_on(to);
                if (!PvNode && victim != NO_PIECE && lmrDepth < CaptureFutilityMaxDepth && !givesCheck
                    && !ss->inCheck
                    && ss->staticEval + CaptureFutilityMargin + CaptureFutilityMarginPerPly * lmrDepth
                               + PieceValue[EG][victim]
                           + thisThread->captureHistory[movedPiece][to][type_of(victim)] / 8 < alpha)
                    continue;

                // Captures and checks that lose material in the exchange.
                if (!pos.see_ge(move, Value(-CaptureSeeMarginPerPly * depth)))
                    continue;
            } else {
                int history = (*followups[0])[movedPiece][to] + (*followups[1])[movedPiece][to]
                            + (*followups[3])[movedPiece][to];

                // Quiet moves with a poor follow-up record.
                if (lmrDepth < FollowUpPruningMaxDepth
                    && history < FollowUpPruningMargin - FollowUpPruningMargin * depth)
                    continue;

                history += thisThread->quietHistory[us][from_to(move)];

                // Futility: the evaluation plus a margin stays below alpha.
                if (!ss->inCheck && lmrDepth < QuietFutilityMaxDepth
                    && ss->staticEval + QuietFutilityMargin + QuietFutilityMarginPerPly * lmrDepth + history / 64
                           <= alpha)
                    continue;

                // Quiet moves that hang material.
                if (!pos.see_ge(move, Value(-QuietSeeMarginFactor * lmrDepth * (lmrDepth + 1))))
                    continue;
            }
        }

        // Step 22.4. Extensions.
        if (!rootNode && depth >= SingularMinDepth + 2 * (PvNode && tte->is_pv()) && move == ttMove
            && !excludedMove
            && std::abs(ttValue) < ValueKnownWin && (tte->bound() & LOWER_BOUND)
            && tte->depth() >= depth - 4) {
            // Singular extension: if every other move fails low against a
            // bound a little under the table value, the table move is forced.
            const Value singularBeta = Value(ttValue - SingularMarginPerPly * depth);
            const int singularDepth = (depth - 1) / 2;

            ss->excludedMove = move;
            value = search<NON_PV_NODE>(pos, ss, singularBeta - 1, singularBeta, singularDepth,
                                        PvNode ? false : cutNode);
            ss->excludedMove = NO_MOVE;

            if (value < singularBeta) {
                extension = 1;
                if (!PvNode && value < singularBeta - DoubleExtensionMargin
                    && ss->doubleExtensions <= MaxDoubleExtensions)
                    extension = 2;
            }
            // Multi-cut: more than one move beats beta.
            else if (singularBeta >= beta)
                return singularBeta;
            // The table move is not singular and beta is probably beaten anyway.
            else if (ttValue >= beta)
                extension = -2;
        } else if (givesCheck && depth > CheckExtensionMinDepth && std::abs(ss->staticEval) > CheckExtensionMinEval)
            extension = 1;
        else if (PvNode && move == ttMove && move == ss->killers[0]
                 && (*followups[0])[movedPiece][to] >= FollowUpExtensionMinHistory)
            extension = 1;

        newDepth += extension;
        ss->doubleExtensions = (ss - 1)->doubleExtensions + (extension == 2);

        // Step 22.5. Make the move.
        ss->currentMove = move;
        ss->followUpTable = &thisThread->followUpHistory[ss->inCheck][captureOrPromotion][movedPiece][to];
        TT.prefetch(pos.key_after_move(move));
        pos.do_move(move, st, givesCheck);

        // Step 22.6. Late-move reduction: later moves get a reduced
        // null-window search first.
        if (depth >= 3 && moveCount > 1 + 2 * rootNode
            && (!ss->onPv || !captureOrPromotion || (cutNode && (ss - 1)->moveCount > 1))) {
            int r = reduction(improving, depth, moveCount, beta - alpha, thisThread->rootWindow);

            if (PvNode && bestMoveCount <= 3)
                r--;
            if (ss->onPv && !likelyFailLow)
                r -= 2;
            if ((ss - 1)->moveCount > 13)
                r--;
            if (cutNode && move != ss->killers[0])
                r += 2;
            if (ttCapture)
                r++;

            ss->historyScore = thisThread->quietHistory[us][from_to(move)]
                             + (*followups[0])[movedPiece][to] + (*followups[1])[movedPiece][to]
                             + (*followups[3])[movedPiece][to] - LmrHistoryOffset;
            r -= ss->historyScore / LmrHistoryDivisor;

            // Promising moves may even be searched a little deeper.
            const int deeper = r >= -1 ? 0
                             : moveCount <= 5 ? 2
                             : (PvNode && depth > 6) || (!PvNode && cutNode && moveCount <= 7) ? 1 : 0;

            const int d = std::max(1, std::min(newDepth - r, newDepth + deeper));
            value = -search<NON_PV_NODE>(pos, ss + 1, -(alpha + 1), -alpha, d, true);

            if (value > alpha && d < newDepth) {
                const bool deeperSearch = value > alpha + LmrDeeperMargin + LmrDeeperMarginPerPly * (newDepth - d);
                value = -search<NON_PV_NODE>(pos, ss + 1, -(alpha + 1), -alpha, newDepth + deeperSearch,
                                             !cutNode);
                if (!captureOrPromotion) {
                    const int bonus = value > alpha ? history_bonus(newDepth) : -history_bonus(newDepth);
                    update_continuation_histories(thisThread, ss, movedPiece, to, bonus);
                }
            }
        }
        // Step 22.7. Full-depth null-window search.
        else if (!PvNode || moveCount > 1)
            value = -search<NON_PV_NODE>(pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);

        // Step 22.8. Full-window search for the first move and for moves that
        // may raise alpha.
        if (PvNode && (moveCount == 1 || (value > alpha && (rootNode || value < beta)))) {
            (ss + 1)->pv = pv;
            (ss + 1)->pv[0] = NO_MOVE;
            value = -search<PV_NODE>(pos, ss + 1, -beta, -alpha,
                                     std::min(newDepth, rootNode ? depth : depth + 1), false);
        }

        // Step 22.9. Undo the move.
        pos.undo_move(move);

        if (Threads.stop.load(std::memory_order_relaxed))
            return ValueDraw;

        if (rootNode) {
            RootMove& rm = *std::find(thisThread->rootMoves.begin(), thisThread->rootMoves.end(), move);

            rm.averageScore = rm.averageScore != -ValueInfinite ? (2 * value + rm.averageScore) / 3 : value;

            if (moveCount == 1 || value > alpha) {
                rm.score = value;
                rm.seldepth = thisThread->seldepth;
                rm.pv.resize(1);
                for (Move* m = (ss + 1)->pv; m && *m != NO_MOVE; ++m)
                    rm.pv.push_back(*m);

                if (moveCount > 1 && !thisThread->pvIndex)
                    thisThread->bestMoveChangeCount.fetch_add(1, std::memory_order_relaxed);
            } else
                // Only the first move has an exact score; the others are
                // sorted behind it.
                rm.score = -ValueInfinite;
        }

        // Step 22.10. New best move?
        if (value > bestValue) {
            bestValue = value;
            if (value > alpha) {
                bestMove = move;
                if (PvNode)
                    update_pv(ss->pv, move, (ss + 1)->pv);
                if (PvNode && value < beta) {
                    alpha = value;
                    bestMoveCount++;
                } else
                    break;
            }
        }

        // Step 22.11. Remember the moves that did not become best.
        if (move != bestMove) {
            if (captureOrPromotion && captureCount < 32)
                capturesSearched[captureCount++] = move;
            else if (!captureOrPromotion && quietCount < 64)
                quietsSearched[quietCount++] = move;
        }
    }

    // Step 23. Mate, stalemate, statistics and the table store.
    if (!moveCount)
        bestValue = excludedMove ? alpha : ss->inCheck ? mated_in(ss->ply) : ValueDraw;
    else if (bestMove)
        update_all_stats(pos, ss, bestMove, bestValue, beta, prevSq, quietsSearched, quietCount,
                         capturesSearched, captureCount, depth);
    else if ((PvNode || depth >= 3) && !priorCapture) {
        // The opponent's previous quiet move caused a fail low: reward it.
        const int m = PvNode || cutNode || bestValue < alpha - 94 * depth ? 2 : 1;
        update_continuation_histories(thisThread, ss - 1, pos.piece_on(prevSq), prevSq, m * history_bonus(depth));
    }

    if (PvNode)
        bestValue = std::min(bestValue, maxValue);

    if (bestValue <= alpha)
        ss->onPv = ss->onPv || ((ss - 1)->onPv && depth > 3);
    else if (depth > 3)
        ss->onPv = ss->onPv && (ss + 1)->onPv;

    if (!excludedMove && !(rootNode && thisThread->pvIndex))
        tte->store(posKey, to_table_value(bestValue, ss->ply), ss->onPv,
                   bestValue >= beta ? LOWER_BOUND : PvNode && bestMove ? EXACT_BOUND : UPPER_BOUND,
                   depth, bestMove, ss->staticEval);

    return bestValue;
}

template<NodeType nodeType>
Value qsearch(Position& pos, Stack* ss, Value alpha, Value beta, int depth) {
    constexpr bool PvNode = nodeType == PV_NODE;

    Move pv[MaxPly + 1];
    StateInfo st;
    bool found;

    // Step 1. Fresh principal variation.
    if (PvNode) {
        (ss + 1)->pv = pv;
        ss->pv[0] = NO_MOVE;
    }

    Thread* thisThread = pos.this_thread();
    Move bestMove = NO_MOVE, move;
    Value bestValue, value, futilityBase;
    int moveCount = 0;

    // Step 2. In check every evasion is searched and there is no stand pat.
    ss->inCheck = bool(pos.checkers());

    // Step 3. Draw or too deep.
    if (pos.is_draw(ss->ply) || ss->ply >= MaxPly)
        return ss->ply >= MaxPly && !ss->inCheck ? Eval::evaluate(pos, thisThread->evalContext) : ValueDraw;

    // Step 4. Transposition table lookup; checks and no-checks levels are
    // stored at different depths.
    const int ttDepth = ss->inCheck || depth >= 0 ? 0 : -1;
    const uint64_t posKey = pos.key();
    TTRecord* tte = TT.probe(posKey, found);
    ss->tableHit = found;
    const Value ttValue = found ? from_table_value(tte->value(), ss->ply, pos.rule50_count()) : ValueNone;
    const Move ttMove = found ? tte->move() : NO_MOVE;
    const bool pvHit = found && tte->is_pv();

    // Step 5. Table cut-off.
    if (!PvNode && found && tte->depth() >= ttDepth && ttValue != ValueNone
        && (tte->bound() & (ttValue >= beta ? LOWER_BOUND : UPPER_BOUND)))
        return ttValue;

    // Step 6. Stand pat: the side to move may decline all captures.
    if (ss->inCheck) {
        ss->staticEval = ValueNone;
        bestValue = futilityBase = -ValueInfinite;
    } else {
        if (found) {
            ss->staticEval = bestValue = tte->eval();
            if (bestValue == ValueNone)
                ss->staticEval = bestValue = Eval::evaluate(pos, thisThread->evalContext);
            if (ttValue != ValueNone && (tte->bound() & (ttValue > bestValue ? LOWER_BOUND : UPPER_BOUND)))
                bestValue = ttValue;
        } else
            // After a null move the evaluation is the parent's, negated.
            ss->staticEval = bestValue =
                (ss - 1)->currentMove != NULL_MOVE ? Eval::evaluate(pos, thisThread->evalContext)
                                                   : Value(-(ss - 1)->staticEval);

        if (bestValue >= beta) {
            if (!found)
                tte->store(posKey, to_table_value(bestValue, ss->ply), false, LOWER_BOUND, -6, NO_MOVE,
                           ss->staticEval);
            return bestValue;
        }

        if (PvNode && bestValue > alpha)
            alpha = bestValue;

        futilityBase = bestValue + QsearchFutilityMargin;
    }

    // Step 7. Captures (and at the first level quiet checks), or evasions.
    const PieceSquareHistory* followups[6] = {(ss - 1)->followUpTable, (ss - 2)->followUpTable, nullptr,
                                              (ss - 4)->followUpTable, nullptr, (ss - 6)->followUpTable};
    const Square recaptureSq = to_sq((ss - 1)->currentMove);
    MovePicker mp(pos, ttMove, depth, &thisThread->quietHistory, &thisThread->captureHistory, followups,
                  recaptureSq);

    // Step 8. Loop over the moves.
    while ((move = mp.next_move()) != NO_MOVE) {
        if (!pos.legal(move))
            continue;

        const bool givesCheck = pos.gives_check(move);
        const bool captureOrPromotion = pos.capture_or_promotion(move);
        const Piece movedPiece = pos.moved_piece(move);
        const Square to = to_sq(move);
        moveCount++;

        // Futility: captures that cannot lift the evaluation to alpha.
        if (bestValue > -ValueTbWinInMaxPly && !givesCheck && futilityBase > -ValueKnownWin
            && type_of(move) != MOVE_PROMOTION && to != recaptureSq) {
            if (moveCount > 2)
                continue;

            const Value futilityValue = futilityBase + PieceValue[EG][pos.piece_on(to)];
            if (futilityValue <= alpha) {
                bestValue = std::max(bestValue, futilityValue);
                continue;
            }
            if (futilityBase <= alpha && !pos.see_ge(move, Value(1))) {
                bestValue = std::max(bestValue, futilityBase);
                continue;
            }
        }

        // Moves that lose material, once a move has been found.
        if (bestValue > -ValueTbWinInMaxPly && !pos.see_ge(move, ValueDraw))
            continue;

        ss->currentMove = move;
        ss->followUpTable = &thisThread->followUpHistory[ss->inCheck][captureOrPromotion][movedPiece][to];

        // Quiet checks and evasions with a poor follow-up record.
        if (!captureOrPromotion && bestValue > -ValueTbWinInMaxPly
            && (*followups[0])[movedPiece][to] < 0 && (*followups[1])[movedPiece][to] < 0)
            continue;

        TT.prefetch(pos.key_after_move(move));
        pos.do_move(move, st, givesCheck);
        value = -qsearch<nodeType>(pos, ss + 1, -beta, -alpha, depth - 1);
        pos.undo_move(move);

        if (value > bestValue) {
            bestValue = value;
            if (value > alpha) {
                bestMove = move;
                if (PvNode)
                    update_pv(ss->pv, move, (ss + 1)->pv);
                if (PvNode && value < beta)
                    alpha = value;
                else
                    break;
            }
        }
    }

    // Step 9. In check without a legal evasion: mated.
    if (ss->inCheck && bestValue == -ValueInfinite)
        return mated_in(ss->ply);

    // Step 10. Store the result: a lower bound on a cut-off, otherwise an
    // upper bound (qsearch never proves an exact value).
    tte->store(posKey, to_table_value(bestValue, ss->ply), pvHit,
               bestValue >= beta ? LOWER_BOUND : UPPER_BOUND, ttDepth, bestMove, ss->staticEval);

    return bestValue;
}

} // namespace

Value Search::root_search(Position& pos, Stack* ss, Value alpha, Value beta, int depth) {
    return search<ROOT_NODE>(pos, ss, alpha, beta, depth, false);
}

void Search::init() {
    const double r = std::log(double(Threads.size())) / 2 + 18;
    const double a = 0.4 * r;
    for (int i = 1; i < 256; ++i) {
        DReductions[i] = int(a * i * (1 - std::exp(-8.0 / i)));
        MReductions[i] = int(r * std::log(i + std::log(double(i)) / 4));
    }
}

} // namespace Velloran
