#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "board_helpers.h"

using namespace Velloran;
using namespace BoardTest;

namespace {

template <GenType T>
std::set<std::string> texts(const Position& pos) {
    std::set<std::string> out;
    for (const auto& m : MoveList<T>(pos))
        out.insert(UCI::move(m, pos.is_chess960()));
    return out;
}

// Positions with pins, checks, en passant, promotions and castling, plus
// random play from them.
const char* const Positions[] = {
    StartFEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9",
};

bool is960(const char* fen) { return std::string(fen).find("HF") != std::string::npos || std::string(fen).find("HE") != std::string::npos; }

// Visits positions reached by random play from every test position.
template <typename F>
void for_random_positions(int games, int plies, F visit) {
    std::mt19937 rng(7);
    for (const char* fen : Positions)
        for (int n = 0; n < games; ++n) {
            Game g(fen, is960(fen));
            for (int ply = 0; ply < plies; ++ply) {
                visit(g.pos);
                MoveList<GEN_LEGAL> moves(g.pos);
                if (!moves.size())
                    break;
                g.states.emplace_back();
                g.pos.do_move(*(moves.begin() + rng() % moves.size()), g.states.back());
            }
        }
}

} // namespace

TEST(MoveGen, StagedKindsPartitionTheFullList) {
    for_random_positions(10, 60, [](const Position& pos) {
        std::multiset<Move> staged, full;
        if (pos.checkers()) {
            for (const auto& m : MoveList<GEN_EVASIONS>(pos))
                full.insert(m);
            // Every legal move is an evasion.
            for (const auto& m : MoveList<GEN_LEGAL>(pos))
                ASSERT_EQ(full.count(m), 1u);
            return;
        }
        for (const auto& m : MoveList<GEN_CAPTURES>(pos))
            staged.insert(m);
        for (const auto& m : MoveList<GEN_QUIETS>(pos))
            staged.insert(m);
        for (const auto& m : MoveList<GEN_NON_EVASIONS>(pos))
            full.insert(m);
        ASSERT_EQ(staged, full) << pos.fen();

        // Quiet checks are exactly the quiet non-promotion, non-castling
        // moves that give check.
        std::set<Move> checks;
        for (const auto& m : MoveList<GEN_QUIET_CHECKS>(pos))
            checks.insert(m);
        for (const auto& m : MoveList<GEN_QUIETS>(pos))
            if (type_of(m.move) == MOVE_NORMAL) {
                ASSERT_EQ(checks.count(m), size_t(pos.gives_check(m))) << pos.fen() << " " << UCI::move(m, false);
            }
        for (Move m : checks)
            ASSERT_TRUE(pos.gives_check(m) && type_of(m) == MOVE_NORMAL && !pos.capture(m));
    });
}

TEST(MoveGen, LegalAndPseudoLegalAgreeWithGenerator) {
    // Candidate moves: every origin/destination pair in every type, so that
    // pseudo_legal also sees moves the generator never produces.
    for_random_positions(3, 40, [](const Position& pos) {
        std::set<Move> pseudo;
        if (pos.checkers())
            for (const auto& m : MoveList<GEN_EVASIONS>(pos))
                pseudo.insert(m);
        else
            for (const auto& m : MoveList<GEN_NON_EVASIONS>(pos))
                pseudo.insert(m);
        std::set<Move> legal;
        for (const auto& m : MoveList<GEN_LEGAL>(pos))
            legal.insert(m);

        for (Square from = SQ_A1; from <= SQ_H8; ++from)
            for (Square to = SQ_A1; to <= SQ_H8; ++to) {
                if (from == to)
                    continue;
                const Move candidates[] = {make_move(from, to), make<MOVE_PROMOTION>(from, to, QUEEN),
                                           make<MOVE_PROMOTION>(from, to, KNIGHT), make<MOVE_EN_PASSANT>(from, to),
                                           make<MOVE_CASTLING>(from, to)};
                for (Move m : candidates) {
                    // Special moves are checked against the generated list
                    // anyway; keep to origins where they could occur.
                    const PieceType pt = type_of(pos.piece_on(from));
                    if ((type_of(m) == MOVE_PROMOTION || type_of(m) == MOVE_EN_PASSANT) && pt != PAWN)
                        continue;
                    if (type_of(m) == MOVE_CASTLING && pt != KING)
                        continue;
                    const bool generated = pseudo.count(m) == 1;
                    // In check, pseudo_legal also rejects king steps onto
                    // attacked squares, which the evasion generator leaves
                    // to legal().
                    const bool kingInCheck = pos.checkers() && from == pos.square<KING>(pos.side_to_move()) &&
                                             type_of(m) == MOVE_NORMAL;
                    const bool expected = generated && (!kingInCheck || legal.count(m));
                    ASSERT_EQ(pos.pseudo_legal(m), expected) << pos.fen() << " " << UCI::move(m, false);
                    if (generated) {
                        ASSERT_EQ(pos.legal(m), legal.count(m) == 1) << pos.fen() << " " << UCI::move(m, false);
                    }
                }
            }
    });
}

