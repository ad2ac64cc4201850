#ifndef TBPROBE_H_INCLUDED
#define TBPROBE_H_INCLUDED

#include <string>
#include <vector>

namespace Velloran {

class Position;

namespace Search {
struct RootMove;
}

namespace Tablebases {

// Game-theoretic value of a position for the side to move. The two middle
// values are results that the fifty-move rule turns into a draw.
enum WDLScore {
    Loss = -2,        // loses
    BlessedLoss = -1, // loses, but the fifty-move rule saves a draw
    Draw = 0,
    CursedWin = 1, // wins, but the fifty-move rule spoils it into a draw
    Win = 2,
};

// Outcome of a probe; callers must ignore the returned value on Failed.
enum ProbeState {
    ProbedOpponentSide = -1, // the DTZ file stores the other side to move
    Failed = 0,              // a needed table is missing or unusable
    Success = 1,
    BestMoveZeroesDtz = 2, // the best move is a capture or pawn move
};

// Largest number of pieces (kings included) of any registered table; 0 when
// no table was found, which disables every probe.
extern int MaxCardinality;

// Probing limits for one search, set by rank_root_moves before it starts.
extern int Cardinality; // probe positions with at most this many pieces
extern int ProbeDepth;  // minimum depth for a probe at exactly Cardinality
extern bool UseRule50;  // honour the fifty-move rule in scores
extern bool RootInTB;   // the root moves were ranked by the tables

// Scans the directory list (separated by ':', on Windows by ';'), registers every ending with a
// win/draw/loss file and drops all previous mappings. "" and "<empty>"
// register nothing.
void init(const std::string& paths);

WDLScore probe_win_draw_loss(Position& pos, ProbeState* result);
int probe_dtz(Position& pos, ProbeState* result);

// What the options allow the tables for one search.
struct ProbeSettings {
    bool rule50 = true; // honour the fifty-move rule (Syzygy50MoveRule)
    int probeDepth = 1; // SyzygyProbeDepth
    int probeLimit = 7; // most pieces of a position to probe (SyzygyProbeLimit)
};

// Ranks (and stably reorders) the root moves when the root is covered by the
// tables, and sets the four probing globals above.
void rank_root_moves(Position& pos, std::vector<Search::RootMove>& rootMoves, const ProbeSettings& settings);
// Rank and score of each root move from the distance-to-zero tables, or
// from the win/draw/loss tables alone; false when a table is missing.
bool root_probe(Position& pos, std::vector<Search::RootMove>& rootMoves, bool rule50);
bool root_probe_wdl(Position& pos, std::vector<Search::RootMove>& rootMoves, bool rule50);

// Names used by the position display for a WDLScore / ProbeState value.
const char* wdl_name(int wdl);
const char* probe_state_name(int state);

} // namespace Tablebases
} // namespace Velloran

#endif // #ifndef TBPROBE_H_INCLUDED
