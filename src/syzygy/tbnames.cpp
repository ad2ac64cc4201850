// Names of the probe results, for the board display.

#include "syzygy/tbprobe.h"

namespace Velloran::Tablebases {

// Turns a probe value or probe state into fixed text through two independent switches. Both take a
// plain int, so a number outside the enum yields "None"; the returned literals live for the whole
// program.
const char* wdl_name(int wdl) {
    switch (wdl) {
    case Loss: return "Loss";
    case BlessedLoss: return "Blessed loss";
    case Draw: return "Draw";
    case CursedWin: return "Cursed win";
    case Win: return "Win";
    default: return "None";
    }
}

const char* probe_state_name(int state) {
    switch (state) {
    case ProbedOpponentSide: return "Probed opponent side";
    case Failed: return "Failed";
    case Success: return "Success";
    case BestMoveZeroesDtz: return "Best move zeroes DTZ";
    default: return "None";
    }
}

} // namespace Velloran::Tablebases
