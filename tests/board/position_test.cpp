#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>

#include "board/perft.h"
#include "board_helpers.h"

using namespace Velloran;
using namespace BoardTest;

namespace {

// Keys recomputed from the board alone, to compare with the incremental ones.
struct Keys {
    Key key, pawnKey, materialKey;
};

Keys keys_from_scratch(const Position& pos) {
    StateInfo st;
    Position fresh;
    fresh.set(pos.fen(), pos.is_chess960(), &st, nullptr);
    return {st.key, st.pawnKey, st.materialKey};
}

} // namespace

TEST(Fen, RoundTrips) {
    const struct {
        const char* in;
        bool chess960;
        const char* out;
    } cases[] = {
        {StartFEN, false, StartFEN},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, nullptr},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false, nullptr},
        {"8/8/8/8/8/8/8/K6k b - - 99 120", false, nullptr},
        // Chess960 letters are written as rook files.
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true, nullptr},
        {"1r1k2r1/8/8/8/8/8/8/1R1K2R1 w GBgb - 0 1", true, nullptr},
        // Outer-rook letters in Chess960 mode become files...
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1"},
        // ... and file letters in standard mode become K and Q.
        {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", false, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
        // An en-passant square no pawn can use is dropped.
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", false,
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        // Missing counters give 0 and move 1; move number 0 counts as 1.
        {"4k3/8/8/8/8/8/8/4K3 w - -", false, "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
        {"4k3/8/8/8/8/8/8/4K3 b - - 3 0", false, "4k3/8/8/8/8/8/8/4K3 b - - 3 1"},
    };
    for (const auto& c : cases) {
        Game g(c.in, c.chess960);
        EXPECT_EQ(g.pos.fen(), c.out ? c.out : c.in);
    }

    Game noCounters("4k3/8/8/8/8/8/8/4K3 b - -");
    EXPECT_EQ(noCounters.pos.game_ply(), 1);
    EXPECT_EQ(noCounters.pos.rule50_count(), 0);
    Game late("4k3/8/8/8/8/8/8/4K3 b - - 7 30");
    EXPECT_EQ(late.pos.game_ply(), 59);
}

TEST(Fen, Chess960CastlingRights) {
    Game g("4k3/8/8/8/8/8/8/1R1K2R1 w GB - 0 1", true);
    EXPECT_TRUE(g.pos.can_castle(CR_WHITE_KING));
    EXPECT_TRUE(g.pos.can_castle(CR_WHITE_QUEEN));
    EXPECT_EQ(g.pos.castling_rook_square(CR_WHITE_KING), SQ_G1);
    EXPECT_EQ(g.pos.castling_rook_square(CR_WHITE_QUEEN), SQ_B1);
    EXPECT_EQ(g.pos.fen(), "4k3/8/8/8/8/8/8/1R1K2R1 w GB - 0 1");

    // King f1, rook g1: castling king side ends with king g1, rook f1.
    Game c("4k3/8/8/8/8/8/8/5KR1 w G - 0 1", true);
    ASSERT_TRUE(c.play({"f1g1"}));
    EXPECT_EQ(c.pos.piece_on(SQ_G1), W_KING);
    EXPECT_EQ(c.pos.piece_on(SQ_F1), W_ROOK);
    EXPECT_EQ(c.pos.fen(), "4k3/8/8/8/8/8/8/5RK1 b - - 1 1");
    c.pos.undo_move(make<MOVE_CASTLING>(SQ_F1, SQ_G1));
    EXPECT_EQ(c.pos.fen(), "4k3/8/8/8/8/8/8/5KR1 w G - 0 1");
}

