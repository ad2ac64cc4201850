/*
 * Tests the history update rule, alone and through a table: a bonus is added less a pull back that
 * grows with the entry, so entries near their bound without passing it.
 */
#include <gtest/gtest.h>

#include "search/history.h"

namespace Velloran {
namespace {

TEST(History, BoundedUpdateTruncatesTowardZero) {
    // The plain sum is -571; the pull back, a fraction cut to 1, makes it -570.
    int16_t e = -71;
    apply_bonus<PieceSquareHistoryBound>(e, -500);
    EXPECT_EQ(e, -570);

    e = 1000;
    apply_bonus<QuietHistoryBound>(e, 300); // 1000 * 300 / 14365 = 20.88
    EXPECT_EQ(e, 1280);
}

template<int D>
void expect_converges_without_passing(int bonus) {
    int16_t e = 0;
    // A bonus of 1 moves the entry by at most one a step, so the steps must outnumber the bound.
    for (int i = 0; i < 100000; ++i) {
        apply_bonus<D>(e, bonus);
        ASSERT_LE(std::abs(int(e)), D) << "bound " << D << " bonus " << bonus << " step " << i;
    }
    // The entry ends up close to the bound.
    EXPECT_GE(std::abs(int(e)), D - D / 100) << "bound " << D << " bonus " << bonus;
}

TEST(History, RepeatedBonusesApproachButNeverPassTheBound) {
    for (int b : {1, 20, 2000, -2000, -1}) {
        expect_converges_without_passing<QuietHistoryBound>(b);
        expect_converges_without_passing<CaptureHistoryBound>(b);
        expect_converges_without_passing<PieceSquareHistoryBound>(b);
    }
    // The largest bonus a table can get drives it straight to the bound.
    int16_t e = 5;
    // With D for the bound, 5 + D - 5 * D / D is D, so the old value cancels out.
    apply_bonus<CaptureHistoryBound>(e, CaptureHistoryBound);
    EXPECT_EQ(e, CaptureHistoryBound);
}

TEST(History, TablesUpdateThroughTheirOwnBound) {
    auto* ph = new PieceSquareHistory;
    ph->fill(-71);
    (*ph)[W_KNIGHT][SQ_F3] << -500;
    EXPECT_EQ(int((*ph)[W_KNIGHT][SQ_F3]), -570);
    EXPECT_EQ(int((*ph)[W_KNIGHT][SQ_G3]), -71);
    delete ph;
}

} // namespace
} // namespace Velloran
