// Search threads the system refuses, seen through the program: the engine
// says what it does instead and goes on, or, without even the main search
// thread, ends with one line and status 1, never by a signal or an abort.
// The refusals come from the system itself (a limit on the number of
// threads, set for a user of no processes, which root alone can do) and
// from the platform's refusals of threads and memory in tarnwick-faults, a
// build of the engine made for the tests alone (src/platform/faults.h).

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine_process.h"

namespace {

using TestSupport::EngineRun;
using TestSupport::run_engine;

// How the engine is started: a program and its arguments, the engine's
// path among them, and the folder it starts in (the current one when
// empty).
struct Start {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
};

// A copy of the engine of this build that any user can run, in a folder of
// its own (mode 0755), removed afterwards. The build itself may lie where
// no other user can reach it: in a clone made in a folder of mode 0700,
// which mktemp -d makes and Debian gives a home folder, the engine run as
// another user was refused with status 126. When the copy cannot be made,
// why() says so.
class EngineCopy {
public:
    EngineCopy() {
        char folder[] = "/tmp/tarnwick-engine-XXXXXX";
        if (!mkdtemp(folder)) {
            problem = "cannot make a folder in /tmp";
            return;
        }
        dir = folder;
        path = dir + "/tarnwick";
        std::ifstream in(TARNWICK_BIN, std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
        out.close();
        if (!in || !out || chmod(dir.c_str(), 0755) != 0 || chmod(path.c_str(), 0755) != 0)
            problem = "cannot copy " + std::string(TARNWICK_BIN) + " to " + path;
    }
    ~EngineCopy() {
        if (!path.empty())
            std::remove(path.c_str());
        if (!dir.empty())
            rmdir(dir.c_str());
    }
    const std::string& why() const { return problem; }

    std::string dir, path;

private:
    std::string problem;
};

// The engine (a copy of it that user can run) as a user of its own whose
// processes may have at most `threads` threads: the process's own first
// thread counts, and each case has a user of its own so that cases run at
// the same time do not count each other's threads. The limit counts every
// thread of the user on the machine, so the user is made from the test's
// process number: with fixed numbers, two suites run at once (in two
// checkouts) counted each other's engines, and the helpers or even the
// main search thread were refused. Only root can give another user a
// limit, and root's own processes are not held to it. The leak check of
// the sanitizer build needs a thread of its own at exit, which the limit
// may refuse: it is left out there.
Start with_thread_limit(int threads, int user, const EngineCopy& engine) {
    const std::string id = std::to_string(1000000 + 4 * long(getpid()) + user);
    return {"/usr/bin/setpriv",
            {"--reuid=" + id, "--regid=" + id, "--clear-groups", "/bin/bash", "-c",
             "ulimit -u " + std::to_string(threads)
                 + " && ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec \"$0\"",
             engine.path},
            engine.dir};
}

// tarnwick-faults with one of its limits set in its environment.
Start with_fault(const std::string& setting) { return {"/usr/bin/env", {setting, TARNWICK_FAULTS_BIN}, ""}; }

// Why the engine cannot be run under a thread limit here, or the empty
// text when it can.
std::string why_no_thread_limit(const EngineCopy& engine) {
    if (geteuid() != 0)
        return "only root can set a thread limit for another user";
    if (access("/usr/bin/setpriv", X_OK) != 0 || access("/bin/bash", X_OK) != 0)
        return "needs /usr/bin/setpriv and /bin/bash";
    return engine.why();
}

EngineRun run(const Start& start, const std::string& input) {
    return run_engine(input, start.args, start.cwd, 120, start.program);
}

// The whole run, for a failure message.
std::string told(const EngineRun& r) {
    return "exit " + std::to_string(r.exitCode) + ", signal " + std::to_string(r.signal) + "\nstdout:\n" + r.out
           + "\nstderr:\n" + r.err;
}

// Without the main search thread the engine cannot search: one line on
// standard error, status 1, nothing more after the banner.
TEST(ThreadFaults, NoMainSearchThreadEndsWithOneLineAndStatusOne) {
    const EngineCopy engine;
    const std::string noLimit = why_no_thread_limit(engine);
    const struct {
        const char* name;
        Start start;
        bool needsLimit;
        const char* said;
    } cases[] = {
        {"ulimit -u 1", with_thread_limit(1, 0, engine), true, "Failed to start the main search thread.\n"},
        {"thread limit 0", with_fault("TARNWICK_THREAD_LIMIT=0"), false, "Failed to start the main search thread.\n"},
        {"memory limit 1 MiB", with_fault("TARNWICK_MEMORY_LIMIT_MB=1"), false,
         "Failed to allocate memory for the main search thread.\n"},
    };
    for (const auto& c : cases) {
        if (c.needsLimit && !noLimit.empty()) {
            std::cout << c.name << ": left out (" << noLimit << ")\n";
            RecordProperty(std::string(c.name) + " left out", noLimit);
            continue;
        }
        const EngineRun r = run(c.start, "uci\nisready\ngo depth 3\nquit\n");
        EXPECT_FALSE(r.timedOut) << c.name;
        EXPECT_EQ(r.signal, 0) << c.name << "\n" << told(r);
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << told(r);
        EXPECT_EQ(r.err, c.said) << c.name << "\n" << told(r);
        EXPECT_EQ(TestSupport::after_banner(r.out), "") << c.name << "\n" << told(r);
    }
}

// Helpers that cannot be had, by threads or by memory: the engine says how
// many threads it searches with, answers every command, and searches on
// with them; another change of the option is answered the same way.
TEST(ThreadFaults, RefusedHelpersAreSaidAndTheEngineSearchesOn) {
    const EngineCopy engine;
    const std::string noLimit = why_no_thread_limit(engine);
    const struct {
        const char* name;
        Start start;
        bool needsLimit;
        int uses;  // the threads the engine keeps, or -1 for any number below the option's
    } cases[] = {
        {"ulimit -u 3", with_thread_limit(3, 1, engine), true, 2},
        {"thread limit 2", with_fault("TARNWICK_THREAD_LIMIT=2"), false, 2},
        {"memory limit 400 MiB", with_fault("TARNWICK_MEMORY_LIMIT_MB=400"), false, -1},
    };
    // A change of Hash or Threads waits for the search before it: each
    // search runs to its depth.
    const std::string input = "setoption name Threads value 8\nisready\n"
                              "position startpos moves e2e4\ngo depth 8\nsetoption name Hash value 32\n"
                              "ucinewgame\nposition startpos\ngo depth 6\nsetoption name Threads value 6\n"
                              "isready\nquit\n";

    for (const auto& c : cases) {
        if (c.needsLimit && !noLimit.empty()) {
            std::cout << c.name << ": left out (" << noLimit << ")\n";
            RecordProperty(std::string(c.name) + " left out", noLimit);
            continue;
        }
        const EngineRun r = run(c.start, input);
        EXPECT_FALSE(r.timedOut) << c.name;
        EXPECT_EQ(r.signal, 0) << c.name << "\n" << told(r);
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << told(r);
        EXPECT_EQ(r.err, "") << c.name << "\n" << told(r);

        // "info string Option Threads: N threads cannot be started, the
        // search uses M", each line as a pair (N, M).
        std::vector<std::pair<int, int>> lines;
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);) {
            int asked = 0, uses = 0;
            char end = 0;
            if (std::sscanf(line.c_str(),
                            "info string Option Threads: %d threads cannot be started, the search uses %d%c", &asked,
                            &uses, &end)
                == 2)
                lines.emplace_back(asked, uses);
            else if (line.find("cannot be started") != std::string::npos)
                ADD_FAILURE() << c.name << ": " << line;
        }
        ASSERT_EQ(lines.size(), 2u) << c.name << "\n" << told(r);
        EXPECT_EQ(lines[0].first, 8) << c.name;
        EXPECT_EQ(lines[1].first, 6) << c.name;
        for (const auto& [asked, uses] : lines) {
            EXPECT_GE(uses, 1) << c.name;
            EXPECT_LT(uses, asked) << c.name;
            if (c.uses >= 0) {
                EXPECT_EQ(uses, c.uses) << c.name;
            }
        }

        size_t readyok = 0, bestmove = 0;
        for (size_t at = r.out.find("\nreadyok\n"); at != std::string::npos; at = r.out.find("\nreadyok\n", at + 1))
            ++readyok;
        for (size_t at = r.out.find("\nbestmove "); at != std::string::npos; at = r.out.find("\nbestmove ", at + 1))
            ++bestmove;
        EXPECT_EQ(readyok, 2u) << c.name << "\n" << told(r);
        EXPECT_EQ(bestmove, 2u) << c.name << "\n" << told(r);
        EXPECT_NE(r.out.find("info depth 8 "), std::string::npos) << c.name << "\n" << told(r);
        EXPECT_NE(r.out.find("info depth 6 "), std::string::npos) << c.name << "\n" << told(r);
    }
}

} // namespace
