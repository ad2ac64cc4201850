/*
 * Runs the staged move picker over nine positions and compares what it returns with sets built
 * straight from the move generators and the exchange test. A shared helper empties a picker while
 * checking every move it gives, and the tests then look at the result as a set, a sorted list or
 * an order. The picker may return moves that leave the king in check, so comparisons with the
 * legal moves filter its output first. Each picker reads the fixture's one position, so it has to
 * be finished with before the next position is set. The insertion sort is tested by itself at the
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "search/movepick.h"

namespace Velloran {
namespace {

// Positions with castling, promotions, en passant, pins and checks.
const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "4k3/8/8/8/8/8/4q3/R3K2R w KQ - 0 1",              // in check
    "r1bqkbnr/pppp1Qpp/2n5/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 0 4", // mated
    "4k3/1P6/8/8/8/8/6p1/4K2R b K - 0 1",
};

// Random history contents so that the orderings are exercised.
struct Histories {
    // The seed is fixed, so every fixture gets the same tables and a failure can be repeated.
    Histories() : quiet(new QuietHistory), capture(new CaptureHistory) {
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int> d(-8000, 8000);
        for (auto& row : quiet->table) for (auto& e : row) e = d(rng);
        for (auto& a : capture->table) for (auto& b : a) for (auto& e : b) e = d(rng);
        for (auto& f : followups) {
            f.reset(new PieceSquareHistory);
            for (auto& row : f->table) for (auto& e : row) e = d(rng);
        }
        // Slots 2 and 4 are null although tables exist for them: the picker may read only slots 0,
        // 1, 3 and 5. The pointers are borrowed from followups and live as long as this object.
        for (int i = 0; i < 6; ++i)
            ptrs[i] = i == 2 || i == 4 ? nullptr : followups[i].get();
    }
    std::unique_ptr<QuietHistory> quiet;
    std::unique_ptr<CaptureHistory> capture;
    std::unique_ptr<PieceSquareHistory> followups[6];
    const PieceSquareHistory* ptrs[6];
};

std::vector<Move> legal_moves(const Position& pos) {
    std::vector<Move> r;
    for (const ExtMove& m : MoveList<GEN_LEGAL>(pos))
        r.push_back(m.move);
    return r;
}

// The set lets callers look a move up and compare without regard to order. It also hides a move
// generated twice, so duplicates have to be caught elsewhere, as drain does for the picker.
template<GenType T>
std::set<Move> generated(const Position& pos) {
    ExtMove list[MaxMoves];
    std::set<Move> r;
    for (ExtMove* m = list, *end = generate<T>(pos, list); m < end; ++m)
        r.insert(m->move);
    return r;
}

// Everything the picker returns, checking that each move is one the
// generator could produce and that nothing comes twice.
std::vector<Move> drain(const Position& pos, MovePicker& mp, int skipAfter = -1) {
    const std::set<Move> all = pos.checkers() ? generated<GEN_EVASIONS>(pos) : generated<GEN_NON_EVASIONS>(pos);
    std::vector<Move> r;
    // The skip flag is worked out anew for each call: with skipAfter 3 the first three calls pass
    // false and all later ones true. The default of -1 never skips.
    for (Move m; (m = mp.next_move(skipAfter >= 0 && int(r.size()) >= skipAfter)) != NO_MOVE;) {
        EXPECT_TRUE(all.count(m)) << pos.fen() << " move " << int(m);
        EXPECT_EQ(std::count(r.begin(), r.end(), m), 0) << pos.fen() << " move " << int(m) << " twice";
        r.push_back(m);
        // A failed EXPECT does not end the loop, so a picker that kept repeating moves would run
        // forever without this stop.
        if (r.size() > 300)
            break;
    }
    return r;
}

std::vector<Move> legal_only(const Position& pos, const std::vector<Move>& moves) {
    std::vector<Move> r;
    for (Move m : moves)
        if (pos.legal(m))
            r.push_back(m);
    return r;
}

// The framework builds a new fixture for each test, but within a test the position and its state
// are overwritten by every call of set.
class MovePickerTest : public ::testing::Test {
protected:
    void set(const char* fen) { pos.set(fen, false, &st, nullptr); }
    Position pos;
    StateInfo st;
    Histories h;
};

// Table moves and refutations worth trying: legal ones, a capture, a move
// of the wrong side and garbage.
std::vector<Move> candidates(const Position& pos) {
    // The three fixed entries are there even when the side to move is mated, so callers can rely
    // on at least three. From the 20 legal moves of the start position the loop takes numbers 0, 7
    // and 14, and the last, 19, is added after it, which makes seven. The last move can come in
    // twice, as with 15 legal moves, and that is harmless here.
    std::vector<Move> legal = legal_moves(pos), c = {NO_MOVE, make_move(SQ_A1, SQ_H8), make_move(SQ_E7, SQ_E5)};
    for (size_t i = 0; i < legal.size(); i += 7)
        c.push_back(legal[i]);
    if (!legal.empty())
        c.push_back(legal.back());
    return c;
}

TEST_F(MovePickerTest, MainSearchYieldsEveryLegalMoveOnce) {
    for (const char* fen : Fens) {
        set(fen);
        std::vector<Move> legal = legal_moves(pos);
        // Both lists are sorted because the picker's order differs from the generator's. Comparing
        // vectors rather than sets also shows a move that is missing or comes twice.
        std::sort(legal.begin(), legal.end());
        const std::vector<Move> c = candidates(pos);

        for (Move tt : c)
            for (size_t k = 0; k + 2 < c.size(); ++k) {
                // The counter move sometimes equals a killer.
                const Move killers[2] = {c[k], c[k + 1]};
                // For k = 1 the killers are c[1] and c[2] and the counter move is c[1] again; for
                // k = 2 it is c[4], beyond both killers. The table move runs over the same list,
                // so it can match any of them too, and the picker must still return the move once.
                const Move counter = k % 2 ? c[k] : c[k + 2];
                for (int depth : {1, 3, 10}) {
                    MovePicker mp(pos, tt, depth, h.quiet.get(), h.capture.get(), h.ptrs, counter, killers);
                    std::vector<Move> got = legal_only(pos, drain(pos, mp));
                    std::sort(got.begin(), got.end());
                    ASSERT_EQ(got, legal) << fen << " tt " << int(tt) << " depth " << depth;
                }
            }
    }
}

TEST_F(MovePickerTest, SkippingQuietsLeavesCapturesAndRefutations) {
    for (const char* fen : Fens) {
        set(fen);
        if (pos.checkers())
            continue;
        const std::set<Move> captures = generated<GEN_CAPTURES>(pos);
        const std::vector<Move> c = candidates(pos);
        // Entry 3 is the first legal move and entry 4 the eighth, or the last when there are
        // fewer. They are real moves, so the picker has refutations to offer.
        const Move killers[2] = {c.size() > 3 ? c[3] : NO_MOVE, c.size() > 4 ? c[4] : NO_MOVE};

        for (int skipAfter : {0, 1, 3}) {
            MovePicker mp(pos, NO_MOVE, 5, h.quiet.get(), h.capture.get(), h.ptrs, NO_MOVE, killers);
            const std::vector<Move> got = drain(pos, mp, skipAfter);
            // All captures come out; quiet moves only before skipping starts
            // (the refutations are tried before any other quiet).
            for (Move m : captures)
                EXPECT_EQ(std::count(got.begin(), got.end(), m), 1) << fen;
            size_t quiets = 0;
            for (Move m : got)
                quiets += !captures.count(m);
            // With skipAfter 0 only the two killers can be quiet. With 3 in the start position,
            // which has no captures, the killers and one more quiet move can come out before the
            // flag turns true, so the limit is three.
            EXPECT_LE(quiets, size_t(std::max(skipAfter, 2))) << fen << " skip after " << skipAfter;
        }
    }
}

TEST_F(MovePickerTest, QuiescenceStagesDependOnDepth) {
    for (const char* fen : Fens) {
        set(fen);
        const Square recapture = SQ_D7;
        // The three depths stand for three cases: captures and quiet checks at 0, captures alone
        // at -1, and at -5 only captures on the recapture square. In the second position the
        // knight on e5 can take on d7, so the last case is not always empty. In check the depth
        // makes no difference and all evasions are expected.
        for (int depth : {0, -1, -5}) {
            MovePicker mp(pos, NO_MOVE, depth, h.quiet.get(), h.capture.get(), h.ptrs, recapture);
            std::vector<Move> got = drain(pos, mp);
            std::set<Move> gotSet(got.begin(), got.end()), expected;

            if (pos.checkers())
                expected = generated<GEN_EVASIONS>(pos);
            else {
                for (Move m : generated<GEN_CAPTURES>(pos))
                    if (depth > -5 || to_sq(m) == recapture)
                        expected.insert(m);
                if (depth == 0)
                    for (Move m : generated<GEN_QUIET_CHECKS>(pos))
                        expected.insert(m);
            }
            EXPECT_EQ(gotSet, expected) << fen << " depth " << depth;
        }
    }
}

TEST_F(MovePickerTest, ProbCutReturnsOnlyCapturesAboveTheThreshold) {
    for (const char* fen : Fens) {
        set(fen);
        if (pos.checkers())
            continue;
        // The threshold is the least the exchange must bring in: -300 lets through captures that
        // lose up to 300, while 200 asks for a gain.
        for (Value threshold : {-300, 0, 200, 900}) {
            MovePicker mp(pos, NO_MOVE, threshold, h.capture.get());
            std::set<Move> got;
            for (Move m : drain(pos, mp))
                got.insert(m);
            std::set<Move> expected;
            for (Move m : generated<GEN_CAPTURES>(pos))
                if (pos.see_ge(m, threshold))
                    expected.insert(m);
            EXPECT_EQ(got, expected) << fen << " threshold " << threshold;
        }
    }
}

TEST_F(MovePickerTest, TableMoveComesFirstOnlyWhenPseudoLegal) {
    set(Fens[1]);
    // The pawn on a2 can step to a3 but never three squares to a5. A table entry from another
    // position could still suggest such a move, so the picker has to check it before playing it.
    const Move quiet = make_move(SQ_A2, SQ_A3), bogus = make_move(SQ_A2, SQ_A5);
    const Move killers[2] = {NO_MOVE, NO_MOVE};
    {
        MovePicker mp(pos, quiet, 5, h.quiet.get(), h.capture.get(), h.ptrs, NO_MOVE, killers);
        EXPECT_EQ(mp.next_move(), quiet);
    }
    {
        MovePicker mp(pos, bogus, 5, h.quiet.get(), h.capture.get(), h.ptrs, NO_MOVE, killers);
        const std::vector<Move> got = drain(pos, mp);
        EXPECT_EQ(std::count(got.begin(), got.end(), bogus), 0);
    }
}

// Captures that win material or break even come before every quiet move;
// captures that throw away more than a rook's worth in the exchange come
// after them (a capture history of zero, so that only the exchange counts).
// What lies between depends on the piece taken; that split is pinned below.
TEST_F(MovePickerTest, WinningCapturesBeforeQuietsLosingOnesAfter) {
    const Move killers[2] = {NO_MOVE, NO_MOVE};
    std::unique_ptr<CaptureHistory> none(new CaptureHistory);
    for (auto& a : none->table) for (auto& b : a) for (auto& e : b) e = 0;
    // The counts keep the test from passing merely because no position offered a capture of either
    // kind.
    int winning = 0, losing = 0;
    for (const char* fen : Fens) {
        set(fen);
        if (pos.checkers())
            continue;
        const std::set<Move> captures = generated<GEN_CAPTURES>(pos);
        MovePicker mp(pos, NO_MOVE, 5, h.quiet.get(), none.get(), h.ptrs, NO_MOVE, killers);
        const std::vector<Move> order = drain(pos, mp);
        // Without any quiet move a losing capture has nothing to wait for, so the check on losing
        // captures is waived.
        const bool anyQuiet = std::any_of(order.begin(), order.end(), [&](Move m) { return !captures.count(m); });
        bool quietSeen = false;
        for (Move m : order) {
            if (!captures.count(m))
                quietSeen = true;
            else if (pos.see_ge(m, 0)) {
                EXPECT_FALSE(quietSeen) << fen << ": winning capture " << int(m) << " after a quiet move";
                ++winning;
            } else if (!pos.see_ge(m, -PieceValue[MG][W_ROOK])) {
                // Captures that lose something, but no more than a rook, reach neither check,
                // because the picker may put them on either side of the quiet moves.
                EXPECT_TRUE(quietSeen || !anyQuiet) << fen << ": losing capture " << int(m) << " before the quiet moves";
                ++losing;
            }
        }
    }
    // The positions hold both kinds.
    EXPECT_GT(winning, 5);
    EXPECT_GT(losing, 0);
}

// Pin: with a random capture history, the split between captures tried at
// once and those deferred after the quiet moves follows the picker's own
// threshold (the exchange against a share of the piece taken, moved by the
// history); no rule fixes these numbers.
TEST_F(MovePickerTest, PinCaptureSplitThreshold) {
    const Move killers[2] = {NO_MOVE, NO_MOVE};
    for (const char* fen : Fens) {
        set(fen);
        if (pos.checkers())
            continue;
        const std::set<Move> captures = generated<GEN_CAPTURES>(pos);
        MovePicker mp(pos, NO_MOVE, 5, h.quiet.get(), h.capture.get(), h.ptrs, NO_MOVE, killers);
        // 0 = good capture, 1 = quiet, 2 = capture deferred as losing.
        int phase = 0;
        for (Move m : drain(pos, mp)) {
            int kind = 1;
            if (captures.count(m)) {
                const Square to = to_sq(m);
                // This repeats the picker's formula and must change along with it. For a piece
                // worth 1000 and a history of 0 the score is 6000 and the threshold -69 * 6000 /
                // 1024 = -404, so the capture may lose 404. A history of 8000 widens that to 943,
                // while -8000 turns it into a required gain of 134. In an en passant capture the
                // target square is empty, so the lookup does not see the pawn taken.
                const int score = 6 * PieceValue[MG][pos.piece_on(to)]
                                + (*h.capture)[pos.moved_piece(m)][to][type_of(pos.piece_on(to))];
                kind = pos.see_ge(m, -69 * score / 1024) ? 0 : 2;
            }
            // The phase is the highest kind seen so far and may only rise: 0, 0, 1, 2 passes,
            // while 0, 1, 0 fails at the last move.
            EXPECT_GE(kind, phase) << fen << " move " << int(m);
            phase = std::max(phase, kind);
        }
    }
}

TEST(PartialInsertionSort, SortsWhatReachesTheLimitAndKeepsTheRest) {
    ExtMove moves[] = {{Move(1), -50}, {Move(2), 10}, {Move(3), -9000}, {Move(4), 30}, {Move(5), 10}, {Move(6), -10}};
    // The entry below the limit stands third in the input, so the sort has to carry 30, 10 and -10
    // past it without losing it.
    partial_insertion_sort(moves, moves + 6, -100);
    // Sorted prefix: 30, 10, 10 (stable among equals), -10, -50; then -9000.
    const int expected[] = {4, 2, 5, 6, 1, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(int(moves[i].move), expected[i]) << i;
}

} // namespace
} // namespace Velloran
