// Ranking of the root moves by the tables before a search, and the probing
// limits the search then works with.

#include <algorithm>
#include <cstdlib>

#include "board/movegen.h"
#include "board/position.h"
#include "search/search.h"
#include "syzygy/tbprobe.h"

namespace Velloran::Tablebases {

int Cardinality = 0;
int ProbeDepth = 0;
bool UseRule50 = true;
bool RootInTB = false;

namespace {

constexpr Value TbWinValue = ValueMate - MaxPly - 1; // 31753
constexpr int WDL_to_value[] = {-TbWinValue, -2, 0, 2, TbWinValue};

int dtz_before_zeroing(WDLScore w) {
    return w == Win ? 1 : w == CursedWin ? 101 : w == BlessedLoss ? -101 : w == Loss ? -1 : 0;
}

bool is_checkmate(const Position& pos) { return pos.checkers() && MoveList<GEN_LEGAL>(pos).size() == 0; }

// Has a position repeated since the last capture or pawn move?
bool repeated_since_zeroing(const Position& pos) {
    const StateInfo* st = pos.state();
    for (int e = std::min(st->halfmoveClock, st->pliesSinceNull); e >= 4 && st; --e) {
        if (st->repetition)
            return true;
        st = st->previous;
    }
    return false;
}

// A draw the search would claim anyway: the move reaches the fifty-move
// limit without mating, or completes a third occurrence.
bool claimed_draw(const Position& pos) {
    return (pos.rule50_count() >= 100 && !is_checkmate(pos)) || pos.state()->repetition < 0;
}

} // namespace

bool root_probe(Position& pos, std::vector<Search::RootMove>& rootMoves, bool rule50) {
    ProbeState result = Success;
    StateInfo st;

    const int cnt50 = pos.rule50_count();
    const bool rep = repeated_since_zeroing(pos);
    const int bound = rule50 ? 900 : 1;

    for (auto& m : rootMoves) {
        const Move move = m.pv[0];
        pos.do_move(move, st);

        int dtz;
        if (pos.rule50_count() == 0) {
            dtz = dtz_before_zeroing(WDLScore(-probe_win_draw_loss(pos, &result)));
        } else if (claimed_draw(pos)) {
            dtz = 0;
            result = Success;
        } else {
            dtz = -probe_dtz(pos, &result);
            dtz = dtz > 0 ? dtz + 1 : dtz < 0 ? dtz - 1 : dtz;
        }

        if (dtz == 2 && is_checkmate(pos))
            dtz = 1;

        pos.undo_move(move);

        if (result == Failed)
            return false;

        // Wins that the fifty-move rule cannot spoil rank highest, then the
        // faster ones; losses are ranked the other way round.
        int r = dtz > 0   ? (dtz + cnt50 <= 99 && !rep ? 1000 : 1000 - (dtz + cnt50))
                : dtz < 0 ? (-dtz * 2 + cnt50 < 100 ? -1000 : -1000 + (-dtz + cnt50))
                          : 0;
        m.tbRank = r;

        // A cursed win scores at least 3 and grows toward half a pawn as it
        // nears the fifty-move horizon.
        m.tbScore = r >= bound   ? TbWinValue
                    : r > 0      ? (std::max(3, r - 800) * PawnValueEg) / 200
                    : r == 0     ? ValueDraw
                    : r > -bound ? (std::min(-3, r + 800) * PawnValueEg) / 200
                                 : -TbWinValue;
    }

    return true;
}

bool root_probe_wdl(Position& pos, std::vector<Search::RootMove>& rootMoves, bool rule50) {
    static constexpr int WDL_to_rank[] = {-1000, -899, 0, 899, 1000};

    ProbeState result = Success;
    StateInfo st;

    for (auto& m : rootMoves) {
        const Move move = m.pv[0];
        pos.do_move(move, st);

        WDLScore wdl;
        if (claimed_draw(pos)) {
            wdl = Draw;
            result = Success;
        } else
            wdl = WDLScore(-probe_win_draw_loss(pos, &result));

        pos.undo_move(move);

        if (result == Failed)
            return false;

        m.tbRank = WDL_to_rank[wdl + 2];

        if (!rule50)
            wdl = wdl > Draw ? Win : wdl < Draw ? Loss : Draw;
        m.tbScore = WDL_to_value[wdl + 2];
    }

    return true;
}

void rank_root_moves(Position& pos, std::vector<Search::RootMove>& rootMoves, const ProbeSettings& settings) {
    RootInTB = false;
    UseRule50 = settings.rule50;
    ProbeDepth = settings.probeDepth;
    Cardinality = settings.probeLimit;
    bool dtzAvailable = true;

    // Without tables for that many pieces the limit is what was found, and
    // those positions are probed at any depth.
    if (Cardinality > MaxCardinality) {
        Cardinality = MaxCardinality;
        ProbeDepth = 0;
    }

    if (!rootMoves.empty() && Cardinality >= popcount(pos.pieces()) && !pos.castling_rights()) {
        RootInTB = root_probe(pos, rootMoves, UseRule50);
        if (!RootInTB) {
            // The DTZ tables are missing: rank by win/draw/loss only.
            dtzAvailable = false;
            RootInTB = root_probe_wdl(pos, rootMoves, UseRule50);
        }
    }

    if (RootInTB) {
        std::stable_sort(rootMoves.begin(), rootMoves.end(),
                         [](const Search::RootMove& a, const Search::RootMove& b) { return a.tbRank > b.tbRank; });
        // With exact distances the root ranking already plays the ending; with
        // win/draw/loss only, the search keeps probing to make progress in a win.
        if (dtzAvailable || rootMoves[0].tbScore <= ValueDraw)
            Cardinality = 0;
    } else
        for (auto& m : rootMoves)
            m.tbRank = 0;
}

} // namespace Velloran::Tablebases
