// End-to-end checks of the position commands ("position", "d", "flip") and
// of "go perft", driving the real engine.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "engine_process.h"
#include "eval/psqt.h"

using namespace Velloran;
using TestSupport::after_banner;
using TestSupport::run_engine;

namespace {

// Each test builds a script of newline-separated commands, hands it to run_engine and compares the
// text that comes back. Where the resulting position matters, fen_after adds a "d" and cuts the
// FEN out of the reply; refusals and perft counts are compared with the output after the banner.
// Commands that depend on one another, such as an option and the position it affects, sit together
// in one script. The display test also uses the board code inside the test process, so it alone
// runs on the BoardTables fixture.
const std::string StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The answer to a command that needs a position when there is none.
const std::string NoPosition = "info string No position: the last position command was rejected\n";

// The FEN that "d" reports after the given commands.
std::string fen_after(const std::string& commands) {
    // The newline before "d" ends the last command, so callers leave theirs off. With no commands
    // at all the script opens with a blank line.
    auto r = run_engine(commands + "\nd\n");
    // The leading newline ties the match to the start of a line.
    const std::string marker = "\nFen: ";
    std::size_t at = r.out.rfind(marker);
    // Without this check npos plus the marker's 6 characters would wrap round to 5, and unrelated
    // text would be returned as if it were a FEN.
    if (at == std::string::npos)
        return "(no board printed)";
    at += marker.size();
    // The second argument is a length, hence the subtraction. If no newline followed, the count
    // would be huge and substr would stop at the end of the text.
    return r.out.substr(at, r.out.find('\n', at) - at);
}

// Lines of output after the banner.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream ss(text);
    // getline keeps blank lines inside the text as empty entries, but a final newline adds no
    // extra one. Tests that index the result rely on this count.
    for (std::string l; std::getline(ss, l);)
        lines.push_back(l);
    return lines;
}

struct BoardTables : ::testing::Test {
    // gtest calls this once, before the first test of the suite, so the tables are filled in this
    // process before a Position is built here.
    static void SetUpTestSuite() {
        PSQT::init();
        Bitboards::init();
        Position::init();
    }
};

} // namespace

