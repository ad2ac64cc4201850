#ifndef SEARCH_H_INCLUDED
#define SEARCH_H_INCLUDED

#include <cstdint>
#include <string>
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
    bool use_time_management() const { return time[WHITE] || time[BLACK]; }

    std::vector<Move> searchmoves;
    int64_t time[COLOR_NB], inc[COLOR_NB], nodesPerMs, movetime, startTime;
    int movestogo, depth, mate, perft, infinite;
    int64_t nodes;
};

extern LimitsType Limits;

// Late-move reduction tables, indexed by depth and by move count.
extern int DReductions[256];
extern int MReductions[256];

void init();
void clear();

} // namespace Search

namespace UCI {

// The info lines of the principal variations of the thread owning pos, one
// per multi-PV line, separated by newlines.
std::string pv(const Position& pos, int depth, Value alpha, Value beta);

} // namespace UCI

} // namespace Velloran

#endif // #ifndef SEARCH_H_INCLUDED