TEST(Fen, ValidationRejectsUnplayableText) {
    const struct {
        const char* fen;
        const char* problem;  // a word the message must contain
    } bad[] = {
        {"", "empty"},
        {"rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", "no black king"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w kq - 0 1", "no white king"},
        {"k7/8/8/8/8/8/8/K6K w - - 0 1", "more than one white king"},
        {"k6k/8/8/8/8/8/8/K7 w - - 0 1", "more than one black king"},
        {"k6R/8/8/8/8/8/8/K7 w - - 0 1", "not to move is in check"},
        {"k7/8/8/8/8/8/2n5/K7 b - - 0 1", "not to move is in check"},
        {"k6P/8/8/8/8/8/8/K7 w - - 0 1", "first or last rank"},
        {"k7/8/8/8/8/8/8/K5p1 b - - 0 1", "first or last rank"},
        {"kqqqqqqq/qqqqqqqq/qqqqqqqq/8/8/8/8/K7 w - - 0 1", "more than 16 black pieces"},
        {"rnbqkbnr/pppppppp/nnnnnnnn/8/8/NNNNNNNN/PPPPPPPP/RNBQKBNR w - - 0 1", "more than 32 pieces"},
        {"4k3/8/8/8/NNNNNNNN/NNNNNNNN/N7/K7 w - - 0 1", "more than 16 white pieces"},
        {"4k3/8/8/8/8/8/8/4K3 w K - 0 1", "without its white rook"},
        {"4k3/8/8/8/8/8/8/R3K3 w K - 0 1", "without its white rook"},
        {"4k3/8/8/8/8/8/8/4K2R w Q - 0 1", "without its white rook"},
        {"4k3/8/8/8/8/8/8/4K2R w kK - 0 1", "without its black rook"},
        {"r3k3/8/8/8/8/8/8/4K3 w C - 0 1", "without its white rook"},
        {"4k3/8/8/8/8/8/4K3/7R w K - 0 1", "king is not on its first rank"},
        {"4k3/8/8/8/8/8/8/4K3 w X - 0 1", "invalid castling letter"},
        {"4k3/8/8/8/8/8/8/4K3 x - - 0 1", "side to move"},
        {"4k3/8/8/8/8/8/8/4K3", "missing side to move"},
        {"4k3/8/8/8/8/8/4K3 w - - 0 1", "eight ranks"},
        {"4k3/8/8/8/8/8/8/4K4 w - - 0 1", "eight ranks"},
        {"4k3/8/8/8/8/8/8/4K2 w - - 0 1", "eight ranks"},
        {"4k3/8/8/8/8/8/8/4K2x w - - 0 1", "invalid character"},
        {"4k3/8/8/8/8/8/8/4K3 w - e9 0 1", "en-passant"},
        {"4k3/8/8/8/8/8/8/4K3 w - e3 0 1", "en-passant"},
        {"4k3/8/8/8/8/8/8/4K3 w - - -3 1", "fifty-move"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 x", "move number"},
    };
    for (const auto& c : bad) {
        std::string why;
        EXPECT_FALSE(Position::is_valid_fen(c.fen, false, &why)) << c.fen;
        EXPECT_NE(why.find(c.problem), std::string::npos) << c.fen << " -> " << why;
    }

    const char* good[] = {
        StartFEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "4k3/8/8/8/8/8/8/4K3 w - -",
        "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
        // The side to move may be in check, and an unusable en-passant
        // square is accepted (and dropped).
        "k7/8/8/8/8/8/8/K6r w - - 0 1",
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    };
    for (const char* fen : good) {
        std::string why;
        EXPECT_TRUE(Position::is_valid_fen(fen, false, &why)) << fen << " -> " << why;
    }
}

// Only the rights without their king and rook in place go, each named
// with its reason; the text around the castling field stays as it was, and
// what is no castling right at all is left for the validation to refuse.
// Standard chess needs the king on e1/e8 and the rook in its corner,
// Chess960 only a rook on the side named.
TEST(Fen, StaleCastlingRightsAreDropped) {
    struct Case { const char* fen; bool chess960; const char* kept; const char* dropped; };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, nullptr, ""},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", false, "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
         "castling right 'K' without its white rook on h1; castling right 'Q' without its white rook on a1; "
         "castling right 'k' without its black rook on h8; castling right 'q' without its black rook on a8"},
        {"r3k3/8/8/8/8/8/4K3/R6R b KQq  -   7 30", false, "r3k3/8/8/8/8/8/4K3/R6R b q  -   7 30",
         "castling right 'K' but the white king is not on its first rank; "
         "castling right 'Q' but the white king is not on its first rank"},
        // A castled king: the king is on its rank, with a rook on the queen
        // side, but castling from g8 is no castling in standard chess.
        {"r4rk1/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "r4rk1/8/8/8/8/8/8/R3K2R w KQ - 0 1",
         "castling right 'k' but the black king is not on e8; castling right 'q' but the black king is not on e8"},
        {"r4rk1/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "r4rk1/8/8/8/8/8/8/R3K2R w KQq - 0 1",
         "castling right 'k' without its black rook on the first rank"},
        // File letters: standard chess takes the corners only.
        {"1r2k2r/8/8/8/8/8/8/R3K2R w HAhb - 0 1", false, "1r2k2r/8/8/8/8/8/8/R3K2R w HAh - 0 1",
         "castling right 'b': no castling from that file in standard chess"},
        {"1r2k2r/8/8/8/8/8/8/R3K2R w HAhb - 0 1", true, nullptr, ""},
        {"1r1k2r1/8/8/8/8/8/8/1R1K2R1 w GBgb - 0 1", true, nullptr, ""},
        {"1r1k2r1/8/8/8/8/8/8/1R1K2R1 w GBgc - 0 1", true, "1r1k2r1/8/8/8/8/8/8/1R1K2R1 w GBg - 0 1",
         "castling right 'c' without its black rook on the first rank"},
        // Not castling letters, or no board to check them on: unchanged.
        {"4k3/8/8/8/8/8/8/4K3 w KX - 0 1", false, "4k3/8/8/8/8/8/8/4K3 w X - 0 1",
         "castling right 'K' without its white rook on h1"},
        {"4k3/8/8/8/8/8/4K3 w K - 0 1", false, nullptr, ""},
        {"4k3/8/8/8/8/8/8/4K3 w", false, nullptr, ""},
        {"", false, nullptr, ""},
    };
    for (const Case& c : cases) {
        std::string dropped = "(not set)";
        EXPECT_EQ(Position::drop_stale_castling(c.fen, c.chess960, &dropped), c.kept ? c.kept : c.fen)
            << c.fen << (c.chess960 ? " (Chess960)" : "");
        EXPECT_EQ(dropped, c.dropped) << c.fen << (c.chess960 ? " (Chess960)" : "");
    }
}

