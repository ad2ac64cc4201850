#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "search/search.h"
#include "search/timeman.h"

namespace Velloran {
namespace {

struct Budget { int64_t optimum, maximum; };

Budget budget(int64_t time, int64_t inc, int movestogo, int ply,
              TimeManagement::Settings s = {}) {
    TimeManagement tm;
    Search::LimitsType limits;
    limits.time[WHITE] = time;
    limits.inc[WHITE] = inc;
    limits.time[BLACK] = 60000;
    limits.movestogo = movestogo;
    tm.init(limits, WHITE, ply, s);
    return {tm.optimum(), tm.maximum()};
}

TEST(TimeManagement, SuddenDeathBudgets) {
    // timeLeft = 60000 - 10 * 52 = 59480; optScale = 0.0084 + 0.0042 * sqrt(3).
    Budget b = budget(60000, 0, 0, 0);
    EXPECT_EQ(b.optimum, 932);
    EXPECT_EQ(b.maximum, 3728);

    // A large increment earns at most 12% more.
    Budget withInc = budget(60000, 1000, 0, 0);
    const int64_t timeLeft = 60000 + 1000 * 49 - 10 * 52;
    EXPECT_EQ(withInc.optimum, int64_t(1.12 * (0.0084 + 0.0042 * std::sqrt(3.0)) * timeLeft));
}

TEST(TimeManagement, MovesToGoAndCaps) {
    // With one move to go nearly everything may be planned, but the maximum
    // stays under 80% of the clock minus the overhead.
    Budget b = budget(10000, 0, 1, 40);
    EXPECT_GT(b.optimum, 7000);
    EXPECT_LE(b.maximum, int64_t(0.8 * 10000 - 10));

    // No time left: nothing to spend, the first time check stops.
    Budget none = budget(0, 0, 0, 20);
    EXPECT_EQ(none.optimum, 0);
    EXPECT_LE(none.maximum, -10);
}

TEST(TimeManagement, PonderAddsAQuarterToTheOptimumOnly) {
    TimeManagement::Settings s;
    s.ponder = true;
    Budget plain = budget(60000, 0, 0, 0), ponder = budget(60000, 0, 0, 0, s);
    EXPECT_EQ(ponder.optimum, plain.optimum + plain.optimum / 4);
    EXPECT_EQ(ponder.maximum, plain.maximum);
}

TEST(TimeManagement, SlowMoverScalesTheTimeLeft) {
    TimeManagement::Settings s;
    s.slowMover = 50;
    // Half the time left: the optimum halves (the 0.2 cap does not bind).
    EXPECT_EQ(budget(60000, 0, 0, 0, s).optimum, int64_t((0.0084 + 0.0042 * std::sqrt(3.0)) * (59480 / 2)));
}

TEST(TimeManagement, NodesAsTimeFixesTheBudgetAtTheFirstSearch) {
    TimeManagement tm;
    TimeManagement::Settings s;
    s.nodesTime = 100;

    Search::LimitsType first;
    first.time[WHITE] = 1000;
    first.inc[WHITE] = 10;
    tm.init(first, WHITE, 0, s);
    EXPECT_EQ(tm.availableNodes, 100000);
    EXPECT_EQ(first.time[WHITE], 100000);
    EXPECT_EQ(first.inc[WHITE], 1000);
    EXPECT_EQ(first.nodesPerMs, 100);

    // Later clock values from the GUI are ignored in favour of the budget.
    tm.availableNodes = 70000;
    Search::LimitsType second;
    second.time[WHITE] = 999999;
    tm.init(second, WHITE, 2, s);
    EXPECT_EQ(second.time[WHITE], 70000);
}

TEST(TimeManagement, ExtremeClocksGiveSaneBudgets) {
    // Any 64-bit number can arrive from the command line; the budgets must
    // stay positive for a positive clock (the sanitizer build catches
    // overflow here).
    const int64_t big = INT64_MAX, small = INT64_MIN;
    struct Case { int64_t time, inc; int movestogo; int64_t nodesTime; };
    const Case cases[] = {
        {big, big, 0, 0}, {big, 0, 0, 3}, {big, big, 0, 10000},
        {big, big, 40, 0}, {small, small, 0, 0}, {small, big, 0, 10000},
        {60000, 0, -5, 0}, {60000, 0, INT32_MIN, 0}, {60000, 0, INT32_MAX, 0},
    };
    for (const Case& c : cases) {
        TimeManagement::Settings s;
        s.nodesTime = c.nodesTime;
        s.slowMover = 1000;
        Budget b = budget(c.time, c.inc, c.movestogo, 200, s);
        if (c.time > 0) {
            EXPECT_GT(b.optimum, 0) << c.time << " " << c.inc << " " << c.movestogo;
            EXPECT_GT(b.maximum, 0) << c.time << " " << c.inc << " " << c.movestogo;
        } else {
            // A clock that has run out (however far) leaves nothing to
            // spend, whatever the increment: the first time check stops.
            EXPECT_LE(b.optimum, 0) << c.time << " " << c.inc << " " << c.movestogo;
            EXPECT_LT(b.maximum, 0) << c.time << " " << c.inc << " " << c.movestogo;
        }
    }
}

} // namespace
} // namespace Velloran