TEST(MoveGen, GivesCheckMatchesMakingTheMove) {
    for_random_positions(10, 60, [](Position& pos) {
        for (const auto& m : MoveList<GEN_LEGAL>(pos)) {
            const bool predicted = pos.gives_check(m);
            StateInfo st;
            pos.do_move(m, st, predicted);
            const Bitboard actual = pos.attackers_of(pos.square<KING>(pos.side_to_move())) & pos.pieces(~pos.side_to_move());
            ASSERT_EQ(predicted, actual != 0) << pos.fen() << " after " << UCI::move(m, pos.is_chess960());
            ASSERT_EQ(pos.checkers(), actual);
            pos.undo_move(m);
        }
    });
}

TEST(MoveGen, PromotionsSplitBetweenKinds) {
    Game g("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(texts<GEN_CAPTURES>(g.pos), (std::set<std::string>{"a7b8q", "a7a8q"}));
    const auto quiets = texts<GEN_QUIETS>(g.pos);
    for (const char* m : {"a7b8r", "a7b8b", "a7b8n", "a7a8r", "a7a8b", "a7a8n"})
        EXPECT_EQ(quiets.count(m), 1u) << m;
    for (const auto& m : texts<GEN_QUIET_CHECKS>(g.pos))
        EXPECT_EQ(m.size(), 4u) << m;

    // Order: the capture promotions, then the push; queen first.
    MoveList<GEN_NON_EVASIONS> all(g.pos);
    std::vector<std::string> order;
    for (const auto& m : all)
        order.push_back(UCI::move(m, false));
    const std::vector<std::string> expectedStart = {"a7b8q", "a7b8r", "a7b8b", "a7b8n", "a7a8q", "a7a8r", "a7a8b", "a7a8n"};
    EXPECT_TRUE(std::equal(expectedStart.begin(), expectedStart.end(), order.begin()));
}

TEST(MoveGen, Evasions) {
    // Double check (rook e8 and bishop b4): only king moves.
    Game dbl("4r1k1/8/8/8/1b6/8/8/4K3 w - - 0 1");
    ASSERT_TRUE(more_than_one(dbl.pos.checkers()));
    for (const auto& m : MoveList<GEN_EVASIONS>(dbl.pos))
        EXPECT_EQ(from_sq(m), SQ_E1);

    // The double step e2-e4 uncovers the bishop's check on h5: taking the
    // pawn en passant cannot answer that.
    Game ep("8/8/8/7k/5p2/8/4P3/3BK3 w - - 0 1");
    ASSERT_TRUE(ep.play({"e2e4"}));
    ASSERT_TRUE(ep.pos.checkers());
    EXPECT_EQ(ep.pos.ep_square(), SQ_E3);
    for (const auto& m : MoveList<GEN_EVASIONS>(ep.pos))
        EXPECT_NE(type_of(m.move), MOVE_EN_PASSANT);

    // But a checking pawn can be taken en passant.
    Game pawnCheck("8/2p5/8/3P4/1K6/8/8/7k b - - 0 1");
    ASSERT_TRUE(pawnCheck.play({"c7c5"}));
    ASSERT_TRUE(pawnCheck.pos.checkers());
    EXPECT_EQ(texts<GEN_LEGAL>(pawnCheck.pos).count("d5c6"), 1u);
}

TEST(MoveGen, EnPassantExposingKingOnRankIsIllegal) {
    Game g("8/2p5/8/KP5r/8/8/8/7k b - - 0 1");
    ASSERT_TRUE(g.play({"c7c5"}));
    ASSERT_EQ(g.pos.ep_square(), SQ_C6);
    const Move ep = make<MOVE_EN_PASSANT>(SQ_B5, SQ_C6);
    EXPECT_TRUE(g.pos.pseudo_legal(ep));
    EXPECT_FALSE(g.pos.legal(ep));
    EXPECT_FALSE(MoveList<GEN_LEGAL>(g.pos).contains(ep));
}

TEST(MoveGen, CastlingRightsAndChecks) {
    // Rook moves lose one right, king moves both.
    Game g("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    ASSERT_TRUE(g.play({"h1h2"}));
    EXPECT_EQ(g.pos.castling_rights(), CR_WHITE_QUEEN | CR_BLACK);
    ASSERT_TRUE(g.play({"e8d8"}));
    EXPECT_EQ(g.pos.castling_rights(), CR_WHITE_QUEEN);
    // A stored castling move whose right is gone is no longer pseudo-legal.
    EXPECT_FALSE(g.pos.pseudo_legal(make<MOVE_CASTLING>(SQ_E1, SQ_H1)));
    EXPECT_TRUE(g.pos.pseudo_legal(make<MOVE_CASTLING>(SQ_E1, SQ_A1)));

    // Castling king side checks the king on f8 along the f-file.
    Game c("5k2/8/8/8/8/8/8/4K2R w K - 0 1");
    const Move oo = make<MOVE_CASTLING>(SQ_E1, SQ_H1);
    EXPECT_TRUE(c.pos.gives_check(oo));
    EXPECT_EQ(UCI::move(oo, false), "e1g1");

    // The king may not pass through an attacked square.
    Game through("1k3r2/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    EXPECT_FALSE(through.pos.legal(oo));
    EXPECT_TRUE(through.pos.legal(make<MOVE_CASTLING>(SQ_E1, SQ_A1)));

    // Chess960: the castling rook shields the king from a rook on a1.
    Game shield("4k3/8/8/8/8/8/8/rR3K2 w B - 0 1", true);
    EXPECT_FALSE(shield.pos.legal(make<MOVE_CASTLING>(SQ_F1, SQ_B1)));
}

TEST(MoveGen, StaleOrForeignMovesAreNotPseudoLegal) {
    Game g(StartFEN);
    EXPECT_FALSE(g.pos.pseudo_legal(make_move(SQ_E3, SQ_E4)));   // empty origin
    EXPECT_FALSE(g.pos.pseudo_legal(make_move(SQ_E7, SQ_E5)));   // enemy piece
    EXPECT_FALSE(g.pos.pseudo_legal(make_move(SQ_E2, SQ_E5)));   // no such pawn move
    EXPECT_FALSE(g.pos.pseudo_legal(make_move(SQ_F1, SQ_C4)));   // blocked bishop
    EXPECT_FALSE(g.pos.pseudo_legal(NO_MOVE));
    EXPECT_FALSE(g.pos.pseudo_legal(NULL_MOVE));
    EXPECT_TRUE(g.pos.pseudo_legal(make_move(SQ_E2, SQ_E4)));
    EXPECT_TRUE(g.pos.pseudo_legal(make_move(SQ_G1, SQ_F3)));
}
