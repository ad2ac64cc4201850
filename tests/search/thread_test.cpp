#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "eval/eval_fixture.h"
#include "nnue/evaluate_nnue.h"
#include "misc.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "uci.h"
#include "ucioption.h"

namespace Velloran {
namespace {

// A pool of real threads whose root results are set by hand.
class VoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool.threads.push_back(new MainThread(0));
        for (size_t i = 1; i < 3; ++i)
            pool.threads.push_back(new Thread(i));
    }
    void TearDown() override {
        while (!pool.threads.empty()) {
            delete pool.threads.back();
            pool.threads.pop_back();
        }
    }
    void result(size_t i, Move m, Value score, int depth) {
        Thread* th = pool.threads[i];
        th->rootMoves.assign(1, Search::RootMove(m));
        th->rootMoves[0].score = score;
        th->completedDepth = depth;
    }
    ThreadPool pool;
    const Move a = make_move(SQ_E2, SQ_E4), b = make_move(SQ_D2, SQ_D4), c = make_move(SQ_G1, SQ_F3);
};

TEST_F(VoteTest, LargerScoreMarginTimesDepthWins) {
    // minScore = 10: votes a = 14 * 10, b = (30 - 10 + 14) * 10 + 14 * 10.
    result(0, a, 10, 10);
    result(1, b, 30, 10);
    result(2, b, 10, 10);
    EXPECT_EQ(pool.get_best_thread(), pool.threads[1]);
}

TEST_F(VoteTest, TieKeepsTheMainThread) {
    result(0, a, 20, 10);
    result(1, b, 20, 10);
    result(2, c, 20, 10);
    EXPECT_EQ(pool.get_best_thread(), pool.threads[0]);
}

TEST_F(VoteTest, DeeperThreadsWeighMore) {
    result(0, a, 20, 8);
    result(1, b, 20, 9);
    result(2, c, 0, 1);
    EXPECT_EQ(pool.get_best_thread(), pool.threads[1]);
}

TEST_F(VoteTest, ProvenResultsBeatVotesAndTheHigherOneWins) {
    result(0, a, 500, 20);
    result(1, b, ValueMate - 9, 5);
    result(2, c, 400, 20);
    EXPECT_EQ(pool.get_best_thread(), pool.threads[1]);

    result(2, c, ValueMate - 5, 3);
    EXPECT_EQ(pool.get_best_thread(), pool.threads[2]);

    // A thread that sees itself mated never wins the vote on numbers.
    result(0, a, 10, 10);
    result(1, b, -ValueMate + 4, 30);
    result(2, c, 5, 2);
    EXPECT_EQ(pool.get_best_thread(), pool.threads[0]);
}

uintptr_t cache_line(const void* p) { return reinterpret_cast<uintptr_t>(p) / 64; }

// What other threads touch during a search (the wake-up state, the counters
// the main thread reads and resets, the pool's stop flag) never shares a
// cache line with what a searching thread writes at every node; otherwise
// each such access would stall that thread.
TEST(ThreadLayout, SharedMembersHaveCacheLinesOfTheirOwn) {
    std::unique_ptr<Thread> th(new Thread(1));
    const void* searchState[] = {&th->pvIndex, &th->doubleExtensionRate[1], &th->nodesAtLastNormal,
                                 &th->bestValue, &th->seldepth, &th->nullMoveMinPly, &th->explosionState};
    const void* shared[] = {&th->mutex, &th->sleepCondition, &th->searching, &th->nodes, &th->tbhits,
                            &th->bestMoveChangeCount};
    for (const void* a : shared)
        for (const void* b : searchState)
            EXPECT_NE(cache_line(a), cache_line(b));
    EXPECT_NE(cache_line(&th->mutex), cache_line(&th->nodes));
    EXPECT_NE(cache_line(&th->searching), cache_line(&th->bestMoveChangeCount));

    // The pool's flags and the table's fields are read at every node by every
    // thread; the objects fill whole lines, so no other global joins them.
    ThreadPool pool;
    EXPECT_NE(cache_line(&pool.stop), cache_line(&pool.threads));
    EXPECT_EQ(alignof(ThreadPool) % 64, 0u);
    EXPECT_EQ(sizeof(ThreadPool) % 64, 0u);
    EXPECT_EQ(alignof(TranspositionTable) % 64, 0u);
    EXPECT_EQ(sizeof(TranspositionTable) % 64, 0u);
}

