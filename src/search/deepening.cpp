// Iterative deepening per thread, and the main thread's control of a "go":
// the time budget, the stop conditions, the vote of the threads and the
// final report.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <thread>

#include "board/movegen.h"
#include "board/perft.h"
#include "board/position.h"
#include "misc.h"
#include "nnue/evaluate_nnue.h"
#include "nnue/nnue_network.h"
#include "search/option_values.h"
#include "search/search.h"
#include "search/skill.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "syzygy/tbprobe.h"
#include "ucioption.h"

namespace Velloran {

namespace Search {

LimitsType Limits;
Reporter Report;

} // namespace Search

using namespace Search;

void Search::clear() {
    Threads.wait_until_idle();

    Time.availableNodes = 0;
    TT.clear(Threads.size());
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

    size_t multiPV = size_t(option_values().multiPV);
    Skill skill = Skill::from_options();
    // The limiter chooses among several lines.
    if (skill.enabled())
        multiPV = std::max(multiPV, size_t(4));
    multiPV = std::min(multiPV, rootMoves.size());

    const Color us = rootPos.side_to_move();
    doubleExtensionRate[WHITE] = doubleExtensionRate[BLACK] = 0;
    nodesAtLastExplosive = nodesAtLastNormal = nodes.load(std::memory_order_relaxed);
    explosionState = EXPLOSION_QUIET;
    evalContext.trend = SCORE_ZERO;
    evalContext.optimism[us] = Value(25);
    evalContext.optimism[~us] = Value(-25);

    int iterIdx = 0;
    Move lastBestMove = NO_MOVE;
    int lastBestMoveDepth = 0;
    double timeReduction = 1.0, totalBestMoveChanges = 0.0;
    int searchAgainCounter = 0;

    while (++rootDepth < MaxPly && !Threads.stop
           && !(Limits.depth && mainThread && rootDepth > Limits.depth)
           && !(Limits.firstIterationOnly && mainThread && rootDepth > 1)) {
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
                evalContext.trend = us == WHITE ? make_score(tr, tr / 2) : -make_score(tr, tr / 2);

                const int opt = 14464 * prev / (256 * (std::abs(prev) + 147));
                evalContext.optimism[us] = Value(25 + opt);
                evalContext.optimism[~us] = Value(-25 - opt);
            }

            int failedHighCnt = 0;
            while (true) {
                const int adjustedDepth = std::max(1, rootDepth - failedHighCnt - searchAgainCounter);
                bestValue = root_search(rootPos, ss, alpha, beta, adjustedDepth);

                // Bring the best move to the front; moves that were not
                // searched to an exact value keep their previous order.
                std::stable_sort(rootMoves.begin() + pvIndex, rootMoves.begin() + pvLast);

                if (Threads.stop)
                    break;

                if (mainThread && multiPV == 1 && (bestValue <= alpha || bestValue >= beta)
                    && Time.elapsed() > 3000)
                    Report.pv(rootPos, rootDepth, alpha, beta);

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
                Report.pv(rootPos, rootDepth, alpha, beta);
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
    Eval::NNUE::Detail::verify(option_values().useNNUE, option_values().evalFile);

    if (rootMoves.empty()) {
        rootMoves.emplace_back(NO_MOVE);
        Report.no_moves(rootPos.checkers() ? -ValueMate : ValueDraw);
    } else {
        Threads.start_searching();
        Thread::search();
    }

    // In ponder and infinite mode the result waits for stop or ponderhit.
    while (!Threads.stop && (pondering || Limits.infinite))
        std::this_thread::yield();

    Threads.stop = true;
    Threads.wait_for_search_finished();

    Time.spent(Limits, us, int64_t(Threads.total_nodes()));

    Thread* bestThread = this;
    const Skill skill = Skill::from_options();
    if (option_values().multiPV == 1 && !Limits.depth && !skill.enabled()
        && rootMoves[0].pv[0] != NO_MOVE)
        bestThread = Threads.get_best_thread();

    lastBestScore = bestThread->rootMoves[0].score;
    lastBestAverageScore = bestThread->rootMoves[0].averageScore;

    if (bestThread != this)
        Report.pv(bestThread->rootPos, bestThread->completedDepth, -ValueInfinite, ValueInfinite);

    RootMove& best = bestThread->rootMoves[0];
    const bool ponder = best.pv.size() > 1 || best.extract_ponder_from_tt(rootPos);
    Report.bestmove(rootPos, best.pv[0], ponder ? best.pv[1] : NO_MOVE);
}

void MainThread::check_time() {
    if (--checkCountdown > 0)
        return;

    // With a small node limit the count is checked at every node.
    checkCountdown = Limits.nodes ? int(std::min(int64_t(1024), Limits.nodes / 1024)) : 1024;

    // A ponder search is never stopped by time.
    if (pondering)
        return;

    // The clock and the move time never end the first iteration: a one-ply
    // search costs microseconds, and without it the move would be the first
    // one generated. The clock is read only when it can end the search (a
    // search limited by nodes alone checks at every node).
    const bool timeMayStop = completedDepth > 0 && (Limits.use_time_management() || Limits.movetime);
    const int64_t elapsed = timeMayStop ? Time.elapsed() : 0;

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
        // The entry may belong to another position or hold no move, so only a legal move is
        // accepted.
        if (MoveList<GEN_LEGAL>(pos).contains(m))
            pv.push_back(m);
    }
    pos.undo_move(pv[0]);
    return pv.size() > 1;
}

} // namespace Velloran
