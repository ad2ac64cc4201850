#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "search/search.h"
#include "search/timeman.h"
#include "uci.h"
#include "ucioption.h"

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

    // Pin, worked out by hand: with 1000 ms increment timeLeft = 108480 and
    // the increment factor is capped at 1.12 (1 + 12 * 1000 / 60000 = 1.2).
    EXPECT_EQ(budget(60000, 1000, 0, 0).optimum, 1904);
}

// What a player expects of any clock: more time or more increment never
// gives less to spend, a larger overhead never more (each within the
// millisecond that rounding may cost), and the hard limit stays under 80%
// of the clock minus the overhead.
TEST(TimeManagement, BudgetsFollowTheClock) {
    const int64_t clocks[] = {50, 300, 1000, 5000, 20000, 60000, 300000, 3600000};
    for (int ply : {0, 30, 120})
        for (int movestogo : {0, 1, 5, 40})
            for (int64_t inc : {0, 50, 1000, 30000})
                for (int64_t overhead : {0, 10, 100}) {
                    TimeManagement::Settings s;
                    s.moveOverhead = overhead;
                    Budget previous{INT64_MIN, INT64_MIN};
                    for (int64_t time : clocks) {
                        SCOPED_TRACE(::testing::Message() << "time " << time << " inc " << inc << " movestogo "
                                                          << movestogo << " ply " << ply << " overhead " << overhead);
                        const Budget b = budget(time, inc, movestogo, ply, s);
                        EXPECT_GE(b.optimum + 1, previous.optimum);
                        EXPECT_GE(b.maximum + 1, previous.maximum);
                        EXPECT_LE(b.maximum, int64_t(0.8 * double(time)) - overhead);
                        previous = b;

                        const Budget moreInc = budget(time, inc + 500, movestogo, ply, s);
                        EXPECT_GE(moreInc.optimum + 1, b.optimum);
                        TimeManagement::Settings more = s;
                        more.moveOverhead = overhead + 50;
                        const Budget lessFree = budget(time, inc, movestogo, ply, more);
                        EXPECT_LE(lessFree.optimum, b.optimum + 1);
                        EXPECT_LE(lessFree.maximum, b.maximum + 1);
                    }
                }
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

// Budgets with moves to go, worked out by hand from the time manager's
// formula (Move Overhead 10, Slow Mover 100):
//   timeLeft = time + inc * (mtg - 1) - 10 * (2 + mtg)
//   optimum  = trunc(min((0.88 + ply / 116.4) / mtg, 0.88 * time / timeLeft) * timeLeft)
//   maximum  = trunc(min(min(6.3, 1.5 + 0.11 * mtg) * optimum, 0.8 * time - 10))
// Relative checks let a budget that reads 40 moves to go as 5 pass; these
// do not.
TEST(TimeManagement, MovesToGoBudgetsWorkedOutByHand) {
    struct Case { int64_t time, inc; int movestogo, ply; int64_t optimum, maximum; };
    const Case cases[] = {
        // 59880 left; 0.088 * 59880 = 5269.4; 2.6 * 5269 = 13699.4.
        {60000, 0, 10, 0, 5269, 13699},
        // 59780 left; 0.044 * 59780 = 2630.3; 3.7 * 2630 = 9731.
        {60000, 0, 20, 0, 2630, 9731},
        // 59580 left; 0.022 * 59580 = 1310.8; 5.9 * 1310 = 7729.
        {60000, 0, 40, 0, 1310, 7729},
        // 300000 + 78000 - 420 = 377580 left; (0.88 + 0.51546) / 40 = 0.034887,
        // times 377580 = 13172.4; 5.9 * 13172 = 77714.8.
        {300000, 2000, 40, 60, 13172, 77714},
        // 4780 left; (0.88 + 0.25773) / 20 = 0.056887, times 4780 = 271.9;
        // 3.7 * 271 = 1002.7.
        {5000, 0, 20, 30, 271, 1002},
        // 188880 left; (0.88 + 0.17182) / 10 = 0.105182, times 188880 = 19866.8;
        // 2.6 * 19866 = 51651.6.
        {180000, 1000, 10, 20, 19866, 51651},
        // 36880 left; 0.088 * 36880 = 3245.4; 2.6 * 3245 = 8437 is above
        // 0.8 * 10000 - 10 = 7990, which caps it.
        {10000, 3000, 10, 0, 3245, 7990},
    };
    for (const Case& c : cases) {
        const Budget b = budget(c.time, c.inc, c.movestogo, c.ply);
        EXPECT_EQ(b.optimum, c.optimum) << c.time << "+" << c.inc << ", movestogo " << c.movestogo << ", ply " << c.ply;
        EXPECT_EQ(b.maximum, c.maximum) << c.time << "+" << c.inc << ", movestogo " << c.movestogo << ", ply " << c.ply;
    }
}

// A clock at 0 for the side to move (as given, or a node budget used up)
// leaves nothing to think with: the search answers with its first
// iteration. The other side's clock at 0 is no reason, and neither is a
// search without a clock.
TEST(TimeManagement, ClockAtZeroAsksForTheFirstIterationOnly) {
    struct Case { int64_t white, black; bool given; Color us; int64_t nodesTime, budget; bool firstOnly; };
    const Case cases[] = {
        {0, 0, true, WHITE, 0, 0, true},
        {0, 60000, true, WHITE, 0, 0, true},
        {0, 60000, true, BLACK, 0, 0, false},
        {60000, 60000, true, WHITE, 0, 0, false},
        {0, 0, false, WHITE, 0, 0, false},      // no clock at all: a depth search, say
        {5000, 5000, true, WHITE, 10, -300, true}, // the game's node budget is spent
        {5000, 5000, true, WHITE, 10, 700, false},
    };
    for (const Case& c : cases) {
        TimeManagement tm;
        tm.availableNodes = c.budget;
        TimeManagement::Settings s;
        s.nodesTime = c.nodesTime;
        Search::LimitsType limits;
        limits.time[WHITE] = c.white;
        limits.time[BLACK] = c.black;
        limits.timeGiven = c.given;
        limits.depth = c.given ? 0 : 5;
        tm.init(limits, c.us, 10, s);
        EXPECT_EQ(limits.firstIterationOnly, c.firstOnly)
            << c.white << " " << c.black << " " << c.given << " " << c.us << " " << c.budget;
    }
}

TEST(TimeManagement, PonderAddsAQuarterToTheOptimumOnly) {
    TimeManagement::Settings s;
    s.ponder = true;
    Budget plain = budget(60000, 0, 0, 0), ponder = budget(60000, 0, 0, 0, s);
    EXPECT_EQ(ponder.optimum, plain.optimum + plain.optimum / 4);
    EXPECT_EQ(ponder.maximum, plain.maximum);
}

TEST(TimeManagement, SlowMoverScalesTheTimeSpent) {
    // Where no cap binds, the optimum follows the percentage: half at 50,
    // twice as much at 200 (within the rounding of whole milliseconds).
    for (int movestogo : {0, 30}) {
        const int64_t plain = budget(60000, 0, movestogo, 0).optimum;
        for (int64_t percent : {50, 200}) {
            TimeManagement::Settings s;
            s.slowMover = percent;
            const int64_t scaled = budget(60000, 0, movestogo, 0, s).optimum;
            EXPECT_NEAR(double(scaled), double(plain) * double(percent) / 100, 2.0) << percent << " " << movestogo;
        }
    }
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

// Only a search with a clock fixes and spends the game's node budget; one
// without (depth, nodes, movetime, infinite) still counts its time in nodes
// but leaves the budget and its own clock alone. (Spent from an empty
// budget, its nodes made the next search's clock negative.)
TEST(TimeManagement, NodesAsTimeBudgetIsSpentBySearchesWithAClockOnly) {
    TimeManagement tm;
    TimeManagement::Settings s;
    s.nodesTime = 10;

    Search::LimitsType depthOnly;
    depthOnly.depth = 8;
    tm.init(depthOnly, WHITE, 0, s);
    EXPECT_EQ(depthOnly.nodesPerMs, 10);
    EXPECT_FALSE(depthOnly.use_time_management());
    tm.spent(depthOnly, WHITE, 50000);
    EXPECT_EQ(tm.availableNodes, 0);

    Search::LimitsType clock;
    clock.time[WHITE] = clock.time[BLACK] = 1000;
    clock.inc[WHITE] = 5;
    tm.init(clock, WHITE, 0, s);
    EXPECT_EQ(tm.availableNodes, 10000);
    tm.spent(clock, WHITE, 600);
    EXPECT_EQ(tm.availableNodes, 10000 - 600 + 50);

    // A depth search in between leaves what is left of the budget alone.
    Search::LimitsType again;
    again.depth = 8;
    tm.init(again, BLACK, 1, s);
    tm.spent(again, BLACK, 50000);
    EXPECT_EQ(tm.availableNodes, 9450);
    EXPECT_FALSE(again.use_time_management());
}

// With nodestime, a movetime of N milliseconds is N times nodestime nodes,
// never N nodes, and it leaves the game's budget alone.
TEST(TimeManagement, NodesAsTimeCountsAMoveTimeInNodes) {
    TimeManagement::Settings s;
    s.nodesTime = 100;
    struct Case { int64_t movetime; int depth; int64_t nodesPerMs, movetimeAfter; };
    for (const Case& c : {Case{1000, 0, 100, 100000}, Case{1, 0, 100, 100}, Case{0, 6, 100, 0}}) {
        TimeManagement tm;
        Search::LimitsType limits;
        limits.movetime = c.movetime;
        limits.depth = c.depth;
        tm.init(limits, WHITE, 0, s);
        EXPECT_EQ(limits.nodesPerMs, c.nodesPerMs) << c.movetime;
        EXPECT_EQ(limits.movetime, c.movetimeAfter) << c.movetime;
        tm.spent(limits, WHITE, 123456);
        EXPECT_EQ(tm.availableNodes, 0) << c.movetime;
    }
}

// A search budgets from the engine's options: each option changes the
// budget just as the same setting handed over directly does (the Ponder
// option's longer plan had no test through the options, since the clock
// tests cannot tell a quarter more of a plan from the noise).
TEST(TimeManagement, OptionsReachTheBudget) {
    if (!Options.count("Ponder"))
        UCI::init(Options);
    struct Case { const char* option; const char* value; TimeManagement::Settings settings; };
    TimeManagement::Settings ponder, overhead, slow;
    ponder.ponder = true;
    overhead.moveOverhead = 300;
    slow.slowMover = 40;
    for (const Case& c : {Case{"Ponder", "true", ponder}, Case{"Move Overhead", "300", overhead},
                          Case{"Slow Mover", "40", slow}}) {
        const std::string saved = Options[c.option];
        Options[c.option] = c.value;
        for (int movestogo : {0, 20}) {
            Search::LimitsType fromOptions, direct;
            fromOptions.time[WHITE] = direct.time[WHITE] = 60000;
            fromOptions.movestogo = direct.movestogo = movestogo;
            TimeManagement a, b;
            a.init(fromOptions, WHITE, 10);
            b.init(direct, WHITE, 10, c.settings);
            EXPECT_EQ(a.optimum(), b.optimum()) << c.option << ", movestogo " << movestogo;
            EXPECT_EQ(a.maximum(), b.maximum()) << c.option << ", movestogo " << movestogo;
            EXPECT_NE(a.optimum(), budget(60000, 0, movestogo, 10).optimum) << c.option << " changes nothing";
        }
        Options[c.option] = saved;
    }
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
