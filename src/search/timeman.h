#ifndef TIMEMAN_H_INCLUDED
#define TIMEMAN_H_INCLUDED

#include <cstdint>

#include "board/types.h"

namespace Velloran {

namespace Search { struct LimitsType; }

// Turns the clock of a go command into an optimum and a maximum budget. In
// nodes-as-time mode all times are node counts.
class TimeManagement {
public:
    // Pure budget computation; the option values are passed in so that it
    // can be tested without the option table.
    struct Settings {
        int64_t moveOverhead = 10;
        int64_t slowMover = 100;
        int64_t nodesTime = 0;
        bool ponder = false;
    };

    // The settings the options give now, read by name.
    static Settings settings_from_options();
    // With the settings the options give now (from the copy of the option
    // values, brought up to date first).
    void init(Search::LimitsType& limits, Color us, int ply);
    void init(Search::LimitsType& limits, Color us, int ply, const Settings& s);
    int64_t optimum() const { return optimumTime; }
    int64_t maximum() const { return maximumTime; }
    int64_t elapsed() const;
    // After a search in nodes-as-time mode: the nodes it searched leave the
    // game's budget and the increment joins it (only for a search that spent
    // from the budget, see init).
    void spent(const Search::LimitsType& limits, Color us, int64_t nodes);

    int64_t availableNodes = 0;

private:
    int64_t startTime = 0;
    int64_t optimumTime = 0;
    int64_t maximumTime = 0;
    bool budgetInNodes = false;
};

extern TimeManagement Time;

} // namespace Velloran

#endif // #ifndef TIMEMAN_H_INCLUDED
