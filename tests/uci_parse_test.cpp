// In-process checks of the command parsers: move text and go limits.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "uci.h"

using namespace Velloran;

namespace {

// The fields a go command fills, as the search's limits record has them.
struct Limits {
    // Empty means no restriction on the root moves: a command whose searchmoves are all illegal
    // ends up here too, just like one that names none.
    std::vector<Move> searchmoves;
    // Clocks and increments are indexed by colour. They start at 0, so a field still at 0 after a
    // call was either never reached by the parser or read as 0; the tests tell the two apart by
    // the text in dropped.
    int64_t time[COLOR_NB] = {}, inc[COLOR_NB] = {}, movetime = 0, startTime = 0;
    // These are plain ints, so 2147483647 is the largest value they can take, and the perft
    // 2147483648 case has to be refused rather than wrapped.
    int movestogo = 0, depth = 0, mate = 0, perft = 0, infinite = 0;
    int64_t nodes = 0;
    // A wtime or btime with a readable number sets timeGiven, even at 0. firstIterationOnly is set
    // by a depth, nodes, movetime, mate or perft of 0 or below. A winc or movestogo of 0 does not
    // set it.
    bool timeGiven = false, firstIterationOnly = false;
};

// Fills the static tables once for the suite, while each test gets its own st and pos. The tests
// call set() before go() or to_move(), because move text is matched against the legal moves of
// pos.
struct Parsers : ::testing::Test {
    static void SetUpTestSuite() {
        PSQT::init();
        Bitboards::init();
        Position::init();
    }

    // st is passed by address, so it is a member and lives as long as pos. A second call in the
    // same test reuses both.
    void set(const std::string& fen, bool chess960 = false) { pos.set(fen, chess960, &st, nullptr); }

    // For tests that don't look at the report. The type of the second argument picks the overload:
    // a bool* comes here, a std::string* goes to the one below.
    Limits go(const std::string& words, bool* ponder = nullptr) {
        std::string dropped;
        return go(words, &dropped, ponder);
    }

    // The limits read, and in *dropped what the parser reports as dropped.
    Limits go(const std::string& words, std::string* dropped, bool* ponder = nullptr) {
        // Fresh limits and a fresh ponder flag for each call, so nothing carries over from one
        // table row to the next.
        Limits l;
        bool p = false;
        std::istringstream is(words);
        *dropped = UCI::parse_go(pos, is, l, p);
        if (ponder)
            *ponder = p;
        return l;
    }

    StateInfo st;
    Position pos;
};

} // namespace

TEST_F(Parsers, MoveTextMatchesLegalMovesOnly) {
    set("k7/4P3/8/8/8/8/8/R3K2R w KQ - 0 1");
    // Castling moves are stored as king to rook square, so e1g1 is expected as E1 to H1 and e1c1
    // as E1 to A1. A pawn reaching the last rank needs its piece letter: plain e7e8 gives NO_MOVE.
    struct Case {
        const char* text;
        Move move;
        const char* after; // the caller's text after the call
    } cases[] = {
        {"e7e8q", make<MOVE_PROMOTION>(SQ_E7, SQ_E8, QUEEN), "e7e8q"},
        {"e7e8Q", make<MOVE_PROMOTION>(SQ_E7, SQ_E8, QUEEN), "e7e8q"},
        {"e7e8N", make<MOVE_PROMOTION>(SQ_E7, SQ_E8, KNIGHT), "e7e8n"},
        {"e7e8", NO_MOVE, "e7e8"},
        {"e7e8k", NO_MOVE, "e7e8k"},
        {"e7e8x", NO_MOVE, "e7e8x"},
        {"E1E2", NO_MOVE, "E1E2"},
        {"e1e2", make_move(SQ_E1, SQ_E2), "e1e2"},
        {"e1g1", make<MOVE_CASTLING>(SQ_E1, SQ_H1), "e1g1"},
        {"e1c1", make<MOVE_CASTLING>(SQ_E1, SQ_A1), "e1c1"},
        {"e1h1", NO_MOVE, "e1h1"},
        {"a1a7", make_move(SQ_A1, SQ_A7), "a1a7"},
        {"e1e3", NO_MOVE, "e1e3"},
        {"", NO_MOVE, ""},
        {"0000", NO_MOVE, "0000"},
        {"(none)", NO_MOVE, "(none)"},
        {"e2e4e2e4", NO_MOVE, "e2e4e2e4"},
    };
    for (const Case& c : cases) {
        // to_move takes the string by reference and may rewrite it, hence the copy. An upper-case
        // promotion letter comes back in lower case (e7e8Q becomes e7e8q), but E1E2 is neither
        // accepted nor changed.
        std::string text = c.text;
        EXPECT_EQ(UCI::to_move(pos, text), c.move) << c.text;
        EXPECT_EQ(text, c.after);
    }

    set("k7/4P3/8/8/8/8/8/R3K2R w KQ - 0 1", true);
    // In Chess960 mode castling is written as the king taking its own rook, so the accepted texts
    // swap: e1h1 now gives the very move that e1g1 gave above, and e1g1 is refused.
    std::string text = "e1h1";
    EXPECT_EQ(UCI::to_move(pos, text), make<MOVE_CASTLING>(SQ_E1, SQ_H1));
    text = "e1g1";
    EXPECT_EQ(UCI::to_move(pos, text), NO_MOVE);
    text = "e1a1";
    EXPECT_EQ(UCI::to_move(pos, text), make<MOVE_CASTLING>(SQ_E1, SQ_A1));
}

