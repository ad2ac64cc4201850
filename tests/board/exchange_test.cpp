#include <gtest/gtest.h>

#include <vector>

#include "board_helpers.h"

using namespace Velloran;
using namespace BoardTest;

TEST(SeeGe, ThresholdTable) {
    const struct {
        const char* fen;
        const char* move;
        Value threshold;
        bool expected;
    } cases[] = {
        // Pawn takes a knight defended by a pawn: wins 781 - 126.
        {"4k3/8/3p4/4n3/3P4/8/8/4K3 w - - 0 1", "d4e5", 655, true},
        {"4k3/8/3p4/4n3/3P4/8/8/4K3 w - - 0 1", "d4e5", 656, false},
        // Queen takes a pawn defended by a pawn loses material.
        {"4k3/8/3p4/4p3/8/8/1Q6/4K3 w - - 0 1", "b2e5", 0, false},
        {"4k3/8/3p4/4p3/8/8/1Q6/4K3 w - - 0 1", "b2e5", -2412, true},
        // An undefended piece is won outright.
        {"4k3/8/8/4n3/8/8/1Q6/4K3 w - - 0 1", "b2e5", 781, true},
        {"4k3/8/8/4n3/8/8/1Q6/4K3 w - - 0 1", "b2e5", 782, false},
        // The defender of the knight is pinned to its king by the rook on
        // e1, so the rook wins the knight...
        {"4k3/8/4p3/3n4/8/8/8/3RRK2 w - - 0 1", "d1d5", 781, true},
        // ... while with the pin gone the pawn recaptures.
        {"4k3/8/4p3/3n4/8/8/8/3R1K1R w - - 0 1", "d1d5", 0, false},
        // Rooks lined up behind each other: x-ray recapture.
        {"4k3/4r3/8/8/4p3/8/4R3/4R1K1 w - - 0 1", "e2e4", 126, true},
        {"4k3/4r3/8/8/4p3/8/4R3/4R1K1 w - - 0 1", "e2e4", 127, false},
        // The king may not recapture on a square that is still defended.
        {"8/8/8/3k4/4p3/3P4/4R3/4K3 w - - 0 1", "d3e4", 126, true},
        {"8/8/8/3k4/4p3/2NP4/8/4K3 w - - 0 1", "d3e4", 126, true},
        {"8/8/8/3k4/4p3/3P4/8/4K3 w - - 0 1", "d3e4", 1, false},
    };
    for (const auto& c : cases) {
        Game g(c.fen);
        const Move m = g.find(c.move);
        ASSERT_NE(m, NO_MOVE) << c.fen << " " << c.move;
        EXPECT_EQ(g.pos.see_ge(m, c.threshold), c.expected) << c.fen << " " << c.move << " " << c.threshold;
    }
}

