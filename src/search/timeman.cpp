#include "search/timeman.h"

#include <algorithm>
#include <cmath>

#include "misc.h"
#include "search/option_values.h"
#include "search/search.h"
#include "search/thread.h"
#include "ucioption.h"

namespace Velloran {

TimeManagement Time;

// Never below zero: the start is taken on the command loop's thread and
// read on the search's, and where threads have clocks of their own (the
// web build's workers agree only to within a few milliseconds) it may lie
// ahead of the reader's now; a negative time divided the speed report by
// zero.
int64_t TimeManagement::elapsed() const {
    return Search::Limits.nodesPerMs ? int64_t(Threads.total_nodes()) : std::max<int64_t>(0, now() - startTime);
}

TimeManagement::Settings TimeManagement::settings_from_options() {
    Settings s;
    s.moveOverhead = int64_t(double(Options["Move Overhead"]));
    s.slowMover    = int64_t(double(Options["Slow Mover"]));
    s.nodesTime    = int64_t(double(Options["nodestime"]));
    s.ponder       = bool(Options["Ponder"]);
    return s;
}

void TimeManagement::init(Search::LimitsType& limits, Color us, int ply) {
    Search::refresh_option_values();
    init(limits, us, ply, Search::option_values().time);
}

// Clock values beyond about four months are all the same to the time
// manager; bounding them keeps the budget arithmetic below from overflowing
// on absurd inputs (a GUI or a person may send any 64-bit number). The sign
// is kept, so a clock that is given stays given.
constexpr int64_t MaxClock = 10'000'000'000;

void TimeManagement::init(Search::LimitsType& limits, Color us, int ply, const Settings& s) {
    const int64_t overhead = s.moveOverhead;

    for (Color c : {WHITE, BLACK}) {
        limits.time[c] = std::clamp(limits.time[c], -MaxClock, MaxClock);
        limits.inc[c]  = std::clamp(limits.inc[c], -MaxClock, MaxClock);
    }

    limits.movetime = std::clamp(limits.movetime, int64_t(0), MaxClock);

    // Nodes-as-time mode: time is counted in nodes, nodestime of them a
    // millisecond, so a movetime of N milliseconds is N times nodestime
    // nodes. A search with a clock spends from the game's node budget, which
    // its first clock search fixes and which replaces the clock from then
    // on. A search without a clock (depth, nodes, movetime, infinite)
    // neither fixes nor spends it: its nodes, once taken from an empty
    // budget, made the next search's clock negative, so that it stopped
    // after one iteration.
    budgetInNodes = s.nodesTime && limits.use_time_management();
    if (s.nodesTime) {
        limits.nodesPerMs = s.nodesTime;
        limits.movetime *= s.nodesTime;
    }
    if (budgetInNodes) {
        if (!availableNodes)
            availableNodes = s.nodesTime * limits.time[us];
        limits.time[us] = availableNodes;
        limits.inc[us] *= s.nodesTime;
    }

    // A clock at 0 (or a node budget used up) leaves nothing to think with:
    // the first completed iteration is the move.
    if (limits.use_time_management() && limits.time[us] <= 0)
        limits.firstIterationOnly = true;

    startTime = limits.startTime;

    const int64_t mtg = limits.movestogo ? std::clamp(limits.movestogo, 1, 50) : 50;

    int64_t timeLeft = std::max(int64_t(1),
        limits.time[us] + limits.inc[us] * (mtg - 1) - overhead * (2 + mtg));
    timeLeft = s.slowMover * timeLeft / 100;

    double optScale, maxScale;
    if (!limits.movestogo) {
        // A large increment relative to the clock earns up to 12% more time.
        const double incFactor = limits.time[us]
            ? std::clamp(1.0 + 12.0 * double(limits.inc[us]) / double(limits.time[us]), 1.0, 1.12)
            : 1.0;
        optScale = incFactor * std::min(0.0084 + 0.0042 * std::sqrt(double(ply) + 3.0),
                                        0.2 * double(limits.time[us]) / double(timeLeft));
        maxScale = std::min(7.0, 4.0 + ply / 12.0);
    } else {
        optScale = std::min((0.88 + ply / 116.4) / double(mtg),
                            0.88 * double(limits.time[us]) / double(timeLeft));
        maxScale = std::min(6.3, 1.5 + 0.11 * double(mtg));
    }

    optimumTime = int64_t(optScale * double(timeLeft));
    maximumTime = int64_t(std::min(maxScale * double(optimumTime),
                                   0.8 * double(limits.time[us]) - double(overhead)));

    if (s.ponder)
        optimumTime += optimumTime / 4;
}

void TimeManagement::spent(const Search::LimitsType& limits, Color us, int64_t nodes) {
    if (budgetInNodes)
        availableNodes += limits.inc[us] - nodes;
}

} // namespace Velloran