TEST(Fen, SetNeverCrashesOnGarbage) {
    // Texts that once could run the square index or the rook scan off the
    // board. set() must stay in bounds; a text without proper kings gives
    // the start position.
    const char* texts[] = {
        "", " ", "/", "////////////////", "99999999999999999999999999 w", "kK", "K7/k7",
        "kKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkKkK",
        "k7/8/8/8/8/8/8/K7 w KQkqABCDEFGHabcdefgh e3 -5 99999999999999999999",
        "k7/8/8/8/8/8/8/K7 w ZZZ h",  "8/8/8/8/8/8/8/8 w - - 0 1", "k/K w", "K6k/8/8/8/8/8/8/8 b KQ a3",
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq", "1k6/8/8/8/8/8/8/1K6 w KQkq - 0 1",
        // Short ranks make '/' revisit squares that already hold a piece.
        "K/k/Q/q w", "Kk//R/r w",
    };
    for (const char* text : texts) {
        Game g(text);
        const std::string fen = g.pos.fen();
        EXPECT_EQ(popcount(g.pos.pieces(WHITE, KING)), 1) << text;
        EXPECT_EQ(popcount(g.pos.pieces(BLACK, KING)), 1) << text;
        EXPECT_EQ(g.pos.piece_count(make_piece(WHITE, ALL_PIECES)), popcount(g.pos.pieces(WHITE))) << text;
        EXPECT_EQ(g.pos.count<KING>(WHITE), 1) << text;
        // Whatever was set can be played from.
        MoveList<GEN_LEGAL> moves(g.pos);
        (void)moves.size();
        EXPECT_EQ(Game(fen).pos.fen(), fen) << text;
    }
    // Castling letters without rooks give no rights.
    EXPECT_EQ(Game("1k6/8/8/8/8/8/8/1K6 w KQkq - 0 1").pos.castling_rights(), 0);
    EXPECT_EQ(Game("k7/8/8/8/8/8/8/K7 w KQkqABCDEFGHabcdefgh - 0 1").pos.castling_rights(), 0);
}