TEST(SeeGe, SpecialMovesAreEven) {
    const struct {
        const char* fen;
        const char* move;
    } cases[] = {
        {"r3k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6"},
        {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8q"},
        {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n"},
    };
    for (const auto& c : cases) {
        Game g(c.fen);
        const Move m = g.find(c.move);
        ASSERT_NE(m, NO_MOVE) << c.move;
        EXPECT_TRUE(g.pos.see_ge(m, 0)) << c.move;
        EXPECT_TRUE(g.pos.see_ge(m, -1)) << c.move;
        EXPECT_FALSE(g.pos.see_ge(m, 1)) << c.move;
    }
}

TEST(Draw, FiftyMoveRule) {
    // Checkmated with the counter at 100: not a draw.
    EXPECT_FALSE(Game("k7/1Q6/1K6/8/8/8/8/8 b - - 100 80").pos.is_draw(1));
    // In check but with a move: a draw.
    EXPECT_TRUE(Game("k7/1Q6/8/1K6/8/8/8/8 b - - 100 80").pos.is_draw(1));
    EXPECT_TRUE(Game("k7/8/1K6/8/8/8/8/1Q6 b - - 100 80").pos.is_draw(1));
    EXPECT_FALSE(Game("k7/8/1K6/8/8/8/8/1Q6 b - - 99 80").pos.is_draw(1));
}

TEST(Draw, RepetitionDistanceAndDraws) {
    Game g(StartFEN);
    ASSERT_TRUE(g.play({"g1f3", "g8f6", "f3g1"}));
    EXPECT_EQ(g.pos.state()->repetition, 0);
    ASSERT_TRUE(g.play({"f6g8"}));
    EXPECT_EQ(g.pos.state()->repetition, 4);
    // Within the search path (ply 6) one repetition draws; reaching back
    // before the root (ply 2) it does not.
    EXPECT_TRUE(g.pos.is_draw(6));
    EXPECT_FALSE(g.pos.is_draw(2));
    EXPECT_FALSE(g.pos.is_draw(4));

    ASSERT_TRUE(g.play({"g1f3", "g8f6", "f3g1", "f6g8"}));
    EXPECT_EQ(g.pos.state()->repetition, -4);
    EXPECT_TRUE(g.pos.is_draw(2));

    // An irreversible move cuts the history: the same knight dance after
    // e4 repeats only the position after e4, never the earlier ones.
    ASSERT_TRUE(g.play({"e2e4", "g8f6", "g1f3", "f6g8"}));
    EXPECT_EQ(g.pos.state()->repetition, 0);
    ASSERT_TRUE(g.play({"f3g1"}));
    EXPECT_EQ(g.pos.state()->repetition, 4);
    EXPECT_FALSE(g.pos.is_draw(2));

    // The null move also cuts it.
    Game n(StartFEN);
    ASSERT_TRUE(n.play({"g1f3", "g8f6"}));
    StateInfo st1;
    n.pos.make_null_move(st1);
    EXPECT_EQ(n.pos.state()->pliesSinceNull, 0);
    EXPECT_EQ(n.pos.side_to_move(), BLACK);
    EXPECT_EQ(n.pos.state()->key, n.pos.state()->previous->key ^ Zobrist::side);
    n.pos.unmake_null_move();
    EXPECT_EQ(n.pos.side_to_move(), WHITE);
    EXPECT_EQ(n.pos.fen(), "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 2 2");
}

TEST(Draw, UpcomingRepetition) {
    Game g("6k1/8/8/8/8/8/8/2R3K1 w - - 0 1");
    ASSERT_TRUE(g.play({"c1c5", "g8h8", "c5c1"}));
    // Kh8-g8 returns to the position three plies back.
    EXPECT_TRUE(g.pos.has_game_cycle(4));
    EXPECT_TRUE(g.pos.has_game_cycle(10));
    EXPECT_FALSE(g.pos.has_game_cycle(3));
    EXPECT_FALSE(g.pos.has_game_cycle(1));

    // If that earlier position was itself a repetition, the cycle counts
    // before the root too.
    Game r("6k1/8/8/8/8/8/8/2R3K1 w - - 0 1");
    ASSERT_TRUE(r.play({"c1c5", "g8h8", "c5c1", "h8g8", "c1c5", "g8h8", "c5c1"}));
    EXPECT_TRUE(r.pos.has_game_cycle(1));

    // Too few reversible plies.
    Game s("6k1/8/8/8/8/8/8/2R3K1 w - - 0 1");
    ASSERT_TRUE(s.play({"c1c5", "g8h8"}));
    EXPECT_FALSE(s.pos.has_game_cycle(10));

    // The rook a4 could go back to a8 only through the bishop on a6.
    Game blocked("r6k/8/B7/8/8/8/8/7K w - - 0 1");
    ASSERT_TRUE(blocked.play({"a6c4", "a8a4", "c4a6"}));
    EXPECT_FALSE(blocked.pos.has_game_cycle(10));
    Game open("r6k/8/B7/8/8/8/8/7K w - - 0 1");
    ASSERT_TRUE(open.play({"a6c4", "a8a4", "c4b3"}));
    EXPECT_FALSE(open.pos.has_game_cycle(10));  // the bishop did not return
    Game free("r6k/8/8/8/8/8/8/N6K w - - 0 1");
    ASSERT_TRUE(free.play({"a1b3", "a8a4", "b3a1"}));
    EXPECT_TRUE(free.pos.has_game_cycle(10));
}

// A knight dance of over a thousand plies: every position repeats the one
// four plies back, so the distances are known at every ply, also past the
// states the position keeps in its own block and after undoing back below it.
TEST(Draw, RepetitionsOverALongHistory) {
    Game g(StartFEN);
    const char* dance[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::vector<Move> played;
    auto check = [&](int ply) {
        const int expected = ply < 4 ? 0 : ply < 8 ? 4 : -4;
        EXPECT_EQ(g.pos.state()->repetition, expected) << "ply " << ply;
        if (ply >= 7) {
            EXPECT_TRUE(g.pos.has_game_cycle(1)) << "ply " << ply;
        }
    };
    auto forward = [&](int plies) {
        for (int i = 0; i < plies; ++i) {
            const Move m = g.find(dance[played.size() % 4]);
            ASSERT_NE(m, NO_MOVE);
            g.states.emplace_back();
            g.pos.do_move(m, g.states.back());
            played.push_back(m);
            check(int(played.size()));
        }
    };
    forward(1100);
    for (int i = 0; i < 700; ++i) {
        g.pos.undo_move(played.back());
        played.pop_back();
        g.states.pop_back();
        check(int(played.size()));
    }
    forward(300);
}

// A search thread's root takes over the last state of the game, with links
// into the game's states: after reloading its history it must find the same
// repetitions as the game itself.
TEST(Draw, RepetitionsThroughATakenOverRoot) {
    Game game(StartFEN);
    ASSERT_TRUE(game.play({"g1f3", "g8f6", "f3g1", "f6g8", "g1f3"}));

    Position root;
    StateInfo rootState;
    root.set(game.pos.fen(), false, &rootState, nullptr);
    rootState = *game.pos.state();
    root.reload_history();

    std::deque<StateInfo> line;
    for (const char* text : {"g8f6", "f3g1", "f6g8", "g1f3", "b8c6", "f3g1", "c6b8", "g1f3"}) {
        const Move m = game.find(text);
        ASSERT_NE(m, NO_MOVE);
        ASSERT_TRUE(game.play({text}));
        line.emplace_back();
        root.do_move(m, line.back());
        EXPECT_EQ(root.state()->repetition, game.pos.state()->repetition) << text;
        for (int ply : {1, 2, 5})
            EXPECT_EQ(root.has_game_cycle(ply), game.pos.has_game_cycle(ply)) << text << " ply " << ply;
    }
    // The last g1f3 repeats the position after the first g1f3 for the second time.
    EXPECT_EQ(root.state()->repetition, -4);
}

TEST(MakeMove, DirtyPiecesAndMaterial) {
    Game g("r3k3/1P6/8/8/8/8/8/4K3 w q - 0 1");
    const Key before = g.pos.material_key();
    ASSERT_TRUE(g.play({"b7a8q"}));
    const DirtyPiece& dp = g.pos.state()->dirty;
    ASSERT_EQ(dp.count, 3);
    EXPECT_EQ(dp.piece[0], W_PAWN);
    EXPECT_EQ(dp.from[0], SQ_B7);
    EXPECT_EQ(dp.to[0], SQUARE_NONE);
    EXPECT_EQ(dp.piece[1], B_ROOK);
    EXPECT_EQ(dp.from[1], SQ_A8);
    EXPECT_EQ(dp.to[1], SQUARE_NONE);
    EXPECT_EQ(dp.piece[2], W_QUEEN);
    EXPECT_EQ(dp.from[2], SQUARE_NONE);
    EXPECT_EQ(dp.to[2], SQ_A8);
    EXPECT_EQ(g.pos.material_key(),
              before ^ Zobrist::psq[W_PAWN][0] ^ Zobrist::psq[B_ROOK][0] ^ Zobrist::psq[W_QUEEN][0]);
    EXPECT_EQ(g.pos.castling_rights(), 0);  // the rook on a8 is gone
    EXPECT_EQ(g.pos.captured_piece(), B_ROOK);
    EXPECT_EQ(g.pos.non_pawn_material(WHITE), QueenValueMg);
    EXPECT_EQ(g.pos.non_pawn_material(BLACK), 0);
    EXPECT_FALSE(g.pos.state()->accumulator.computed[WHITE]);

    // Castling: the king first, then the rook.
    Game c("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    ASSERT_TRUE(c.play({"e1g1"}));
    const DirtyPiece& cd = c.pos.state()->dirty;
    ASSERT_EQ(cd.count, 2);
    EXPECT_EQ(cd.piece[0], W_KING);
    EXPECT_EQ(cd.from[0], SQ_E1);
    EXPECT_EQ(cd.to[0], SQ_G1);
    EXPECT_EQ(cd.piece[1], W_ROOK);
    EXPECT_EQ(cd.from[1], SQ_H1);
    EXPECT_EQ(cd.to[1], SQ_F1);

    // En passant: the captured pawn leaves from its own square.
    Game e("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    ASSERT_TRUE(e.play({"e5d6"}));
    ASSERT_EQ(e.pos.state()->dirty.count, 2);
    EXPECT_EQ(e.pos.state()->dirty.from[1], SQ_D5);
    EXPECT_TRUE(e.pos.empty(SQ_D5));
}

TEST(MakeMove, NodeCounterAndKeyAfterMove) {
    std::atomic<std::uint64_t> nodes{0};
    Game g(StartFEN);
    g.pos.set_node_counter(&nodes);
    ASSERT_TRUE(g.play({"e2e4", "e7e5", "g1f3"}));
    EXPECT_EQ(nodes.load(), 3u);

    // For plain moves the prefetch key is the real key.
    const Move m = g.find("b8c6");
    const Key predicted = g.pos.key_after_move(m);
    ASSERT_TRUE(g.play({"b8c6"}));
    EXPECT_EQ(g.pos.state()->key, predicted);
}
