// The search's copy of the option values follows every option it reads,
// set through the option table as setoption sets them.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "search/option_values.h"
#include "uci.h"
#include "ucioption.h"

namespace Velloran {
namespace {

// Each case goes through the global option table and back: a new value is written, the copy
// refreshed and the matching field read, then the earlier value is restored and checked the same
// way.
TEST(OptionValues, TheCopyFollowsEachOptionOnceItIsSet) {
    // The table is shared by the whole process, so it is filled only when no earlier test has done
    // so.
    if (!Options.count("Hash"))
        UCI::init(Options);
    using Search::OptionValues;
    struct Case {
        const char* name;
        const char* value;
        // One return type serves numbers and flags alike: true reads as 1, false as 0.
        std::function<long long(const OptionValues&)> read;
        long long expected;
    };
    const Case cases[] = {
        {"MultiPV", "3", [](const OptionValues& v) { return v.multiPV; }, 3},
        {"Skill Level", "7", [](const OptionValues& v) { return v.skillLevel; }, 7},
        {"UCI_LimitStrength", "true", [](const OptionValues& v) { return v.limitStrength; }, 1},
        {"UCI_Elo", "2000", [](const OptionValues& v) { return v.elo; }, 2000},
        {"Move Overhead", "55", [](const OptionValues& v) { return v.time.moveOverhead; }, 55},
        {"Slow Mover", "80", [](const OptionValues& v) { return v.time.slowMover; }, 80},
        {"nodestime", "600", [](const OptionValues& v) { return v.time.nodesTime; }, 600},
        {"Ponder", "true", [](const OptionValues& v) { return v.time.ponder; }, 1},
        {"Syzygy50MoveRule", "false", [](const OptionValues& v) { return v.probing.rule50; }, 0},
        {"SyzygyProbeDepth", "9", [](const OptionValues& v) { return v.probing.probeDepth; }, 9},
        {"SyzygyProbeLimit", "4", [](const OptionValues& v) { return v.probing.probeLimit; }, 4},
    };
    for (const Case& c : cases) {
        const std::string before = std::string(Options[c.name]);
        // Without this refresh, old could be a value left from before the table last changed.
        Search::refresh_option_values();
        const long long old = c.read(Search::option_values());
        // If MultiPV were already 3, reading 3 afterwards would prove nothing; the assertion ends
        // the test before the option is touched.
        ASSERT_NE(old, c.expected) << c.name << ": pick a value other than the current one";
        Options[c.name] = c.value;
        Search::refresh_option_values();
        EXPECT_EQ(c.read(Search::option_values()), c.expected) << c.name;
        // Later tests in this process find the option as it was.
        Options[c.name] = before;
        Search::refresh_option_values();
        EXPECT_EQ(c.read(Search::option_values()), old) << c.name << " set back";
    }
}

} // namespace
} // namespace Velloran
