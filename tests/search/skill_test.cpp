// The strength limiter's level: the Skill Level option, or with the strength
// limited the level a rating maps to on the engine's rating scale (the
// rating 1350 plays as level 0, 2850 just below full strength), and the
// iteration at which the limiter picks its move.

#include <gtest/gtest.h>

#include "search/skill.h"

namespace Velloran {
namespace {

TEST(SkillLevel, RatingsMapOntoTheLevelScale) {
    struct Case { int skillLevel; bool limitStrength; int elo; double level; int pickDepth; };
    const Case cases[] = {
        {20, false, 1350, 20.0, 0},   // full strength (no pick): the rating counts only when limited
        {5, false, 2000, 5.0, 6},
        {0, false, 2850, 0.0, 1},
        {20, true, 1350, 0.0096, 1},  // the lowest rating
        {20, true, 1500, 1.087, 2},
        {3, true, 2000, 6.564, 7},    // the rating wins over the skill level
        {20, true, 2500, 13.285, 14},
        {20, true, 2850, 18.457, 19}, // the highest rating is still limited
    };
    for (const Case& c : cases) {
        const Skill s(c.skillLevel, c.limitStrength, c.elo);
        SCOPED_TRACE(testing::Message() << "Skill Level " << c.skillLevel << (c.limitStrength ? ", limited to " : ", ")
                                        << c.elo);
        EXPECT_NEAR(s.level, c.level, 0.001);
        EXPECT_EQ(s.enabled(), c.level < 20);
        for (int depth = 1; depth < 25 && s.enabled(); ++depth)
            EXPECT_EQ(s.time_to_pick(depth), depth == c.pickDepth) << "depth " << depth;
    }
}

} // namespace
} // namespace Velloran