TEST(SearchInit, ReductionTablesForOneAndTwoThreads) {
    // The tables follow the global pool's size; build it by hand here. When
    // an earlier test of this process made the pool (no search runs between
    // tests), its threads are set aside and put back afterwards, with the
    // tables for their number.
    ThreadPool& pool = Threads;
    std::vector<Thread*> earlier;
    earlier.swap(pool.threads);
    pool.threads.push_back(new MainThread(0));
    Search::init();
    const int d[] = {7, 14, 20, 24, 28, 31, 34, 36}, m[] = {0, 13, 21, 26, 30, 33, 36, 38};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Search::DReductions[i + 1], d[i]) << i + 1;
        EXPECT_EQ(Search::MReductions[i + 1], m[i]) << i + 1;
    }
    EXPECT_EQ(Search::DReductions[255], 56);
    EXPECT_EQ(Search::MReductions[255], 99);

    pool.threads.push_back(new Thread(1));
    Search::init();
    EXPECT_EQ(Search::MReductions[255], 101);

    while (!pool.threads.empty()) {
        delete pool.threads.back();
        pool.threads.pop_back();
    }
    pool.threads.swap(earlier);
    if (!pool.empty())
        Search::init();
}

// Inside the process, where each thread can be asked: after a search of
// half a second with four threads every helper has counted nodes of its
// own and completed iterations of its own, not only the main thread.
TEST(SearchThreads, EachHelperCountsNodesAndCompletesIterations) {
    EvalTest::init_tables();
    if (!Options.count("Hash"))
        UCI::init(Options);
    const bool nnue = Eval::useNNUE;
    Eval::useNNUE = false;
    const size_t before = Threads.size();
    Threads.set(4);

    StateListPtr states(new std::deque<StateInfo>(1));
    Position pos;
    pos.set("r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 9", false, &states->back(),
            Threads.main());
    Search::LimitsType limits;
    limits.startTime = now();
    limits.movetime = 500;
    const uint8_t generation = TT.generation();
    // The result is reported through the search's hook, here to the test.
    const Search::Reporter saved = Search::Report;
    Search::Report = Search::Reporter{};
    Move best = NO_MOVE;
    Search::Report.bestmove = [&best](const Position&, Move m, Move) { best = m; };
    Threads.start_thinking(pos, states, limits);
    Threads.main()->wait_for_search_finished();
    Search::Report = saved;
    EXPECT_NE(best, NO_MOVE);

    for (size_t i = 0; i < Threads.size(); ++i) {
        // Low marks: a sanitizer build on two busy cores still passes them
        // many times over; a thread that never searched has 0 and 0.
        EXPECT_GE(Threads[i]->nodes.load(), 1000u) << "thread " << i;
        EXPECT_GE(Threads[i]->completedDepth, 2) << "thread " << i;
    }

    // Leave nothing behind for later tests of this process: the pool's
    // size, the evaluator, and the table's generation (which wraps after
    // 32 steps) as they were.
    Threads.set(before);
    Eval::useNNUE = nnue;
    while (TT.generation() != generation)
        TT.next_generation();
}