// The rules decide what is the same position: the same pieces on the same
// squares, the same side to move, the same castling rights and the same en
// passant capture. Whatever moves led there, the keys agree; any of these
// differing, they differ.
TEST(Keys, SamePositionSameKeysWhateverTheMovesThatLedThere) {
    struct Transposition { const char* fen; std::initializer_list<const char*> a, b; };
    const Transposition same[] = {
        {StartFEN, {"g1f3", "g8f6", "b1c3"}, {"b1c3", "g8f6", "g1f3"}},
        {StartFEN, {"e2e4", "e7e6", "d2d4", "d7d5"}, {"d2d4", "d7d5", "e2e4", "e7e6"}},
        // Knights out and back: the start position again.
        {StartFEN, {"g1f3", "g8f6", "f3g1", "f6g8"}, {}},
        // The king steps and returns: same squares, but the rights are gone.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1e2", "e8e7", "e2e1", "e7e8"}, {}},
        // Double step without a pawn that could take: no en passant part.
        {StartFEN, {"e2e4"}, {}},
    };
    const char* const reached[] = {
        "rnbqkb1r/pppppppp/5n2/8/8/2N2N2/PPPPPPPP/R1BQKB1R b KQkq - 3 2",
        "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq - 0 3",
        StartFEN,
        "r3k2r/8/8/8/8/8/8/R3K2R w - - 4 3",
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
    };
    // Board, side to move, castling and en passant: the FEN without clocks.
    auto position_part = [](const std::string& fen) {
        size_t at = 0;
        for (int field = 0; field < 4; ++field)
            at = fen.find(' ', at) + 1;
        return fen.substr(0, at - 1);
    };
    for (size_t i = 0; i < std::size(same); ++i) {
        const Transposition& t = same[i];
        Game a(t.fen), b(t.fen);
        const Game fen(reached[i]);
        ASSERT_TRUE(a.play(t.a));
        ASSERT_TRUE(b.play(t.b));
        ASSERT_EQ(position_part(a.pos.fen()), position_part(fen.pos.fen())) << "case " << i;
        const Game* others[] = {&fen, t.b.size() ? &b : &fen};
        for (const Game* g : others) {
            EXPECT_EQ(a.pos.state()->key, g->pos.state()->key) << reached[i];
            EXPECT_EQ(a.pos.pawn_key(), g->pos.pawn_key()) << reached[i];
            EXPECT_EQ(a.pos.material_key(), g->pos.material_key()) << reached[i];
        }
    }

    // One detail apart, other keys.
    const char* const base = "r3k2r/pppp1ppp/8/3Pp3/8/8/PPP2PPP/R3K2R w KQkq e6 0 2";
    const char* const others[] = {
        "r3k2r/pppp1ppp/8/3Pp3/8/8/PPP2PPP/R3K2R w KQkq - 0 2",  // no en passant capture
        "r3k2r/pppp1ppp/8/3Pp3/8/8/PPP2PPP/R3K2R w Kkq e6 0 2",  // one right less
        "r3k2r/pppp1ppp/8/3Pp3/8/8/PPP2PPP/R3K2R b KQkq - 0 2",  // the other side to move
        "r3k2r/pppp1ppp/8/3Pp3/8/8/PPP2PPP/R2K3R w kq e6 0 2",   // a king elsewhere
        "r3k2r/pppp1ppp/8/3P4/4p3/8/PPP2PPP/R3K2R w KQkq - 0 2", // a pawn elsewhere
    };
    const Game b(base);
    for (const char* o : others)
        EXPECT_NE(Game(o).pos.state()->key, b.pos.state()->key) << o;
    EXPECT_NE(Game(others[4]).pos.pawn_key(), b.pos.pawn_key());
    EXPECT_EQ(Game(others[4]).pos.material_key(), b.pos.material_key());
    // A pawn less: another material key.
    EXPECT_NE(Game("r3k2r/pppp1ppp/8/3Pp3/8/8/PPP2PP1/R3K2R w KQkq e6 0 2").pos.material_key(),
              b.pos.material_key());

    // The en passant square after a double step that can be taken, played
    // or set from the FEN alike.
    Game g(StartFEN);
    ASSERT_TRUE(g.play({"e2e4", "g8f6", "e4e5", "d7d5"}));
    EXPECT_EQ(g.pos.ep_square(), SQ_D6);
    EXPECT_EQ(g.pos.fen(), "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3");
    EXPECT_EQ(g.pos.state()->key, Game(g.pos.fen()).pos.state()->key);
}