// Each row gives a script and the FEN that must stand after it. In "e2e4 e7e5 xx d2d4" the first
// two moves are played and xx ends the list, so White is to move at move 2 with the d-pawn still
// on d2. The castling rows come in pairs: e1g1 is the standard form, while with UCI_Chess960 the
// king moves to its rook's square, e1h1, and rights print as HAha. Each form is refused in the
// other mode.
TEST(PositionCommand, SetsUpPositionsAndPlaysMoves) {
    struct Case {
        // May hold several lines; the last has no newline, because fen_after supplies it.
        const char* commands;
        // Pointers taken from StartFEN stay valid because that string is constant and lives as
        // long as the program.
        const char* fen;
    } cases[] = {
        {"", StartFEN.c_str()},
        // The word after startpos is skipped whatever it is.
        {"position startpos e2e4", StartFEN.c_str()},
        {"position startpos moves e2e4 e7e5 xx d2d4",
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
        {"position startpos moves e2e4 e7e5 d2d5 d2d4",
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
        {"position startpos moves E2E4", StartFEN.c_str()},
        {"position fen 8/8/8/8/8/8/8/K6k w - - 0 1", "8/8/8/8/8/8/8/K6k w - - 0 1"},
        {"position fen   8/8/8/8/8/8/8/K6k   b   -   -   5   9  ", "8/8/8/8/8/8/8/K6k b - - 5 9"},
        {"position fen 8/8/8/8/8/8/8/K6k w", "8/8/8/8/8/8/8/K6k w - - 0 1"},
        {"position fen k7/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7e8Q", "k3Q3/8/8/8/8/8/8/4K3 b - - 0 1"},
        {"position fen k7/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7e8n", "k3N3/8/8/8/8/8/8/4K3 b - - 0 1"},
        {"position fen k7/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7e8", "k7/4P3/8/8/8/8/8/4K3 w - - 0 1"},
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8",
         "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2"},
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
        {"setoption name UCI_Chess960 value true\n"
         "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1 e8a8",
         "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2"},
        {"setoption name UCI_Chess960 value true\n"
         "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1",
         "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1"},
        // Nothing happens without a recognised first word.
        {"position startpos moves e2e4\nposition", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        {"position startpos moves e2e4\nposition xyz", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        {"position startpos moves e2e4\nposition Startpos", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        {"position fen 8/8/8/8/8/8/8/K6k w - - 0 1\nposition startpos", StartFEN.c_str()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fen_after(c.commands), c.fen) << c.commands;
}

TEST(PositionCommand, RejectsMalformedFenAndHoldsNoPosition) {
    struct Case {
        const char* fen;
        const char* problem;
    } cases[] = {
        {"8/8/8/8/8/8/8/K7 w - - 0 1", "no black king"},
        {"8/8/8/8/8/8/8/k7 w - - 0 1", "no white king"},
        {"8/8/8/8/8/8/8/K1K4k w - - 0 1", "more than one white king"},
        {"kk6/8/8/8/8/8/8/K7 w - - 0 1", "more than one black king"},
        {"k7/8/8/8/8/8/8/R6K w - - 0 1", "the side not to move is in check"},
        {"k7/8/8/8/8/8/8/KP6 w - - 0 1", "pawn on the first or last rank (b1)"},
        {"kp6/8/8/8/8/8/8/K7 w - - 0 1", "pawn on the first or last rank (b8)"},
        {"qqqqqqqk/8/8/8/8/Q7/QQQQQQQQ/QQQQQQQK w - - 0 1", "more than 16 white pieces"},
        // A stale castling right is dropped, but not the refusal of a FEN
        // that is wrong in another way.
        {"4k3/8/8/8/8/8/8/4K3 x K - 0 1", "side to move must be 'w' or 'b'"},
        {"4k3/8/8/8/8/8/8/4K3 w X - 0 1", "invalid castling letter 'X'"},
        {"", "empty FEN"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", "side to move must be 'w' or 'b'"},
        {"rnbqkbnr/pppppppp/7/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "piece placement must have eight ranks of eight squares"},
    };
    for (const Case& c : cases) {
        auto r = run_engine(std::string("position startpos moves e2e4\nposition fen ") + c.fen + "\nd\n");
        EXPECT_EQ(r.exitCode, 0) << c.fen;
        EXPECT_EQ(after_banner(r.out), std::string("info string Invalid FEN (") + c.problem
                                           + "), no position until a valid one\n" + NoPosition)
            << c.fen;
    }
}

// FENs as they are pasted, with castling rights their king or rook no
// longer has: each such right is dropped with one line naming it, and the
// position is played from with the rest of its FEN (a search answers with
// a move, never castling).
TEST(PositionCommand, StaleCastlingRightsAreDroppedAndTheRestIsUsed) {
    struct Case { const char* fen; const char* dropped; const char* used; };
    const Case cases[] = {
        // The king went for a walk.
        {"rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPPKPPP/RNBQ1BNR b KQkq - 1 2",
         "castling right 'K' but the white king is not on its first rank; "
         "castling right 'Q' but the white king is not on its first rank",
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPPKPPP/RNBQ1BNR b kq - 1 2"},
        // A bishop took the rook in its corner.
        {"rn1qkbnr/ppp1pppp/8/8/8/6P1/PPPPPP1P/RNBQKBNb w KQkq - 0 4",
         "castling right 'K' without its white rook on h1",
         "rn1qkbnr/ppp1pppp/8/8/8/6P1/PPPPPP1P/RNBQKBNb w Qkq - 0 4"},
        // Both sides castled; the flags stayed.
        {"r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/2KR1B1R b KQkq - 3 9",
         "castling right 'K' but the white king is not on e1; castling right 'Q' but the white king is not on e1; "
         "castling right 'k' but the black king is not on e8; castling right 'q' but the black king is not on e8",
         "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/2KR1B1R b - - 3 9"},
        // The rooks were traded on the a-file.
        {"1nbqkbnr/1ppppppp/8/8/8/8/1PPPPPPP/1NBQKBNR w KQkq - 0 5",
         "castling right 'Q' without its white rook on a1; castling right 'q' without its black rook on a8",
         "1nbqkbnr/1ppppppp/8/8/8/8/1PPPPPPP/1NBQKBNR w Kk - 0 5"},
        // The king stepped aside along its rank: castling from f1 is no
        // castling in standard chess.
        {"rnbq1rk1/ppp1bppp/4pn2/3p4/2PP4/5NP1/PP2PPBP/RNBQ1K1R w KQ - 2 6",
         "castling right 'K' but the white king is not on e1; castling right 'Q' but the white king is not on e1",
         "rnbq1rk1/ppp1bppp/4pn2/3p4/2PP4/5NP1/PP2PPBP/RNBQ1K1R w - - 2 6"},
        // Nothing stale: nothing said.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", nullptr, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
    };
    for (const Case& c : cases) {
        auto r = run_engine(std::string("setoption name Use NNUE value false\nposition fen ") + c.fen
                            + "\nd\ngo depth 3\nisready\n");
        EXPECT_EQ(r.exitCode, 0) << c.fen;
        std::vector<std::string> notes;
        std::string fen, bestmove;
        for (const std::string& l : lines_of(r.out)) {
            if (l.rfind("info string", 0) == 0 && l.find("evaluation") == std::string::npos)
                notes.push_back(l);
            if (l.rfind("Fen: ", 0) == 0)
                fen = l.substr(5);
            if (l.rfind("bestmove ", 0) == 0)
                bestmove = l;
        }
        const std::vector<std::string> expected =
            c.dropped ? std::vector<std::string>{std::string("info string FEN castling rights dropped (") + c.dropped
                                                 + "), the rest of the FEN is used"}
                      : std::vector<std::string>{};
        EXPECT_EQ(notes, expected) << c.fen;
        EXPECT_EQ(fen, c.used) << c.fen;
        EXPECT_EQ(bestmove.size() >= 13 && bestmove != "bestmove (none)", true) << c.fen << ": " << bestmove;
    }
}

// After a rejected FEN nothing answers for the position before it: a search
// answers as without legal moves, perft counts nothing, and the board, the
// evaluation and the mirror are refused, until a valid position arrives.
TEST(PositionCommand, NothingAnswersForThePositionBeforeARejectedOne) {
    // In the second line's FEN the queen on d2 attacks the king on f4 through e3 while White is to
    // move, which makes it invalid. The five commands after it each ask for something that needs a
    // position.
    auto r = run_engine("position startpos moves e2e4\n"
                        "position fen 8/8/8/8/5k2/8/3QK3/6q1 w - - 0 1\n"
                        "go depth 4\ngo perft 2\nd\neval\nflip\n"
                        "position startpos moves e2e4 e7e5 d2d4\n"
                        "go perft 1\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string out = after_banner(r.out);
    // The replies in script order: the rejection, the search, perft with its zero total, then one
    // refusal each for "d", "eval" and "flip".
    const std::string refused =
        "info string Invalid FEN (the side not to move is in check), no position until a valid one\n"
        + NoPosition + "bestmove (none)\n"
        + NoPosition + "\nNodes searched: 0\n\n"
        + NoPosition + NoPosition + NoPosition;
    // Only this front part is compared exactly. If the output is shorter, substr returns what
    // there is and the comparison fails with the whole output shown.
    EXPECT_EQ(out.substr(0, refused.size()), refused) << out;
    // The valid position brings everything back.
    EXPECT_NE(out.find("\nNodes searched: 30\n\n", refused.size()), std::string::npos) << out;
    // The search has to start past the refusals, since they contain these same words.
    EXPECT_EQ(out.find("info string No position", refused.size()), std::string::npos) << out;

    // A moves list after the rejected FEN is not played anywhere, and a
    // rejected FEN after an invalid move still leaves nothing.
    r = run_engine("position fen kk6/8/8/8/8/8/8/K7 w - - 0 1 moves a1a2\ngo depth 1\n");
    // The a1a2 in the list gets no line of its own, neither played nor reported as dropped.
    EXPECT_EQ(after_banner(r.out), "info string Invalid FEN (more than one black king), no position until a valid one\n"
                                   + NoPosition + "bestmove (none)\n");
}

// The move list ends at the first word that is no legal move, and the
// engine says which one and that the rest went with it.
TEST(PositionCommand, DroppedMovesAreNamed) {
    struct Case {
        const char* commands;
        // The number counts from 1 over the words after "moves": with "e2e4 e7e5 xx d2d4" it is 3
        // for xx, and d2d4 is not named.
        const char* reply;
    } cases[] = {
        {"position startpos moves e2e4 e7e5 xx d2d4", "Move 3 (xx) is not a legal move here"},
        {"position startpos moves e2e4 e7e5 d2d5 d2d4", "Move 3 (d2d5) is not a legal move here"},
        {"position startpos moves E2E4", "Move 1 (E2E4) is not a legal move here"},
        {"position fen k7/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7e8", "Move 1 (e7e8) is not a legal move here"},
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1", "Move 1 (e1h1) is not a legal move here"},
        {"position startpos moves e2e4 0000", "Move 2 (0000) is not a legal move here"},
    };
    for (const Case& c : cases) {
        auto r = run_engine(std::string(c.commands) + "\n");
        // Comparing the whole output also proves that a dropped tail gives a single line, however
        // many moves were in it.
        EXPECT_EQ(after_banner(r.out),
                  std::string("info string ") + c.reply + "; it and the moves after it are dropped\n")
            << c.commands;
    }
    // Lists of legal moves, and a "moves" with none after it, say nothing.
    for (const char* ok : {"position startpos moves e2e4 e7e5", "position startpos moves", "position startpos",
                           "position fen k7/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7e8Q"})
        EXPECT_EQ(after_banner(run_engine(std::string(ok) + "\n").out), "") << ok;
}

TEST(PositionCommand, FlipMirrorsAndTwiceRestores) {
    // The mirror swaps ranks and colours together: the white pawn on e4 becomes a black one on e5,
    // and Black to move becomes White to move.
    EXPECT_EQ(fen_after("position startpos moves e2e4\nflip"),
              "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // Castling rights change colour with the pieces, KQ to kq, while the counters 3 and 7 stay as
    // they were.
    EXPECT_EQ(fen_after("position fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 3 7\nflip"), "r3k2r/8/8/8/8/8/8/4K3 b kq - 3 7");
    // After f7f5 the white pawn on e5 can take en passant, so f6 appears in the FEN and must
    // survive both flips. After e2e4 above no pawn could take, and the field is a dash.
    EXPECT_EQ(fen_after("position startpos moves e2e4 d7d5 e4e5 f7f5\nflip\nflip"),
              "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
}

// The reply is checked twice. Comparing it with the Position printed in this process covers
// everything, the key included, but would miss a change made to both sides at once; the literal
// board catches that.
TEST_F(BoardTables, DisplayIsTheBoardTextAndANewline) {
    const std::string fen = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";
    auto r = run_engine("position fen " + fen + "\nd\n");

    StateInfo st;
    Position pos;
    pos.set(fen, false, &st, nullptr);
    std::ostringstream expected;
    expected << pos << "\n";
    EXPECT_EQ(after_banner(r.out), expected.str());

    // Stops at "Key: ", so the key's digits are left to the comparison above.
    const std::string board =
        "\n +---+---+---+---+---+---+---+---+\n"
        " | r |   | b | q | k | b |   | r | 8\n"
        " +---+---+---+---+---+---+---+---+\n"
        " | p | p | p | p |   | p | p | p | 7\n"
        " +---+---+---+---+---+---+---+---+\n"
        " |   |   | n |   |   | n |   |   | 6\n"
        " +---+---+---+---+---+---+---+---+\n"
        " |   |   |   |   | p |   |   | Q | 5\n"
        " +---+---+---+---+---+---+---+---+\n"
        " |   |   | B |   | P |   |   |   | 4\n"
        " +---+---+---+---+---+---+---+---+\n"
        " |   |   |   |   |   |   |   |   | 3\n"
        " +---+---+---+---+---+---+---+---+\n"
        " | P | P | P | P |   | P | P | P | 2\n"
        " +---+---+---+---+---+---+---+---+\n"
        " | R | N | B |   | K |   | N | R | 1\n"
        " +---+---+---+---+---+---+---+---+\n"
        "   a   b   c   d   e   f   g   h\n"
        "\nFen: " + fen + "\nKey: ";
    EXPECT_EQ(after_banner(r.out).substr(0, board.size()), board);

    // A checking piece is listed with a blank after its square.
    r = run_engine("position fen r1bqkb1r/pppp1Qpp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 0 4\nd\n");
    EXPECT_NE(r.out.find("\nCheckers: f7 \n"), std::string::npos) << r.out;
}

// The order of the root moves is part of the expectation: single pawn steps, double steps, then
// knights, 8 + 8 + 4 = 20.
TEST(GoCommand, PerftPrintsRootMovesAndTotal) {
    auto r = run_engine("go perft 1\n");
    EXPECT_EQ(after_banner(r.out),
              "a2a3: 1\nb2b3: 1\nc2c3: 1\nd2d3: 1\ne2e3: 1\nf2f3: 1\ng2g3: 1\nh2h3: 1\n"
              "a2a4: 1\nb2b4: 1\nc2c4: 1\nd2d4: 1\ne2e4: 1\nf2f4: 1\ng2g4: 1\nh2h4: 1\n"
              "b1a3: 1\nb1c3: 1\ng1f3: 1\ng1h3: 1\n"
              "\nNodes searched: 20\n\n");

    r = run_engine("go perft 3\n");
    auto lines = lines_of(after_banner(r.out));
    // 20 root moves, a blank line, the total and a closing blank line. A fatal check, because the
    // lines below index into the list.
    ASSERT_EQ(lines.size(), 23u);
    // 20 black replies times the 19 moves White has after each.
    EXPECT_EQ(lines[0], "a2a3: 380");
    EXPECT_EQ(lines[21], "Nodes searched: 8902");

    // Kiwipete, with castling and en passant at the root.
    r = run_engine("position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1\n"
                   "go perft 2\n");
    EXPECT_NE(r.out.find("\ne1g1: 43\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nNodes searched: 2039\n\n"), std::string::npos);

    r = run_engine("setoption name UCI_Chess960 value true\n"
                   "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1\n"
                   "go perft 2\n");
    // Only the text of the castling move differs from the standard run; its count and the total
    // must not.
    EXPECT_NE(r.out.find("\ne1h1: 43\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nNodes searched: 2039\n\n"), std::string::npos);
}

// Without a search running, stop, ponderhit and ucinewgame print nothing; a
// perft deeper than the search can go is refused at once.
// (An EvalFile that cannot be loaded, and export_net after it, are in
// tests/nnue/engine_network_test.cpp.)
TEST(GoCommand, IdleSearchCommandsAreSilentAndDeepPerftIsRefused) {
    auto r = run_engine("stop\nponderhit\nucinewgame\ngo perft 247\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(after_banner(r.out), "info string perft depth 247 is beyond the limit of 246\n");
}