TEST_F(Parsers, GoReadsEveryLimit) {
    set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    bool ponder = false;
    // Each limit has a different value, so a number stored in the wrong field or under the wrong
    // colour fails a check. The node count does not fit in 32 bits.
    Limits l = go("wtime 300000 btime 299000 winc 2000 binc 1000 movestogo 40 depth 12 nodes 123456789012 "
                  "movetime 5000 mate 3 perft 4 infinite ponder",
                  &ponder);
    EXPECT_EQ(l.time[WHITE], 300000);
    EXPECT_EQ(l.time[BLACK], 299000);
    EXPECT_EQ(l.inc[WHITE], 2000);
    EXPECT_EQ(l.inc[BLACK], 1000);
    EXPECT_EQ(l.movestogo, 40);
    EXPECT_EQ(l.depth, 12);
    EXPECT_EQ(l.nodes, 123456789012);
    EXPECT_EQ(l.movetime, 5000);
    EXPECT_EQ(l.mate, 3);
    EXPECT_EQ(l.perft, 4);
    EXPECT_EQ(l.infinite, 1);
    EXPECT_TRUE(ponder);
    // No word of the command supplies this; the parser sets it itself. Its value differs from run
    // to run, so only its sign is checked.
    EXPECT_GT(l.startTime, 0);
    EXPECT_TRUE(l.searchmoves.empty());
}

TEST_F(Parsers, GoStopsAtTheFirstValueThatIsNoNumber) {
    set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // Ends the message whenever a bad number stops the parsing. A value below 0 does not stop it
    // and so does not bring this text.
    const std::string rest = ", the rest of the line is ignored";
    std::string dropped;

    Limits l = go("wtime abc btime 1000", &dropped);
    EXPECT_EQ(l.time[WHITE], 0);
    // btime 1000 is well formed but comes after the bad word, so it is not read.
    EXPECT_EQ(l.time[BLACK], 0);
    EXPECT_EQ(dropped, "wtime abc is not a number" + rest);

    // The first depth stays at 5 because the second one lies behind the bad node count, which has
    // twenty digits while the largest int64_t has nineteen.
    l = go("depth 5 nodes 99999999999999999999 depth 7", &dropped);
    EXPECT_EQ(l.depth, 5);
    EXPECT_EQ(l.nodes, 0); // too large: not read, parsing ends
    EXPECT_EQ(dropped, "nodes 99999999999999999999 is not a number" + rest);

    l = go("perft 2147483648 depth 3", &dropped); // one more than an int holds
    EXPECT_EQ(l.perft, 0);
    EXPECT_EQ(l.depth, 0);
    EXPECT_EQ(dropped, "perft 2147483648 is not a number" + rest);

    // With the line at its end there is no word to quote, so the message differs from the one for
    // a bad word.
    l = go("depth", &dropped);
    EXPECT_EQ(l.depth, 0);
    EXPECT_EQ(dropped, "depth has no number" + rest);

    // A number is a whole word: text glued to it spoils it.
    l = go("foo depth 4 bar 9 movetime -20 winc 5x binc 7", &dropped);
    // Unknown words such as foo, bar and the 9 are skipped without a note. The -20 is noted, read
    // as 0 and parsing goes on; 5x then ends it, which leaves binc 7 unread.
    EXPECT_EQ(l.depth, 4);
    EXPECT_EQ(l.movetime, 0);
    EXPECT_EQ(l.inc[WHITE], 0);
    EXPECT_EQ(l.inc[BLACK], 0);
    EXPECT_EQ(dropped, "movetime -20 is below 0, read as 0; winc 5x is not a number" + rest);

    // In dropped, nullptr means the message is not compared in this row, while an empty string
    // demands that nothing was reported.
    struct Case { const char* words; int depth; const char* dropped; } cases[] = {
        {"depth +5", 5, ""},
        {"depth -3", 0, nullptr},
        {"depth 0x10", 0, "depth 0x10 is not a number"},
        {"depth +-5", 0, "depth +-5 is not a number"},
        {"depth 5.0", 0, "depth 5.0 is not a number"},
        {"depth + 5", 0, "depth + is not a number"},
        {"depth infinite", 0, "depth infinite is not a number"},
    };
    for (const Case& c : cases) {
        l = go(c.words, &dropped);
        EXPECT_EQ(l.depth, c.depth) << c.words;
        if (c.dropped) {
            EXPECT_EQ(dropped, *c.dropped ? c.dropped + rest : "") << c.words;
        }
    }

    // Starts as true so that the false checked below must have been written by the call.
    bool ponder = true;
    l = go("", &dropped, &ponder);
    EXPECT_FALSE(ponder);
    EXPECT_EQ(dropped, "");
    EXPECT_EQ(l.depth + l.perft + l.infinite + l.mate + l.movestogo, 0);
}

