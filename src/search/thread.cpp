#include "search/thread.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <new>

#include "board/movegen.h"
#include "misc.h"
#include "platform/platform.h"
#include "search/option_values.h"
#include "search/tt.h"
#include "syzygy/tbprobe.h"
#include "ucioption.h"

namespace Velloran {

ThreadPool Threads;

namespace {

// Memory the pool leaves free when it makes its threads, where memory runs
// out before threads do (the web build has at most 2 GiB): enough for the
// next thread with its tables and stack, the threads that clear the hash
// table and what a search allocates.
constexpr size_t PoolReserve = size_t(256) << 20;

// Allocated and released through the platform: a plain malloc and free in
// a row may be left out by the compiler, which may assume that the
// allocation succeeds. Ordinary pages: the block is only asked for, never
// touched, and large pages (on Windows, where the user may lock pages in
// memory) would be committed at once.
bool reserve_left() {
    void* block = Platform::aligned_alloc(4096, PoolReserve);
    Platform::aligned_free(block);
    return block != nullptr;
}

void thread_entry(void* arg) { static_cast<Thread*>(arg)->idle_loop(); }

} // namespace

void* Thread::operator new(size_t size) {
    if (void* mem = Platform::large_pages_alloc(size))
        return mem;
    throw std::bad_alloc();
}

void* Thread::operator new(size_t size, std::align_val_t) { return operator new(size); }
void Thread::operator delete(void* p) noexcept { Platform::large_pages_free(p); }
void Thread::operator delete(void* p, std::align_val_t) noexcept { Platform::large_pages_free(p); }

Thread::Thread(size_t n, bool startThread) : index(n) {
    rootPos.set_node_counter(&nodes);
    running = startThread && nativeThread.start(thread_entry, this, SearchThreadStackSize);
    if (running)
        wait_for_search_finished();
    else
        searching = false;
}

Thread::~Thread() {
    if (!running)
        return;
    {
        std::lock_guard<std::mutex> lk(mutex);
        exitRequested = true;
    }
    start_searching();
    nativeThread.join();
}

void Thread::clear() {
    counterMoves.fill(NO_MOVE);
    quietHistory.fill(0);
    captureHistory.fill(0);

    // The table a null move or a root sentinel points to starts at -1, the
    // others at -71.
    PieceSquareHistory* const tables = &followUpHistory[0][0].table[0][0];
    auto refill = [tables](size_t i) { tables[i].fill(i % (16 * 64) == size_t(NO_PIECE) * 64 ? -1 : -71); };
    if (followUpAllWritten) {
        for (size_t i = 0; i < FollowUpTables; ++i)
            refill(i);
        followUpAllWritten = false;
    } else
        for (size_t n = 0; n < followUpWrittenCount; ++n) {
            refill(followUpWrittenList[n]);
            followUpWritten[followUpWrittenList[n]] = 0;
        }
    followUpWrittenCount = 0;
}

void Thread::start_searching() {
    {
        std::lock_guard<std::mutex> lk(mutex);
        searching = true;
    }
    sleepCondition.notify_one();
}

void Thread::wait_for_search_finished() {
    std::unique_lock<std::mutex> lk(mutex);
    sleepCondition.wait(lk, [&] { return !searching; });
}

bool Thread::is_searching() {
    std::lock_guard<std::mutex> lk(mutex);
    return searching;
}

void Thread::idle_loop() {
    while (true) {
        std::unique_lock<std::mutex> lk(mutex);
        searching = false;
        sleepCondition.notify_one();
        sleepCondition.wait(lk, [&] { return searching; });
        if (exitRequested)
            return;
        lk.unlock();
        search();
    }
}

void ThreadPool::wait_until_idle() {
    if (threads.empty())
        return;
    // A ponder search, or one without limits, ends only on "stop" or
    // "ponderhit", which the waiting command loop could never read: stop it
    // instead of hanging.
    if (main()->is_searching() && (main()->pondering || endsOnlyOnStop))
        stop = true;
    main()->wait_for_search_finished();
}

bool ThreadPool::set(size_t n) {
    if (!threads.empty()) {
        wait_until_idle();
        while (!threads.empty()) {
            delete threads.back();
            threads.pop_back();
        }
    }

    bool all = true;
    if (n > 0) {
        // The old threads are gone, and their memory can serve the new main
        // thread. Without the main thread no search can run at all, and
        // the helpers would need it to wake them: like a hash table that
        // cannot be had at any size, that ends the process, with the reason,
        // instead of an exception nobody catches.
        Thread* mainThread = nullptr;
        try {
            mainThread = make_thread(0);
        } catch (const std::bad_alloc&) {
        }
        if (!mainThread || !mainThread->started()) {
            std::cerr << (mainThread ? "Failed to start the main search thread."
                                     : "Failed to allocate memory for the main search thread.")
                      << std::endl;
            delete mainThread;
            std::exit(EXIT_FAILURE);
        }
        threads.push_back(mainThread);
        while (threads.size() < n) {
            // The memory of a thread's own tables is allocated by its
            // constructor, whose failure is one of the memory too.
            Thread* th = nullptr;
            try {
                th = make_thread(threads.size());
            } catch (const std::bad_alloc&) {
            }
            if (!th || !th->started()) {
                delete th;
                all = false;
                break;
            }
            threads.push_back(th);
        }
        clear();
        // The table is cleared and keeps its size: that of the Hash option,
        // unless that could not be allocated (at start-up there is none yet).
        if (TT.megabytes())
            TT.clear(threads.size());
        else
            TT.resize(size_t(double(Options["Hash"])), threads.size());
        Search::init();
    }
    return all;
}

Thread* ThreadPool::new_thread(size_t index) {
    if (index == 0)
        return new MainThread(0);
    // The reserve is checked first: a thread's own tables are made with it,
    // and their lack would end the engine.
    return reserve_left() ? new Thread(index) : nullptr;
}

void ThreadPool::clear() {
    if (threads.empty())
        return;

    for (Thread* th : threads)
        th->clear();

    main()->checkCountdown = 0;
    main()->lastBestScore = ValueInfinite;
    main()->lastBestAverageScore = ValueInfinite;
    main()->lastTimeReduction = 1.0;
}

void ThreadPool::start_thinking(Position& pos, StateListPtr& states,
                                const Search::LimitsType& limits, bool ponderMode, bool onCallingThread) {
    wait_until_idle();

    main()->stopAtPonderhit = false;
    stop = false;
    keepDeepening = true;
    main()->pondering = ponderMode;
    Search::Limits = limits;
    endsOnlyOnStop = limits.ends_only_on_stop();

    Search::RootMoves rootMoves;
    for (const ExtMove& m : MoveList<GEN_LEGAL>(pos))
        if (limits.searchmoves.empty()
            || std::count(limits.searchmoves.begin(), limits.searchmoves.end(), m.move))
            rootMoves.emplace_back(m.move);

    // The tables rank the root moves and set the probing limits.
    Search::refresh_option_values();
    if (!rootMoves.empty())
        Tablebases::rank_root_moves(pos, rootMoves, Search::option_values().probing);

    if (states.get())
        setupStates = std::move(states);

    for (Thread* th : threads) {
        th->nodes = th->tbhits = th->bestMoveChangeCount = 0;
        th->nullMoveMinPly = 0;
        th->rootDepth = th->completedDepth = 0;
        th->rootMoves = rootMoves;
        th->rootPos.set(pos.fen(), pos.is_chess960(), &th->rootState, th);
        if (setupStates && !setupStates->empty()) {
            th->rootState = setupStates->back();
            th->rootPos.reload_history();
        }
    }

    if (onCallingThread)
        main()->search();
    else
        main()->start_searching();
}

void ThreadPool::start_searching() {
    for (Thread* th : threads)
        if (th != threads.front())
            th->start_searching();
}

void ThreadPool::wait_for_search_finished() const {
    for (Thread* th : threads)
        if (th != threads.front())
            th->wait_for_search_finished();
}

Thread* ThreadPool::get_best_thread() const {
    Thread* best = threads.front();
    std::map<Move, int64_t> votes;
    Value minScore = ValueNone;

    for (Thread* th : threads)
        minScore = std::min(minScore, th->rootMoves[0].score);

    // Each thread votes for its move, weighted by score margin and depth;
    // the comparison runs in the same pass, over the votes cast so far.
    for (Thread* th : threads) {
        votes[th->rootMoves[0].pv[0]] +=
            int64_t(th->rootMoves[0].score - minScore + 14) * int64_t(th->completedDepth);

        const Value bestScore = best->rootMoves[0].score;
        const Value thScore = th->rootMoves[0].score;
        if (std::abs(bestScore) >= ValueTbWinInMaxPly) {
            // Among proven results the best proven result wins.
            if (thScore > bestScore)
                best = th;
        } else if (thScore >= ValueTbWinInMaxPly
                   || (thScore > -ValueTbWinInMaxPly
                       && votes[th->rootMoves[0].pv[0]] > votes[best->rootMoves[0].pv[0]]))
            best = th;
    }
    return best;
}

} // namespace Velloran
