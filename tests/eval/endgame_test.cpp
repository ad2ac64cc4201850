/*
 * Checks the evaluators for special endings against fixed results. A FEN becomes a position, and
 * the material probe turns it into an entry that offers either a complete value or a scale factor
 * for one side. Tables of cases drive both paths, while the last test bypasses the entry and looks
 * evaluators up by material key. Positions built from FENs share one evaluation context, including
 * its material table.
 */
#include <gtest/gtest.h>

#include "board/position.h"
#include "eval/endgame.h"
#include "eval/eval_fixture.h"
#include "eval/material.h"

using namespace Velloran;

namespace {

// The expected value is negative when the side to move is losing. In the pawn ending with Black to
// move, -10211 is -(10000 + 208 + 3), where 208 is the pawn's endgame value and 3 the rank of d4
// counted from zero. For the black pawn on d2 the rank counts from Black's side and gives 6.
struct ValueCase {
    const char* fen;
    Value expected;
    const char* why;
};

// Values of the specialised evaluators, from the side to move's view.
const ValueCase Values[] = {
    // 13660 - 20 * 2 + 420 * 7: the dark-squared bishop wants a1/h8
    {"8/8/8/8/8/2K5/8/k1B1N3 w - - 0 1", 16560, "bishop and knight, defender in the right corner"},
    // 13660 - 20 * 2 + 420 * 0
    {"8/8/8/8/8/5K2/8/2B1N2k w - - 0 1", 13620, "bishop and knight, defender in the wrong corner"},
    {"8/3k4/8/3K4/3P4/8/8/8 w - - 0 1", 0, "pawn ending, defender holds the opposition"},
    {"8/3k4/8/3K4/3P4/8/8/8 b - - 0 1", -10211, "pawn ending, defender must give way"},
    {"8/8/8/8/8/3k4/3p4/3K4 b - - 0 1", 10000 + 208 + 6, "pawn ending for black, attacker to move wins"},
    {"8/8/8/8/8/3k4/3p4/3K4 w - - 0 1", 0, "pawn ending for black, defender stalemated"},
    {"k7/7R/8/8/4p3/8/8/4K3 w - - 0 1", 1377, "rook against pawn, king in front of the pawn"},
    {"8/8/6K1/8/8/8/1kp5/7R w - - 0 1", 48, "rook against advanced pawn supported by its king"},
    {"8/7Q/8/8/8/4K3/1kp5/8 w - - 0 1", 80, "queen against bishop-file pawn on the seventh"},
    {"7Q/8/8/8/8/4K3/2kp4/8 w - - 0 1", 2574, "queen against centre pawn on the seventh"},
    {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", 0, "lone king stalemated"},
    {"k7/8/2K5/8/8/8/8/7Q b - - 0 1", -(10000 + 2538 + 90 + 100), "queen against lone king in the corner"},
    {"8/8/3k4/8/8/8/8/KNN5 w - - 0 1", 0, "two knights cannot mate"},
    {"8/8/8/3k4/8/8/8/K3R2b w - - 0 1", 28, "rook against bishop, defender in the centre"},
};

TEST(Endgames, ValueEvaluators) {
    for (const auto& c : Values) {
        auto p = EvalTest::make(c.fen);
        Material::Entry* e = Material::probe(p->pos, p->ctx.material);
        // A failed ASSERT leaves the whole test, so evaluate is reached only when the entry has an
        // evaluator of its own, and later rows go unchecked after a failure.
        ASSERT_TRUE(e->has_endgame_eval()) << c.why;
        EXPECT_EQ(e->evaluate(p->pos), c.expected) << c.why;
    }
}

TEST(Endgames, KBNKPrefersTheCornerOfTheBishopsColour) {
    // Same king distance; only the corner differs. Dark bishop: a1 and h8
    // are the mating corners; light bishop: a8 and h1.
    struct {
        const char* right;
        const char* wrong;
    } pairs[] = {{"8/8/8/8/8/2K5/8/k1B1N3 w - - 0 1", "8/8/8/8/8/5K2/8/2B1N2k w - - 0 1"},
                 {"8/8/8/8/8/5K2/8/3BN2k w - - 0 1", "8/8/8/8/8/2K5/8/k2BN3 w - - 0 1"}};
    for (const auto& pr : pairs) {
        auto a = EvalTest::make(pr.right);
        auto b = EvalTest::make(pr.wrong);
        // For the dark bishop this compares 16560 with 13620. The gap of 2940 is 420 * 7, the full
        // corner term, since the king distance of 2 costs both sides of the comparison the same
        // 40.
        EXPECT_GT(Material::probe(a->pos, a->ctx.material)->evaluate(a->pos), Material::probe(b->pos, b->ctx.material)->evaluate(b->pos))
            << pr.right;
    }
}

// The factor is asked for one named side, independent of who is to move. The drawn cases expect 0,
// the others 64.
struct ScaleCase {
    const char* fen;
    Color strongSide;
    int expected;
    const char* why;
};

// Some rows come in pairs that change one feature. The two with the pawn on the sixth differ only
// in the side to move, which takes the factor from 64 to 0. With the pawn on a4, the bishop on c1
// is dark and cannot control the light promotion square a8, while the one on d1 can.
const ScaleCase Scales[] = {
    {"4k3/R7/1r6/4P3/4K3/8/8/8 w - - 0 1", WHITE, 0, "rook ending, third-rank defence"},
    {"4k3/8/4PK2/8/8/8/7R/r7 w - - 0 1", WHITE, 64, "rook ending, pawn on the sixth, attacker to move"},
    {"4k3/8/4PK2/8/8/8/7R/r7 b - - 0 1", WHITE, 0, "rook ending, pawn on the sixth, checks from behind"},
    {"k7/8/8/8/P7/8/8/2B1K3 w - - 0 1", WHITE, 0, "rook pawn with the wrong bishop"},
    {"k7/8/8/8/P7/8/8/3BK3 w - - 0 1", WHITE, 64, "rook pawn with the right bishop"},
    {"k7/8/8/8/8/P7/P7/4K3 w - - 0 1", WHITE, 0, "rook pawns, defender in front"},
    {"k7/8/8/8/4P3/8/8/2B1Kb2 w - - 0 1", WHITE, 0, "bishop and pawn, opposite bishops"},
    {"k7/8/7b/8/4P3/8/8/2B1K3 w - - 0 1", WHITE, 64, "bishop and pawn, same-coloured bishops"},
    {"8/8/8/8/1k6/8/1P5p/1K6 w - - 0 1", WHITE, 0, "pawn against pawn, bitbase draw without the weak pawn"},
    {"8/8/8/4P3/8/8/k6p/4K3 w - - 0 1", WHITE, 64, "pawn against pawn, advanced centre pawn"},
    {"8/6k1/8/8/8/7n/4P3/1B2K3 w - - 0 1", WHITE, 64, "bishop and pawn against knight, king away"},
    {"4k3/8/8/8/8/8/4P3/2B1K1n1 w - - 0 1", WHITE, 0, "bishop and pawn against knight, king in front"},
};

TEST(Endgames, ScaleFactors) {
    for (const auto& c : Scales) {
        auto p = EvalTest::make(c.fen);
        Material::Entry* e = Material::probe(p->pos, p->ctx.material);
        // These endings must not have a complete evaluator, otherwise the entry would supply a
        // value and not just a factor.
        ASSERT_FALSE(e->has_endgame_eval()) << c.why;
        EXPECT_EQ(e->scale_factor(p->pos, c.strongSide), c.expected) << c.why;
    }
}

TEST(Endgames, RegistrationCoversBothColours) {
    // No TestPosition is built here to fill the tables, so the test has to do it before it sets up
    // a position.
    EvalTest::init_tables();
    StateInfo st;
    Position pos;
    // set returns the position, so the key can be read in the same expression. It is copied out
    // because the next call reuses both pos and st.
    Key white = pos.set("KRPKR", WHITE, &st).material_key();
    Key black = pos.set("KRPKR", BLACK, &st).material_key();
    ASSERT_NE(white, black);
    const EndgameBase<ScaleFactor>* w = Endgames::probe<ScaleFactor>(white);
    const EndgameBase<ScaleFactor>* b = Endgames::probe<ScaleFactor>(black);
    ASSERT_TRUE(w && b);
    EXPECT_EQ(w->strongSide, WHITE);
    EXPECT_EQ(b->strongSide, BLACK);
    // This ending is registered only as a scale factor, so the same key finds nothing among the
    // value evaluators.
    EXPECT_EQ(Endgames::probe<Value>(white), nullptr);
}

} // namespace
