// Helper threads through the engine: with Threads 4 every search thread
// works through the whole search, not only the main one. What each thread
// of the process has spent is read from the system's per-thread accounts
// (Linux /proc), before and after one search.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "search/engine_pipe.h"

namespace {

using TestSupport::EnginePipe;

// Processor time, in clock ticks, of every thread of the process.
std::map<std::string, long long> thread_ticks(pid_t pid) {
    std::map<std::string, long long> ticks;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return ticks;
    while (dirent* e = readdir(d)) {
        const std::string tid = e->d_name;
        if (tid == "." || tid == "..")
            continue;
        std::ifstream f(dir + "/" + tid + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), {});
        // After the name in parentheses: state, then fields 4 to 13, then
        // user time and system time.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        long long user = 0, system = 0;
        for (int i = 3; i <= 13; ++i)
            rest >> field;
        if (rest >> user >> system)
            ticks[tid] = user + system;
    }
    closedir(d);
    return ticks;
}

TEST(SearchThreads, EveryThreadSearchesThroughout) {
    EnginePipe e;
    ASSERT_TRUE(e.started());
    e.send("setoption name Use NNUE value false");
    e.send("setoption name Threads value 4");
    e.send("position startpos");
    e.send("isready");
    ASSERT_TRUE(e.wait_for("readyok", 10000));
    const auto before = thread_ticks(e.process());
    if (before.empty())
        GTEST_SKIP() << "no per-thread accounts in /proc on this system";

    constexpr int SearchMs = 1000;
    e.send("go movetime " + std::to_string(SearchMs));
    std::string bm;
    ASSERT_TRUE(e.wait_for("bestmove", 10000, &bm));
    const auto after = thread_ticks(e.process());

    // A thread that searches is busy the whole second; an idle one waits
    // and spends nothing. Even sharing two cores with a dozen other busy
    // threads, each searching thread gets a tenth of a second or more; a
    // twentieth is the mark.
    const long long mark = sysconf(_SC_CLK_TCK) * SearchMs / 1000 / 20;
    int busy = 0;
    std::string spent;
    for (const auto& [tid, t] : after) {
        const long long used = t - (before.count(tid) ? before.at(tid) : 0);
        busy += used >= mark;
        spent += " " + std::to_string(used);
    }
    RecordProperty("ticks per thread", spent);
    EXPECT_GE(busy, 4) << "ticks per thread:" << spent << " (mark " << mark << ")";
}

} // namespace
