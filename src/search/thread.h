#ifndef THREAD_H_INCLUDED
#define THREAD_H_INCLUDED

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "board/position.h"
#include "eval/context.h"
#include "platform/platform.h"
#include "search/history.h"
#include "search/search.h"

namespace Velloran {

enum ExplosionState { EXPLOSION_QUIET = 0, EXPLOSION_CALM_DOWN = 1 };

// The recursive search needs more stack than most platforms give a thread:
// every thread that searches has this much.
constexpr size_t SearchThreadStackSize = 8 * 1024 * 1024;

// A search thread: parked in idle_loop between searches, woken by
// start_searching. Each thread owns its histories, evaluation caches and
// root position; only the transposition table and a few flags are shared.
//
// The members other threads touch during a search sit on cache lines of
// their own: the wake-up state (used by the pool at the start and the end)
// and the counters (read by the main thread for limits and reports, the
// best-move changes also reset by it). So those accesses never take away the
// line of the search state that this thread writes at every node.
class Thread {
public:
    // Starts the thread (unless told not to) and waits until it idles. When
    // the system gives no thread, started() is false and the object only
    // waits to be deleted.
    explicit Thread(size_t n, bool startThread = true);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    virtual void search();
    // Sets the histories to their starting values.
    void clear();
    // The search wrote into this follow-up table: the next clear() refills
    // only the tables written since the last one (8 MiB in all, of which a
    // short search writes a small part).
    void note_written(const PieceSquareHistory* table) {
        const size_t i = size_t(table - &followUpHistory[0][0].table[0][0]);
        if (!followUpWritten[i]) {
            followUpWritten[i] = 1;
            followUpWrittenList[followUpWrittenCount++] = uint16_t(i);
        }
    }
    void idle_loop();
    void start_searching();
    void wait_for_search_finished();
    // True while the thread runs a search (or has been told to start one).
    bool is_searching();
    bool started() const { return running; }

    // The object is mostly histories, several MiB read at random places at
    // every node: it is placed on huge pages where the kernel offers them.
    static void* operator new(size_t size);
    static void* operator new(size_t size, std::align_val_t);
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, std::align_val_t) noexcept;

    std::mutex mutex;
    std::condition_variable sleepCondition;
    size_t index;
    bool exitRequested = false, searching = true, running = false;
    Platform::NativeThread nativeThread;
    alignas(64) size_t pvIndex = 0;
    size_t pvLast = 0;
    int64_t doubleExtensionRate[2] = {0, 0};
    uint64_t nodesAtLastExplosive = 0, nodesAtLastNormal = 0;
    // Written only by this thread, except that the main thread resets
    // bestMoveChangeCount (so that one keeps an atomic add).
    alignas(64) std::atomic<uint64_t> nodes{0};
    std::atomic<uint64_t> tbhits{0}, bestMoveChangeCount{0};
    alignas(64) Value bestValue = -ValueInfinite;
    int seldepth = 0, nullMoveMinPly = 0;
    Color nullMoveColor = WHITE;
    ExplosionState explosionState = EXPLOSION_QUIET;
    Position rootPos;
    StateInfo rootState;
    Search::RootMoves rootMoves;
    int rootDepth = 0, completedDepth = 0;
    Value rootWindow = ValueInfinite;
    CounterMoveTable counterMoves;
    QuietHistory quietHistory;
    CaptureHistory captureHistory;
    FollowUpHistory followUpHistory[2][2];
    Eval::Context evalContext;

private:
    static constexpr size_t FollowUpTables = sizeof(followUpHistory) / sizeof(PieceSquareHistory);
    // Until the first clear every table counts as written.
    bool followUpAllWritten = true;
    size_t followUpWrittenCount = 0;
    uint8_t followUpWritten[FollowUpTables] = {};
    uint16_t followUpWrittenList[FollowUpTables];
};

// Thread 0: controls time and talks to the user during a search.
class MainThread : public Thread {
public:
    using Thread::Thread;
    void search() override;
    void check_time();

    double lastTimeReduction = 1.0;
    Value lastBestScore = ValueInfinite, lastBestAverageScore = ValueInfinite;
    Value iterationValues[4] = {};
    int checkCountdown = 0;
    bool stopAtPonderhit = false;
    std::atomic_bool pondering{false};
};

// All search threads. They search the same root independently and vote at
// the end. Every node reads the stop flag, so the flags get a cache line
// that nothing written during a search shares.
struct ThreadPool {
    // Makes n threads (none for 0). When the memory or the threads for all
    // of them cannot be had, keeps as many as could be started and returns
    // false. When not even the main thread can be made or started, no
    // search could run: the process ends with the reason and status 1.
    bool set(size_t n);
    void clear();
    // With onCallingThread the main thread's search runs on the caller's
    // thread and has ended when this returns (for a caller that would only
    // wait for it).
    void start_thinking(Position& pos, StateListPtr& states, const Search::LimitsType& limits,
                        bool ponderMode = false, bool onCallingThread = false);
    void start_searching();
    void wait_for_search_finished() const;
    // Called by the command loop before it changes search state: waits
    // until the main thread is idle.
    void wait_until_idle();
    Thread* get_best_thread() const;

    MainThread* main() const { return static_cast<MainThread*>(threads.front()); }
    uint64_t total_nodes() const { return accumulate(&Thread::nodes); }
    uint64_t total_tbhits() const { return accumulate(&Thread::tbhits); }
    size_t size() const { return threads.size(); }
    bool empty() const { return threads.empty(); }
    Thread* operator[](size_t i) const { return threads[i]; }
    auto begin() const { return threads.begin(); }
    auto end() const { return threads.end(); }

    // Makes the thread of an index, a MainThread for 0, or null when the
    // memory is short (std::bad_alloc may tell that too); set() makes every
    // thread through it. A test puts in one that fails as the system can.
    static Thread* new_thread(size_t index);
    Thread* (*make_thread)(size_t index) = new_thread;

    std::vector<Thread*> threads;
    // Whether the search that start_thinking started last ends only on
    // "stop" or "ponderhit". Kept here for wait_until_idle, on the command
    // thread, because the main thread may rewrite Search::Limits while it
    // searches.
    bool endsOnlyOnStop = false;
    alignas(64) std::atomic_bool stop{false};
    std::atomic_bool keepDeepening{true};
    StateListPtr setupStates;

private:
    uint64_t accumulate(std::atomic<uint64_t> Thread::*member) const {
        uint64_t sum = 0;
        for (Thread* th : threads)
            sum += (th->*member).load(std::memory_order_relaxed);
        return sum;
    }
};

extern ThreadPool Threads;

} // namespace Velloran

#endif // #ifndef THREAD_H_INCLUDED
