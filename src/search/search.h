#ifndef SEARCH_H_INCLUDED
#define SEARCH_H_INCLUDED

#include <cstdint>
#include <functional>
#include <vector>

#include "board/types.h"

namespace Velloran {

class Position;
struct PieceSquareHistory;

namespace Search {

// One record per ply of the search path.
struct Stack {
    Move* pv;
    PieceSquareHistory* followUpTable;
    int ply;
    Move currentMove;
    Move excludedMove;
    Move killers[2];
    Value staticEval;
    int depth;
    int historyScore;
    int moveCount;
    bool inCheck;
    bool onPv;
    bool tableHit;
    int doubleExtensions;
};

// A legal move at the root with what the searches learned about it.
struct RootMove {
    explicit RootMove(Move m) : pv(1, m) {}
    bool extract_ponder_from_tt(Position& pos);
    bool operator==(const Move& m) const { return pv[0] == m; }
    // Sorting puts the best first: by score, ties by the previous score.
    bool operator<(const RootMove& m) const {
        return m.score != score ? m.score < score : m.previousScore < previousScore;
    }

    Value score = -ValueInfinite;
    Value previousScore = -ValueInfinite;
    Value averageScore = -ValueInfinite;
    int seldepth = 0;
    int tbRank = 0;
    Value tbScore = ValueDraw;
    std::vector<Move> pv;
};

using RootMoves = std::vector<RootMove>;

// The limits of one search, filled by the go command.
struct LimitsType {
    LimitsType() {
        time[WHITE] = time[BLACK] = inc[WHITE] = inc[BLACK] = 0;
        nodesPerMs = movetime = startTime = 0;
        movestogo = depth = mate = perft = infinite = 0;
        nodes = 0;
    }
    // A clock was given (even one at 0), or a time is set.
    bool use_time_management() const { return timeGiven || time[WHITE] || time[BLACK]; }
    // Only "stop" (or "ponderhit") ends such a search: an infinite one, or
    // one without a clock, depth, node, move-time or mate limit (a bare
    // "go", say), which would otherwise go on to the depth limit.
    bool ends_only_on_stop() const {
        return infinite
            || (!use_time_management() && !movetime && !depth && !nodes && !mate && !perft && !firstIterationOnly);
    }

    std::vector<Move> searchmoves;
    int64_t time[COLOR_NB], inc[COLOR_NB], nodesPerMs, movetime, startTime;
    int movestogo, depth, mate, perft, infinite;
    int64_t nodes;
    // "wtime" or "btime" was given, whatever its value.
    bool timeGiven = false;
    // A limit of 0 (depth, nodes, movetime, mate, perft, or the clock of the
    // side to move): the main thread ends its search after the first
    // completed iteration, which is the answer.
    bool firstIterationOnly = false;
};

extern LimitsType Limits;

// Late-move reduction tables, indexed by depth and by move count.
extern int DReductions[256];
extern int MReductions[256];

// Fills the reduction tables for the current number of threads.
void init();
// Forgets everything learned: the hash table, the histories, the time
// manager's node budget; re-reads the tablebase directory.
void clear();

// One search of the root of the thread that owns pos, in the window
// (alpha, beta), for that thread's iterative deepening.
Value root_search(Position& pos, Stack* ss, Value alpha, Value beta, int depth);

// Where the main thread's messages go. The command loop puts its own in
// and writes the protocol lines; until then the search says nothing.
struct Reporter {
    // The principal variations of the thread that owns pos, searched to
    // depth with the window (alpha, beta).
    std::function<void(const Position& pos, int depth, Value alpha, Value beta)> pv =
        [](const Position&, int, Value, Value) {};
    // The root move being searched and its number among the root moves;
    // empty when nobody listens, so that the search does not read the
    // clock at every root move for it.
    std::function<void(const Position& pos, int depth, Move m, int number)> currmove;
    // The root has no legal move; v is the result for the side to move.
    std::function<void(Value v)> no_moves = [](Value) {};
    // The move chosen, and the reply expected (NO_MOVE when none is known).
    std::function<void(const Position& pos, Move best, Move ponder)> bestmove =
        [](const Position&, Move, Move) {};
};

extern Reporter Report;

} // namespace Search

} // namespace Velloran

#endif // #ifndef SEARCH_H_INCLUDED