// Pin: the search key mixes in the fifty-move clock in bands of 8 plies
// from 14 on, so that table entries from long shuffles are told apart; the
// band formula and the mixing constant are definitions, no rule fixes them.
TEST(Keys, PinFiftyMoveBanding) {
    for (int clock = 0; clock < 60; ++clock) {
        Game g("4k3/8/8/8/8/8/8/4K3 w - - " + std::to_string(clock) + " 80");
        const Key raw = g.pos.state()->key;
        const Key expected = clock < 14 ? raw : raw ^ make_key((clock - 14) / 8);
        EXPECT_EQ(g.pos.key(), expected) << clock;
    }
    EXPECT_EQ(make_key(0), 1442695040888963407ULL);
}

TEST(Keys, IncrementalKeysMatchRecomputedOnRandomGames) {
    std::mt19937 rng(20261222);
    const char* starts[] = {StartFEN, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                            "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9"};
    for (const char* start : starts) {
        const bool chess960 = std::string(start).find('H') != std::string::npos;
        for (int game = 0; game < 20; ++game) {
            Game g(start, chess960);
            std::vector<std::string> fens{g.pos.fen()};
            std::vector<Move> played;
            for (int ply = 0; ply < 80; ++ply) {
                MoveList<GEN_LEGAL> moves(g.pos);
                if (!moves.size())
                    break;
                const Move m = *(moves.begin() + rng() % moves.size());
                g.states.emplace_back();
                g.pos.do_move(m, g.states.back());
                played.push_back(m);
                fens.push_back(g.pos.fen());

                const Keys k = keys_from_scratch(g.pos);
                ASSERT_EQ(g.pos.state()->key, k.key) << fens[fens.size() - 2] << " " << UCI::move(m, chess960);
                ASSERT_EQ(g.pos.pawn_key(), k.pawnKey);
                ASSERT_EQ(g.pos.material_key(), k.materialKey);

                StateInfo st;
                Position fresh;
                fresh.set(g.pos.fen(), chess960, &st, nullptr);
                ASSERT_EQ(g.pos.psq_sum(), fresh.psq_sum());
                ASSERT_EQ(g.pos.non_pawn_material(WHITE), fresh.non_pawn_material(WHITE));
                ASSERT_EQ(g.pos.non_pawn_material(BLACK), fresh.non_pawn_material(BLACK));
                ASSERT_EQ(g.pos.checkers(), fresh.checkers());
                ASSERT_EQ(g.pos.blockers_for_king(WHITE), fresh.blockers_for_king(WHITE));
                ASSERT_EQ(g.pos.pinners(BLACK), fresh.pinners(BLACK));
            }
            // Undoing every move restores every earlier position.
            while (!played.empty()) {
                g.pos.undo_move(played.back());
                played.pop_back();
                fens.pop_back();
                ASSERT_EQ(g.pos.fen(), fens.back());
            }
        }
    }
}

TEST(Keys, MaterialKeyOfEndgameCode) {
    const struct {
        const char* code;
        const char* fen;
    } cases[] = {
        {"KBNK", "4k3/8/8/8/8/8/8/2BNK3 w - - 0 1"},
        {"KRvKP", "4k3/4p3/8/8/8/8/8/4KR2 w - - 0 1"},
        {"KQRvKQ", "1q2k3/8/8/8/8/8/8/2RQK3 w - - 0 1"},
    };
    for (const auto& c : cases) {
        for (Color strong : {WHITE, BLACK}) {
            StateInfo st;
            Position pos;
            pos.set(c.code, strong, &st);
            Game reference(c.fen);
            if (strong == BLACK)
                reference.pos.flip();
            EXPECT_EQ(pos.material_key(), reference.pos.material_key()) << c.code;
        }
    }
}

