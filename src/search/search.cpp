#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "board/movegen.h"
#include "board/perft.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "misc.h"
#include "nnue/evaluate_nnue.h"
#include "notation.h"
#include "search/movepick.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "syzygy/tbprobe.h"
#include "ucioption.h"

namespace Velloran {

namespace Search {

LimitsType Limits;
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

int reduction(bool improving, int d, int n, int delta, int rootWindow) {
    const int R = DReductions[std::min(d, 255)] * MReductions[std::min(n, 255)];
    return (R - delta * 1024 / rootWindow + 1358) / 1024 + (!improving && R > 904);
}

void update_pv(Move* pv, Move move, const Move* childPv) {
    *pv++ = move;
    if (childPv)
        while (*childPv != NO_MOVE)
            *pv++ = *childPv++;
    *pv = NO_MOVE;
}

// The strength limiter: picks a weaker move among the multi-PV lines.
struct Skill {
    Skill(int skillLevel, bool limitStrength, int elo) {
        if (limitStrength && elo)
            level = std::clamp(std::pow((elo - 1346.6) / 143.4, 1.2406947890818858), 0.0, 20.0);
        else
            level = double(skillLevel);
    }
    static Skill from_options() {
        return Skill(int(double(Options["Skill Level"])), bool(Options["UCI_LimitStrength"]),
                     int(double(Options["UCI_Elo"])));
    }
    bool enabled() const { return level < 20.0; }
    bool time_to_pick(int depth) const { return depth == 1 + int(level); }
    Move pick_best(const RootMoves& rootMoves, size_t multiPV);