// A limit of 0 asks for the first completed iteration; a value below 0 is
// named, in one note for the whole command, and read as 0; a clock is a
// clock whatever its value. Limits that are not given leave both marks off.
TEST_F(Parsers, GoLimitsOfZeroAndBelow) {
    set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // said is the whole report: values below 0 share one note, and a bad number adds its own after
    // a semicolon.
    struct Case {
        const char* words;
        bool firstIterationOnly, timeGiven;
        const char* said;
    } cases[] = {
        {"depth 0", true, false, ""},
        {"nodes 0", true, false, ""},
        {"movetime 0", true, false, ""},
        {"mate 0", true, false, ""},
        {"perft 0", true, false, ""},
        {"wtime 0 btime 0 winc 1000 binc 1000", false, true, ""},
        {"wtime 0 btime 0 movestogo 10", false, true, ""},
        {"btime 0", false, true, ""},
        {"depth 3 nodes 500 movetime 100 mate 2 wtime 10 winc 0 movestogo 0", false, true, ""},
        {"infinite", false, false, ""},
        {"", false, false, ""},
        {"depth -3", true, false, "depth -3 is below 0, read as 0"},
        {"nodes -5", true, false, "nodes -5 is below 0, read as 0"},
        {"movetime -100", true, false, "movetime -100 is below 0, read as 0"},
        {"mate -1", true, false, "mate -1 is below 0, read as 0"},
        {"wtime -1000 btime -1000", false, true, "wtime -1000, btime -1000 are below 0, read as 0"},
        {"wtime 5000 btime 5000 winc -10 binc 20 movestogo -2", false, true,
         "winc -10, movestogo -2 are below 0, read as 0"},
        // The value is read before the rest of the line is given up.
        {"depth -3 nodes x", true, false,
         "depth -3 is below 0, read as 0; nodes x is not a number, the rest of the line is ignored"},
        // A clock that is no number is no clock.
        {"wtime abc", false, false, "wtime abc is not a number, the rest of the line is ignored"},
    };
    for (const Case& c : cases) {
        std::string said;
        const Limits l = go(c.words, &said);
        EXPECT_EQ(l.firstIterationOnly, c.firstIterationOnly) << c.words;
        EXPECT_EQ(l.timeGiven, c.timeGiven) << c.words;
        EXPECT_EQ(said, c.said) << c.words;
        // Whatever the command said, no negative value may reach the search. The casts give the
        // braced list the single element type it needs.
        for (int64_t v : {l.time[WHITE], l.time[BLACK], l.inc[WHITE], l.inc[BLACK], l.movetime, l.nodes,
                          int64_t(l.depth), int64_t(l.mate), int64_t(l.movestogo), int64_t(l.perft)})
            EXPECT_GE(v, 0) << c.words;
    }
}

TEST_F(Parsers, SearchmovesTakesTheRestOfTheLineAndKeepsTheLegalMoves) {
    set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // Both moves are legal in the start position set above, so they can be expected in the list in
    // the order they were typed.
    const Move e2e4 = make_move(SQ_E2, SQ_E4), d2d4 = make_move(SQ_D2, SQ_D4);
    struct Case {
        const char* words;
        std::vector<Move> moves;
        const char* dropped;
    } cases[] = {
        {"depth 3 searchmoves e2e4 d2d4", {e2e4, d2d4}, ""},
        // Limits after the moves are words that are no moves.
        {"depth 3 searchmoves e2e4 d2d4 depth 5", {e2e4, d2d4}, "searchmoves depth 5: not legal moves here, left out"},
        {"depth 3 searchmoves e2e5 e2e4", {e2e4}, "searchmoves e2e5: not a legal move here, left out"},
        // None legal: the list stays empty, so every move is searched.
        {"depth 3 searchmoves e2e5", {}, "searchmoves e2e5: not a legal move here, all moves are searched"},
        {"depth 3 searchmoves e7e5 0000 xyz", {}, "searchmoves e7e5 0000 xyz: not legal moves here, all moves are searched"},
        {"depth 3 searchmoves", {}, ""},
    };
    for (const Case& c : cases) {
        std::string dropped;
        Limits l = go(c.words, &dropped);
        // Stays 3 even in the row with depth 5 after the moves, since there both words are taken
        // as move text and reported.
        EXPECT_EQ(l.depth, 3) << c.words;
        // An illegal word is left out without ending the list: with e2e5 e2e4, the second move is
        // still kept.
        EXPECT_EQ(l.searchmoves, c.moves) << c.words;
        EXPECT_EQ(dropped, c.dropped) << c.words;
    }
}