TEST(Flip, TwiceIsIdentityAndMirrorsKeys) {
    const char* fens[] = {StartFEN, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 13 40"};
    for (const char* fen : fens) {
        Game g(fen);
        g.pos.flip();
        EXPECT_NE(g.pos.fen(), fen);
        EXPECT_EQ(mg_value(g.pos.psq_sum()), -mg_value(Game(fen).pos.psq_sum()));
        g.pos.flip();
        EXPECT_EQ(g.pos.fen(), fen);
    }
    Game g("rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3");
    g.pos.flip();
    EXPECT_EQ(g.pos.fen(), "rnbqkbnr/pppp1ppp/8/8/3Pp3/5N2/PPP1PPPP/RNBQKB1R b KQkq d3 0 3");
    EXPECT_EQ(g.pos.ep_square(), SQ_D3);

    // Chess960 rights follow their rooks to the other colour.
    Game c("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFh - 2 9", true);
    c.pos.flip();
    EXPECT_EQ(c.pos.fen(), "bq1bnrkr/npp1p1pp/p2p4/5p2/2P5/3PPN2/PP3PPP/BQNB1RKR b Hhf - 2 9");
    c.pos.flip();
    EXPECT_EQ(c.pos.fen(), "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFh - 2 9");
}

TEST(Display, BoardFenKeyAndCheckers) {
    Game g("rnbqkbnr/pppp1ppp/5N2/4p3/8/8/PPPPPPPP/R1BQKBNR b KQkq - 0 1");
    std::ostringstream os;
    os << g.pos;
    const std::string text = os.str();
    const std::string rule = " +---+---+---+---+---+---+---+---+\n";
    EXPECT_EQ(text.substr(0, 1 + rule.size()), "\n" + rule);
    EXPECT_NE(text.find(" | r | n | b | q | k | b | n | r | 8\n"), std::string::npos);
    EXPECT_NE(text.find(" |   |   |   |   |   | N |   |   | 6\n"), std::string::npos);
    EXPECT_NE(text.find("   a   b   c   d   e   f   g   h\n\nFen: " + g.pos.fen() + "\nKey: "), std::string::npos);
    std::ostringstream key;
    key << std::hex << std::uppercase;
    key.width(16);
    key.fill('0');
    key << g.pos.key();
    EXPECT_NE(text.find("\nKey: " + key.str() + "\nCheckers: f6 "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 14), "\nCheckers: f6 ");
}

TEST(Fen, RandomTextIsSafe) {
    // Random mixtures of FEN characters: set() stays in bounds (the
    // sanitizer build checks that), and every text that passes validation
    // gives a position that writes back and plays.
    const std::string alphabet = "pnbrqkPNBRQK12345678/ -wbKQkqABCDEFGHabcdefgh0369x";
    std::mt19937 rng(99);
    int valid = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        const size_t len = rng() % 90;
        for (size_t i = 0; i < len; ++i)
            text += alphabet[rng() % alphabet.size()];
        // Half of the texts are built from plausible and broken fields, to
        // reach the later parsing steps.
        if (n % 2) {
            const char* placements[] = {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R", "4k3/8/8/3pP3/8/8/8/4K3",
                                        "rk5r/8/8/8/8/8/8/RK5R", "8/8/8/8/8/8/8/8", "k7/8/8/8/8/8/8/K6R"};
            const char* sides[] = {"w", "b", "x", ""};
            const char* castlings[] = {"-", "KQkq", "K", "q", "HAha", "BHbh", "Kk", "QQ", "zz", ""};
            const char* eps[] = {"-", "d6", "d3", "e6", "a9", "h", ""};
            const char* counters[] = {"0 1", "", "12", "99 0", "-1 5", "7 x", "100000000000 3"};
            text = std::string(placements[rng() % 5]) + " " + sides[rng() % 4] + " " + castlings[rng() % 10] + " " +
                   eps[rng() % 7] + " " + counters[rng() % 7] + text.substr(0, rng() % 3);
        }

        const bool chess960 = n % 3 == 0;
        Game g(text, chess960);
        const std::string fen = g.pos.fen();
        (void)MoveList<GEN_LEGAL>(g.pos).size();
        if (Position::is_valid_fen(text, chess960, nullptr)) {
            ++valid;
            Game again(fen, chess960);
            EXPECT_EQ(again.pos.fen(), fen) << text;
            EXPECT_EQ(perft_count(g.pos, 2), perft_count(again.pos, 2)) << text;
        }
    }
    EXPECT_GT(valid, 20);  // the valid branch is exercised
}