    double level;
    Move best = NO_MOVE;
};

// xorshift64* generator, seeded once per process.
struct SkillRandom {
    explicit SkillRandom(uint64_t seed) : s(seed ? seed : 1) {}
    uint32_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return uint32_t(s * 2685821657736338717ULL);
    }
    uint64_t s;
};

Move Skill::pick_best(const RootMoves& rootMoves, size_t multiPV) {
    static SkillRandom rng{uint64_t(now())};
    if (multiPV == 0)
        return best;

    const Value top = rootMoves[0].score;
    const int delta = std::min(int(top - rootMoves[multiPV - 1].score), 126);
    const double weakness = 120 - 2 * level;
    const unsigned w = unsigned(weakness);
    int maxScore = -ValueInfinite;

    // Each line gets a deterministic and a random push; the line with the
    // highest pushed score is played.
    for (size_t i = 0; i < multiPV; ++i) {
        const int push = int((weakness * int(top - rootMoves[i].score)
                              + double(delta) * double(rng.next() % w)) / 128);
        if (rootMoves[i].score + push >= maxScore) {
            maxScore = rootMoves[i].score + push;
            best = rootMoves[i].pv[0];
        }
    }
    return best;
}

// Detects a search that keeps extending deeper than its parent; while it
// calms down, deep nodes may not go deeper than their parent.
ExplosionState search_explosion(Thread* th) {
    const uint64_t nodesNow = th->nodes.load(std::memory_order_relaxed);
    const bool explosive = th->doubleExtensionRate[WHITE] * 100 > 8388608
                        || th->doubleExtensionRate[BLACK] * 100 > 8388608;

    if (explosive)
        th->nodesAtLastExplosive = nodesNow;
    else
        th->nodesAtLastNormal = nodesNow;

    if (explosive && th->explosionState == EXPLOSION_QUIET
        && nodesNow - th->nodesAtLastNormal > 6000000)
        th->explosionState = EXPLOSION_CALM_DOWN;

    if (th->explosionState == EXPLOSION_CALM_DOWN
        && nodesNow - th->nodesAtLastExplosive > 6000000)
        th->explosionState = EXPLOSION_QUIET;

    return th->explosionState;
}

void update_continuation_histories(Stack* ss, Piece pc, Square to, int bonus) {
    for (int i : {1, 2, 4, 6}) {
        // In check only the two most recent moves are related to the reply.
        if (ss->inCheck && i > 2)
            break;
        if (is_ok((ss - i)->currentMove))
            (*(ss - i)->followUpTable)[pc][to] << bonus;
    }
}

void update_quiet_stats(const Position& pos, Stack* ss, Move move, int bonus) {
    if (ss->killers[0] != move) {
        ss->killers[1] = ss->killers[0];
        ss->killers[0] = move;
    }

    Thread* th = pos.this_thread();
    th->quietHistory[pos.side_to_move()][from_to(move)] << bonus;
    update_continuation_histories(ss, pos.moved_piece(move), to_sq(move), bonus);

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
            update_continuation_histories(ss, pos.moved_piece(quietsSearched[i]),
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
        update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq, -bonus1);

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
            return ss->ply >= MaxPly && !ss->inCheck ? Eval::evaluate(pos) : draw_value(thisThread);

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
                    update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq,
                                                  -history_bonus(depth + 1));
            } else if (!ttCapture) {
                const int penalty = -history_bonus(depth);
                thisThread->quietHistory[us][from_to(ttMove)] << penalty;
                update_continuation_histories(ss, pos.moved_piece(ttMove), to_sq(ttMove), penalty);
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
            ss->staticEval = eval = Eval::evaluate(pos);
        if (eval == ValueDraw)
            eval = draw_value(thisThread);
        // The stored search value is a better estimate when its bound allows.
        if (ttValue != ValueNone && (tte->bound() & (ttValue > eval ? LOWER_BOUND : UPPER_BOUND)))
            eval = ttValue;
    } else {
        ss->staticEval = eval = Eval::evaluate(pos);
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
    if (!ss->onPv && depth <= 8 && eval - 214 * (depth - improving) >= beta && eval <= 14999)
        return eval;

    // Step 17. Null move: if passing still fails high, the node surely does.
    if (!PvNode && (ss - 1)->currentMove != NULL_MOVE && (ss - 1)->historyScore <= 23766
        && eval >= beta && eval >= ss->staticEval
        && ss->staticEval >= beta - 20 * depth - improvement / 15 + 204
        && !excludedMove && thisThread->seldepth + 5 > thisThread->rootDepth
        && pos.non_pawn_material(us) > 825
        && (ss->ply >= thisThread->nullMoveMinPly || us != thisThread->nullMoveColor)) {
        const int R = std::max(1, int(2.8 * std::log(depth)) + std::min(int((eval - beta) / 205), 3));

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

            if (thisThread->nullMoveMinPly || (depth <= 13 && std::abs(beta) < ValueKnownWin))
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
        const Value probCutBeta = beta + 209 - 44 * improving;
        if (!PvNode && depth >= 5 && std::abs(beta) < ValueTbWinInMaxPly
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
                                                     depth - 4, !cutNode);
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
    if (PvNode && depth >= 6 && !ttMove)
        depth -= 2;
    if (!PvNode && cutNode && depth >= 9 && !ttMove)
        depth -= 1;

moves_loop:
    // Step 20. ProbCut in check, from a deep enough capture in the table.
    {
        const Value probCutBeta = beta + 409;
        if (!PvNode && ss->inCheck && depth >= 4 && ttCapture && (tte->bound() & LOWER_BOUND)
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
        if (move == excludedMove)
            continue;

        if (rootNode) {
            // Only the root moves of the current multi-PV group are searched.
            if (!std::count(thisThread->rootMoves.begin() + thisThread->pvIndex,
                            thisThread->rootMoves.begin() + thisThread->pvLast, move))
                continue;
        } else if (!pos.legal(move))
            continue;

        ss->moveCount = ++moveCount;

        if (rootNode && thisThread == Threads.main() && Time.elapsed() > 3000)
            sync_cout << "info depth " << depth << " currmove " << UCI::move(move, pos.is_chess960())
                      << " currmovenumber " << moveCount + thisThread->pvIndex << sync_endl;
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
                if (!PvNode && victim != NO_PIECE && lmrDepth < 6 && !givesCheck && !ss->inCheck
                    && ss->staticEval + 342 + 238 * lmrDepth + PieceValue[EG][victim]
                           + thisThread->captureHistory[movedPiece][to][type_of(victim)] / 8 < alpha)
                    continue;

                // Captures and checks that lose material in the exchange.
                if (!pos.see_ge(move, Value(-218 * depth)))
                    continue;
            } else {
                int history = (*followups[0])[movedPiece][to] + (*followups[1])[movedPiece][to]
                            + (*followups[3])[movedPiece][to];

                // Quiet moves with a poor follow-up record.
                if (lmrDepth < 5 && history < 3000 - 3000 * depth)
                    continue;

                history += thisThread->quietHistory[us][from_to(move)];

                // Futility: the evaluation plus a margin stays below alpha.
                if (!ss->inCheck && lmrDepth < 8
                    && ss->staticEval + 142 + 139 * lmrDepth + history / 64 <= alpha)
                    continue;

                // Quiet moves that hang material.
                if (!pos.see_ge(move, Value(-21 * lmrDepth * (lmrDepth + 1))))
                    continue;
            }
        }

        // Step 22.4. Extensions.
        if (!rootNode && depth >= 6 + 2 * (PvNode && tte->is_pv()) && move == ttMove && !excludedMove
            && std::abs(ttValue) < ValueKnownWin && (tte->bound() & LOWER_BOUND)
            && tte->depth() >= depth - 4) {
            // Singular extension: if every other move fails low against a
            // bound a little under the table value, the table move is forced.
            const Value singularBeta = Value(ttValue - 3 * depth);
            const int singularDepth = (depth - 1) / 2;

            ss->excludedMove = move;
            value = search<NON_PV_NODE>(pos, ss, singularBeta - 1, singularBeta, singularDepth,
                                        PvNode ? false : cutNode);
            ss->excludedMove = NO_MOVE;

            if (value < singularBeta) {
                extension = 1;
                if (!PvNode && value < singularBeta - 75 && ss->doubleExtensions <= 6)
                    extension = 2;
            }
            // Multi-cut: more than one move beats beta.
            else if (singularBeta >= beta)
                return singularBeta;
            // The table move is not singular and beta is probably beaten anyway.
            else if (ttValue >= beta)
                extension = -2;
        } else if (givesCheck && depth > 6 && std::abs(ss->staticEval) > 100)
            extension = 1;
        else if (PvNode && move == ttMove && move == ss->killers[0]
                 && (*followups[0])[movedPiece][to] >= 10000)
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
                             + (*followups[3])[movedPiece][to] - 4923;
            r -= ss->historyScore / 14721;

            // Promising moves may even be searched a little deeper.
            const int deeper = r >= -1 ? 0
                             : moveCount <= 5 ? 2
                             : (PvNode && depth > 6) || (!PvNode && cutNode && moveCount <= 7) ? 1 : 0;

            const int d = std::max(1, std::min(newDepth - r, newDepth + deeper));
            value = -search<NON_PV_NODE>(pos, ss + 1, -(alpha + 1), -alpha, d, true);

            if (value > alpha && d < newDepth) {
                const bool deeperSearch = value > alpha + 62 + 20 * (newDepth - d);
                value = -search<NON_PV_NODE>(pos, ss + 1, -(alpha + 1), -alpha, newDepth + deeperSearch,
                                             !cutNode);
                if (!captureOrPromotion) {
                    const int bonus = value > alpha ? history_bonus(newDepth) : -history_bonus(newDepth);
                    update_continuation_histories(ss, movedPiece, to, bonus);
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
        update_continuation_histories(ss - 1, pos.piece_on(prevSq), prevSq, m * history_bonus(depth));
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

    // Step 2.
    ss->inCheck = bool(pos.checkers());

    // Step 3. Draw or too deep.
    if (pos.is_draw(ss->ply) || ss->ply >= MaxPly)
        return ss->ply >= MaxPly && !ss->inCheck ? Eval::evaluate(pos) : ValueDraw;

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
                ss->staticEval = bestValue = Eval::evaluate(pos);
            if (ttValue != ValueNone && (tte->bound() & (ttValue > bestValue ? LOWER_BOUND : UPPER_BOUND)))
                bestValue = ttValue;
        } else
            // After a null move the evaluation is the parent's, negated.
            ss->staticEval = bestValue =
                (ss - 1)->currentMove != NULL_MOVE ? Eval::evaluate(pos) : Value(-(ss - 1)->staticEval);

        if (bestValue >= beta) {
            if (!found)
                tte->store(posKey, to_table_value(bestValue, ss->ply), false, LOWER_BOUND, -6, NO_MOVE,
                           ss->staticEval);
            return bestValue;
        }

        if (PvNode && bestValue > alpha)
            alpha = bestValue;

        futilityBase = bestValue + 155;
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

    // Step 10.
    tte->store(posKey, to_table_value(bestValue, ss->ply), pvHit,
               bestValue >= beta ? LOWER_BOUND : UPPER_BOUND, ttDepth, bestMove, ss->staticEval);

    return bestValue;
}

} // namespace

void Search::init() {
    const double r = std::log(double(Threads.size())) / 2 + 18;
    const double a = 0.4 * r;
    for (int i = 1; i < 256; ++i) {
        DReductions[i] = int(a * i * (1 - std::exp(-8.0 / i)));
        MReductions[i] = int(r * std::log(i + std::log(double(i)) / 4));
    }
}

void Search::clear() {
    Threads.wait_until_idle();

    Time.availableNodes = 0;
    TT.clear();
    Threads.clear();
    Tablebases::init(std::string(Options["SyzygyPath"]));
}

// Iterative deepening with aspiration windows, run by every thread.
void Thread::search() {
    Stack stack[MaxPly + 10] = {};
    Stack* ss = stack + 7;
    Move pv[MaxPly + 1];
    Value alpha = -ValueInfinite, beta = ValueInfinite;
    int deltaLow = 10, deltaHigh = 10;
    MainThread* mainThread = this == Threads.main() ? static_cast<MainThread*>(this) : nullptr;

    for (int i = 7; i > 0; --i)
        (ss - i)->followUpTable = &followUpHistory[0][0][NO_PIECE][0];
    for (int i = 0; i <= MaxPly + 2; ++i)
        (ss + i)->ply = i;
    ss->pv = pv;

    bestValue = -ValueInfinite;

    if (mainThread)
        for (Value& v : mainThread->iterationValues)
            v = mainThread->lastBestScore == ValueInfinite ? ValueDraw : mainThread->lastBestScore;

    size_t multiPV = size_t(double(Options["MultiPV"]));
    Skill skill = Skill::from_options();
    // The limiter chooses among several lines.
    if (skill.enabled())
        multiPV = std::max(multiPV, size_t(4));
    multiPV = std::min(multiPV, rootMoves.size());

    const Color us = rootPos.side_to_move();
    doubleExtensionRate[WHITE] = doubleExtensionRate[BLACK] = 0;
    nodesAtLastExplosive = nodesAtLastNormal = nodes.load(std::memory_order_relaxed);
    explosionState = EXPLOSION_QUIET;
    trend = SCORE_ZERO;
    optimism[us] = Value(25);
    optimism[~us] = Value(-25);

    int iterIdx = 0;
    Move lastBestMove = NO_MOVE;
    int lastBestMoveDepth = 0;
    double timeReduction = 1.0, totalBestMoveChanges = 0.0;
    int searchAgainCounter = 0;

    while (++rootDepth < MaxPly && !Threads.stop
           && !(Limits.depth && mainThread && rootDepth > Limits.depth)) {
        if (mainThread)
            totalBestMoveChanges /= 2;

        for (RootMove& rm : rootMoves)
            rm.previousScore = rm.score;

        size_t pvFirst = 0;
        pvLast = 0;

        // When time is short the main thread asks everyone to stop deepening.
        if (!Threads.keepDeepening)
            searchAgainCounter++;

        for (pvIndex = 0; pvIndex < multiPV && !Threads.stop; ++pvIndex) {
            // Root moves of equal tablebase rank form one group.
            if (pvIndex == pvLast) {
                pvFirst = pvLast;
                for (pvLast++; pvLast < rootMoves.size(); pvLast++)
                    if (rootMoves[pvLast].tbRank != rootMoves[pvFirst].tbRank)
                        break;
            }

            seldepth = 0;

            // Aspiration window around the move's average score, wider on the
            // side away from zero.
            if (rootDepth >= 4) {
                const Value prev = rootMoves[pvIndex].averageScore;
                deltaLow = 10 + (prev < 0 ? -prev / 20 : 0);
                deltaHigh = 10 + (prev > 0 ? prev / 20 : 0);
                alpha = std::max(Value(prev - deltaLow), -ValueInfinite);
                beta = std::min(Value(prev + deltaHigh), ValueInfinite);

                const int tr = 113 * prev / (std::abs(prev) + 147);
                trend = us == WHITE ? make_score(tr, tr / 2) : -make_score(tr, tr / 2);

                const int opt = 14464 * prev / (256 * (std::abs(prev) + 147));
                optimism[us] = Value(25 + opt);
                optimism[~us] = Value(-25 - opt);
            }

            int failedHighCnt = 0;
            while (true) {
                const int adjustedDepth = std::max(1, rootDepth - failedHighCnt - searchAgainCounter);
                bestValue = Velloran::search<ROOT_NODE>(rootPos, ss, alpha, beta, adjustedDepth, false);

                // Bring the best move to the front; moves that were not
                // searched to an exact value keep their previous order.
                std::stable_sort(rootMoves.begin() + pvIndex, rootMoves.begin() + pvLast);

                if (Threads.stop)
                    break;

                if (mainThread && multiPV == 1 && (bestValue <= alpha || bestValue >= beta)
                    && Time.elapsed() > 3000)
                    sync_cout << UCI::pv(rootPos, rootDepth, alpha, beta) << sync_endl;

                if (bestValue <= alpha) {
                    beta = (alpha + beta) / 2;
                    alpha = std::max(Value(bestValue - deltaLow), -ValueInfinite);
                    failedHighCnt = 0;
                    if (mainThread)
                        mainThread->stopAtPonderhit = false;
                } else if (bestValue >= beta) {
                    beta = std::min(Value(bestValue + deltaHigh), ValueInfinite);
                    ++failedHighCnt;
                } else
                    break;

                deltaLow += deltaLow / 2;
                deltaHigh += deltaHigh / 2;
            }

            std::stable_sort(rootMoves.begin() + pvFirst, rootMoves.begin() + pvIndex + 1);

            if (mainThread && (Threads.stop || pvIndex + 1 == multiPV || Time.elapsed() > 3000))
                sync_cout << UCI::pv(rootPos, rootDepth, alpha, beta) << sync_endl;
        }

        if (!Threads.stop)
            completedDepth = rootDepth;

        if (rootMoves[0].pv[0] != lastBestMove) {
            lastBestMove = rootMoves[0].pv[0];
            lastBestMoveDepth = rootDepth;
        }

        // A mate within the requested distance ends the search.
        if (Limits.mate && bestValue >= ValueMateInMaxPly && ValueMate - bestValue <= 2 * Limits.mate)
            Threads.stop = true;

        if (!mainThread)
            continue;

        if (skill.enabled() && skill.time_to_pick(rootDepth))
            skill.pick_best(rootMoves, multiPV);

        for (Thread* th : Threads)
            totalBestMoveChanges += double(th->bestMoveChangeCount.exchange(0));

        // Decide whether the budget allows another iteration.
        if (Limits.use_time_management() && !Threads.stop && !mainThread->stopAtPonderhit) {
            const double fallingEval = std::clamp(
                (142 + 12 * (mainThread->lastBestAverageScore - bestValue)
                 + 6 * (mainThread->iterationValues[iterIdx] - bestValue)) / 825.0, 0.5, 1.5);

            // A best move that has been stable for long needs less time.
            timeReduction = lastBestMoveDepth + 9 < completedDepth ? 1.92 : 0.95;
            const double reductionFactor = (1.47 + mainThread->lastTimeReduction) / (2.32 * timeReduction);
            const double instability = 1.073 + std::max(1.0, 2.25 - 9.9 / rootDepth)
                                     * totalBestMoveChanges / double(Threads.size());

            double totalTime = double(Time.optimum()) * fallingEval * reductionFactor * instability;
            if (rootMoves.size() == 1)
                totalTime = std::min(500.0, totalTime);

            const double elapsed = double(Time.elapsed());
            if (elapsed > totalTime) {
                if (mainThread->pondering)
                    mainThread->stopAtPonderhit = true;
                else
                    Threads.stop = true;
            } else if (Threads.keepDeepening && !mainThread->pondering && elapsed > totalTime * 0.58)
                Threads.keepDeepening = false;
            else
                Threads.keepDeepening = true;
        }

        mainThread->iterationValues[iterIdx] = bestValue;
        iterIdx = (iterIdx + 1) & 3;
    }

    if (!mainThread)
        return;

    mainThread->lastTimeReduction = timeReduction;

    // The limiter plays its chosen move.
    if (skill.enabled()) {
        const Move m = skill.best ? skill.best : skill.pick_best(rootMoves, multiPV);
        std::swap(rootMoves[0], *std::find(rootMoves.begin(), rootMoves.end(), m));
    }
}

void MainThread::search() {
    if (Limits.perft) {
        nodes = perft(rootPos, Limits.perft);
        sync_cout << "\nNodes searched: " << nodes << "\n" << sync_endl;
        return;
    }

    const Color us = rootPos.side_to_move();
    Time.init(Limits, us, rootPos.game_ply());
    TT.next_generation();
    Eval::NNUE::verify();

    if (rootMoves.empty()) {
        rootMoves.emplace_back(NO_MOVE);
        sync_cout << "info depth 0 score " << UCI::value(rootPos.checkers() ? -ValueMate : ValueDraw)
                  << sync_endl;
    } else {
        Threads.start_searching();
        Thread::search();
    }

    // In ponder and infinite mode the result waits for stop or ponderhit.
    while (!Threads.stop && (pondering || Limits.infinite))
        std::this_thread::yield();

    Threads.stop = true;
    Threads.wait_for_search_finished();

    if (Limits.nodesPerMs)
        Time.availableNodes += Limits.inc[us] - int64_t(Threads.total_nodes());

    Thread* bestThread = this;
    const Skill skill = Skill::from_options();
    if (int(double(Options["MultiPV"])) == 1 && !Limits.depth && !skill.enabled()
        && rootMoves[0].pv[0] != NO_MOVE)
        bestThread = Threads.get_best_thread();

    lastBestScore = bestThread->rootMoves[0].score;
    lastBestAverageScore = bestThread->rootMoves[0].averageScore;

    if (bestThread != this)
        sync_cout << UCI::pv(bestThread->rootPos, bestThread->completedDepth, -ValueInfinite,
                             ValueInfinite) << sync_endl;

    RootMove& best = bestThread->rootMoves[0];
    std::ostringstream line;
    line << "bestmove " << UCI::move(best.pv[0], rootPos.is_chess960());
    if (best.pv.size() > 1 || best.extract_ponder_from_tt(rootPos))
        line << " ponder " << UCI::move(best.pv[1], rootPos.is_chess960());
    sync_cout << line.str() << sync_endl;
}

void MainThread::check_time() {
    if (--checkCountdown > 0)
        return;

    // With a small node limit the count is checked at every node.
    checkCountdown = Limits.nodes ? int(std::min(int64_t(1024), Limits.nodes / 1024)) : 1024;

    const int64_t elapsed = Time.elapsed();

    // A ponder search is never stopped by time.
    if (pondering)
        return;

    // The clock and the move time never end the first iteration: a one-ply
    // search costs microseconds, and without it the move would be the first
    // one generated.
    const bool timeMayStop = completedDepth > 0;

    if ((timeMayStop && Limits.use_time_management() && (elapsed > Time.maximum() - 10 || stopAtPonderhit))
        || (timeMayStop && Limits.movetime && elapsed >= Limits.movetime)
        || (Limits.nodes && int64_t(Threads.total_nodes()) >= Limits.nodes))
        Threads.stop = true;
}

bool RootMove::extract_ponder_from_tt(Position& pos) {
    if (pv[0] == NO_MOVE)
        return false;

    StateInfo st;
    bool found;
    pos.do_move(pv[0], st);
    const TTRecord* tte = TT.probe(pos.key(), found);
    if (found) {
        const Move m = tte->move();
        if (MoveList<GEN_LEGAL>(pos).contains(m))
            pv.push_back(m);
    }
    pos.undo_move(pv[0]);
    return pv.size() > 1;
}

std::string UCI::pv(const Position& pos, int depth, Value alpha, Value beta) {
    std::ostringstream ss;
    const Thread* th = pos.this_thread();
    const RootMoves& rootMoves = th->rootMoves;
    const int64_t elapsed = Time.elapsed() + 1;
    const size_t multiPV = std::min(size_t(double(Options["MultiPV"])), rootMoves.size());
    const uint64_t nodesSearched = Threads.total_nodes();
    const uint64_t tbHits = Threads.total_tbhits() + (Tablebases::RootInTB ? rootMoves.size() : 0);
    bool first = true;

    for (size_t i = 0; i < multiPV; ++i) {
        const bool updated = rootMoves[i].score != -ValueInfinite;

        // At depth 1 the lines not searched yet have nothing to show.
        if (depth == 1 && !updated && i > 0)
            continue;

        const int d = updated ? depth : std::max(1, depth - 1);
        Value v = updated ? rootMoves[i].score : rootMoves[i].previousScore;
        if (v == -ValueInfinite)
            v = ValueDraw;

        // Inside the tables the exact tablebase score is shown.
        const bool tb = Tablebases::RootInTB && std::abs(v) < ValueMateInMaxPly;
        if (tb)
            v = rootMoves[i].tbScore;

        if (!first)
            ss << "\n";
        first = false;

        ss << "info depth " << d << " seldepth " << rootMoves[i].seldepth << " multipv " << i + 1
           << " score " << UCI::value(v);

        if (bool(Options["UCI_ShowWDL"]))
            ss << UCI::wdl(v, pos.game_ply());

        if (i == th->pvIndex && !tb)
            ss << (v >= beta ? " lowerbound" : v <= alpha ? " upperbound" : "");

        ss << " nodes " << nodesSearched << " nps " << nodesSearched * 1000 / uint64_t(elapsed);
        if (elapsed > 1000)
            ss << " hashfull " << TT.hashfull();
        ss << " tbhits " << tbHits << " time " << elapsed << " pv";

        for (Move m : rootMoves[i].pv)
            ss << " " << UCI::move(m, pos.is_chess960());
    }
    return ss.str();
}

} // namespace Velloran