// The global pool made through a maker of threads that fails as the system
// can; what the pool was is put back afterwards.
class PoolFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        EvalTest::init_tables();
        if (!Options.count("Hash"))
            UCI::init(Options);
        nnue = Eval::useNNUE;
        Eval::useNNUE = false;
        before = Threads.size();
        savedMaker = Threads.make_thread;
        savedReport = Search::Report;
        generation = TT.generation();
    }
    void TearDown() override {
        Threads.make_thread = savedMaker;
        Threads.set(before);
        Search::Report = savedReport;
        Eval::useNNUE = nnue;
        while (TT.generation() != generation)
            TT.next_generation();
    }
    // Sets the pool to n threads and returns what it printed.
    std::string set_pool(size_t n, bool& all) {
        testing::internal::CaptureStdout();
        all = Threads.set(n);
        return testing::internal::GetCapturedStdout();
    }
    // Searches the position with the limits on the pool, and returns the
    // move it reported once the main thread is idle.
    Move search(Search::LimitsType limits, bool ponder) {
        StateListPtr states(new std::deque<StateInfo>(1));
        Position pos;
        pos.set("r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 9", false, &states->back(),
                Threads.main());
        limits.startTime = now();
        Search::Report = Search::Reporter{};
        Move best = NO_MOVE;
        Search::Report.bestmove = [&best](const Position&, Move m, Move) { best = m; };
        Threads.start_thinking(pos, states, limits, ponder);
        Threads.main()->wait_for_search_finished();
        return best;
    }

    bool nnue = false;
    size_t before = 0;
    Thread* (*savedMaker)(size_t) = nullptr;
    Search::Reporter savedReport;
    uint8_t generation = 0;
};

// Helpers the system refuses, a thread or their memory (null, or a
// constructor that throws std::bad_alloc): the pool keeps those it has, with
// the main thread, and tells the caller.
TEST_F(PoolFailureTest, RefusedHelpersLeaveTheThreadsStarted) {
    Thread* (*const makers[])(size_t) = {
        [](size_t i) -> Thread* { return i == 0 ? new MainThread(0) : new Thread(i, i < 2); },
        [](size_t i) -> Thread* { return i == 0 ? new MainThread(0) : i < 2 ? new Thread(i) : nullptr; },
        [](size_t i) -> Thread* {
            if (i >= 2)
                throw std::bad_alloc();
            return i == 0 ? new MainThread(0) : new Thread(i);
        },
    };
    for (size_t k = 0; k < std::size(makers); ++k) {
        Threads.make_thread = makers[k];
        bool all = true;
        set_pool(4, all);
        EXPECT_FALSE(all) << "maker " << k;
        ASSERT_EQ(Threads.size(), 2u) << "maker " << k;
        EXPECT_TRUE(Threads.main()->started()) << "maker " << k;
        Search::LimitsType limits;
        limits.depth = 4;
        EXPECT_NE(search(limits, false), NO_MOVE) << "maker " << k;
    }
}

// No memory or no thread even for the main thread (null, std::bad_alloc,
// or a thread the system refuses): no search could run, so the process ends
// with the reason rather than with an exception that nobody catches or a
// pool that nothing can wake. The child process is started afresh, so that
// it has threads of its own to take down first.
TEST_F(PoolFailureTest, MainThreadThatCannotBeMadeEndsTheProcessWithTheReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        Thread* (*maker)(size_t);
        const char* said;
    } cases[] = {
        {[](size_t i) -> Thread* { return i == 0 ? nullptr : new Thread(i); },
         "Failed to allocate memory for the main search thread."},
        {[](size_t i) -> Thread* {
             if (i == 0)
                 throw std::bad_alloc();
             return new Thread(i);
         },
         "Failed to allocate memory for the main search thread."},
        {[](size_t i) -> Thread* { return i == 0 ? new MainThread(0, false) : new Thread(i); },
         "Failed to start the main search thread."},
    };
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EXIT(
            {
                Threads.make_thread = cases[k].maker;
                Threads.set(2);
            },
            ::testing::ExitedWithCode(1), cases[k].said)
            << "case " << k;
}

} // namespace
} // namespace Velloran
