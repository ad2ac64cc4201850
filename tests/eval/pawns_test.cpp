#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "eval/eval_fixture.h"
#include "eval/pawns.h"

using namespace Velloran;

namespace {

struct PawnCase {
    const char* fen;
    int whiteMg, whiteEg, blackMg, blackEg;
    Bitboard passedWhite, passedBlack;
    int blocked;
    const char* why;
};

constexpr Bitboard bb(Square s) { return Bitboard(1) << s; }

// Expected scores worked out by hand from the pawn-structure weights.
const PawnCase Cases[] = {
    // d4 supported by c3: 11 * 2 + 22 = 44, eg 44 * (3 - 2) / 4 = 11; c3 has
    // a neighbour ahead and no enemy pawn, so it is neither isolated nor
    // backward.
    {"4k3/8/8/8/3P4/2P5/8/4K3 w - - 0 1", 44, 11, 0, 0, bb(SQ_C3) | bb(SQ_D4), 0, 0, "supported pawn"},
    // Front e3: doubled-early 20/7, doubled instead of isolated 13/51 and
    // doubled again without support 13/51; rear e2: isolated 3/15. Black
    // e6: isolated (opposed) 3/15.
    {"4k3/8/4p3/8/8/4P3/4P3/4K3 w - - 0 1", -49, -124, -3, -15, 0, 0, 0, "doubled pawns opposed on their file"},
    // e5 blocked on the fifth: isolated 3/15 and BlockedPawn[0] -17/-6;
    // black's blocked e6 is on its third rank and gets nothing extra.
    {"4k3/8/4p3/4P3/8/8/8/4K3 w - - 0 1", -20, -21, -3, -15, 0, 0, 2, "blocked pawn on the fifth rank"},
    {"4k3/4p3/4P3/8/8/8/8/4K3 w - - 0 1", -12, -13, -3, -15, 0, 0, 2, "blocked pawn on the sixth rank"},
    // e3 backward (neighbour d4 ahead, lever push f5), unopposed:
    // -(9 + 13, 22 + 24); d4 supported: (44, 11). Black f5 isolated and
    // unopposed: -(3 + 13, 15 + 24).
    {"4k3/8/8/5p2/3P4/4P3/8/4K3 w - - 0 1", 22, -35, -16, -39, bb(SQ_D4), 0, 0, "backward pawn"},
    // e5 and d6 attack each other: both are candidate passers (only levers
    // stop them).
    {"4k3/8/3p4/4P3/8/8/8/4K3 w - - 0 1", -16, -39, -16, -39, bb(SQ_E5), bb(SQ_D6), 0, "mutual levers"},
};

TEST(PawnStructure, ScoresFlagsAndCounts) {
    for (const auto& c : Cases) {
        auto p = EvalTest::make(c.fen);
        Pawns::Entry* e = Pawns::probe(p->pos, p->ctx.pawns);
        EXPECT_EQ(mg_value(e->pawn_score(WHITE)), c.whiteMg) << c.why;
        EXPECT_EQ(eg_value(e->pawn_score(WHITE)), c.whiteEg) << c.why;
        EXPECT_EQ(mg_value(e->pawn_score(BLACK)), c.blackMg) << c.why;
        EXPECT_EQ(eg_value(e->pawn_score(BLACK)), c.blackEg) << c.why;
        EXPECT_EQ(e->passed_pawns(WHITE), c.passedWhite) << c.why;
        EXPECT_EQ(e->passed_pawns(BLACK), c.passedBlack) << c.why;
        EXPECT_EQ(e->blocked_count(), c.blocked) << c.why;
    }
}

TEST(PawnStructure, LockedChainCountsEveryBlockedPawnOnce) {
    // Three white pawns each blocked by a black pawn: six blocked pawns.
    auto p = EvalTest::make("4k3/8/8/2ppp3/2PPP3/8/8/4K3 w - - 0 1");
    EXPECT_EQ(Pawns::probe(p->pos, p->ctx.pawns)->blocked_count(), 6);
}

TEST(PawnStructure, AttackSpanStopsAtBlockedPawns) {
    // A free pawn on d2 spans c3-c8 and e3-e8; blocked by d3 it spans only
    // its current attacks.
    auto free = EvalTest::make("4k3/8/8/8/8/8/3P4/4K3 w - - 0 1");
    auto blocked = EvalTest::make("4k3/8/8/8/8/3p4/3P4/4K3 w - - 0 1");
    Bitboard span = Pawns::probe(free->pos, free->ctx.pawns)->attack_span(WHITE);
    EXPECT_TRUE(span & SQ_C8);
    EXPECT_TRUE(span & SQ_E3);
    EXPECT_EQ(Pawns::probe(blocked->pos, blocked->ctx.pawns)->attack_span(WHITE), bb(SQ_C3) | bb(SQ_E3));
}

TEST(KingShelter, NoPawnsGivesTheDistancePenalty) {
    // King on e1 and no pawns: (5, 5) + files d, e, f
    // (-39 + 17, -39 + 17, -11 + 8) - KingOnFile[1][1] (9, -4) - (0, 16 * 6).
    auto p = EvalTest::make("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    Score s = Pawns::probe(p->pos, p->ctx.pawns)->king_safety<WHITE>(p->pos);
    EXPECT_EQ(mg_value(s), -51);
    EXPECT_EQ(eg_value(s), -87);
}

TEST(KingShelter, CastlingRightsChangeTheCachedShelter) {
    // Same pawns, so the same pawn entry: the king-side right lets the king
    // count the shelter of g1, which is better than that of e1.
    auto with = EvalTest::make("4k3/8/8/8/8/8/5PPP/4K2R w K - 0 1");
    auto without = EvalTest::make("4k3/8/8/8/8/8/5PPP/4K2R w - - 0 1");
    Pawns::Entry* e = Pawns::probe(with->pos, with->ctx.pawns);
    ASSERT_EQ(Pawns::probe(without->pos, without->ctx.pawns), e);
    Score a = e->king_safety<WHITE>(with->pos);
    Score b = e->king_safety<WHITE>(without->pos);
    EXPECT_GT(mg_value(a), mg_value(b));
    EXPECT_EQ(e->king_safety<WHITE>(with->pos), a);
    EXPECT_EQ(e->do_king_safety<WHITE>(without->pos), b);
}

} // namespace
