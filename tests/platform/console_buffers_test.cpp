// The web console's stream buffers, run natively (they depend on nothing of
// the browser): lines whole and in order from several threads, commands
// posted before and after they are read, and a line that a static object's
// destructor writes at exit, after the program's other static objects are
// gone. The sanitizer build sees a write into a destroyed buffer there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/console_buffers.h"

namespace {

using Velloran::Console::install_buffers;
using Velloran::Console::post;

// Every line handed over, kept to the end of the program, and written to
// standard error as the test's child process reports it.
std::vector<std::string>& delivered() {
    static auto* const lines = new std::vector<std::string>;
    return *lines;
}
std::mutex& delivered_mutex() {
    static auto* const m = new std::mutex;
    return *m;
}

void record(const char* line, bool error) {
    const std::string text = std::string(error ? "err: " : "out: ") + line + "\n";
    std::lock_guard<std::mutex> lk(delivered_mutex());
    delivered().push_back(text);
    if (write(2, text.data(), text.size()) < 0)
        std::_Exit(4);
}

// Writes a line to std::cout when it is destroyed: at exit, after the
// objects made later than it.
struct WritesAtExit {
    ~WritesAtExit() { std::cout << "written at exit by a static object's destructor, after the others" << std::endl; }
};

// Ends the child with the reason when a check fails (no exception or
// assertion reaches the parent from inside it).
void require(bool ok, const std::string& why) {
    if (!ok) {
        std::cerr.rdbuf(nullptr);
        const std::string text = "check failed: " + why + "\n";
        if (write(2, text.data(), text.size()) < 0) {}
        std::_Exit(3);
    }
}

void run_console() {
    static WritesAtExit writer;
    post("uci");
    install_buffers(record);
    std::string command;
    require(std::getline(std::cin, command) && command == "uci", "the command posted first: " + command);
    std::thread late([] { post("isready\nquit"); });
    require(std::getline(std::cin, command) && command == "isready", "a command posted while waiting: " + command);
    require(std::getline(std::cin, command) && command == "quit", "the second line of a post: " + command);
    late.join();

    std::cerr << "one error" << std::endl;
    // Four threads, each writing its lines in one call each, as the
    // engine's lines are written under the console's lock.
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                std::cout << "thread " + std::to_string(t) + " line " + std::to_string(i)
                                 + " with enough text to be longer than any small string\n"
                          << std::flush;
        });
    for (std::thread& w : writers)
        w.join();

    std::lock_guard<std::mutex> lk(delivered_mutex());
    require(delivered().size() == 801, "lines handed over: " + std::to_string(delivered().size()));
    require(delivered()[0] == "err: one error\n", "the error line: " + delivered()[0]);
    std::vector<int> next(4, 0);
    for (size_t k = 1; k < delivered().size(); ++k) {
        const std::string& l = delivered()[k];
        const int t = l.size() > 13 ? l[12] - '0' : -1;
        require(t >= 0 && t < 4, "a line of no writer: " + l);
        const std::string expected = "out: thread " + std::to_string(t) + " line " + std::to_string(next[t]++)
                                     + " with enough text to be longer than any small string\n";
        require(l == expected, "a line split or out of order: " + l);
    }
}

TEST(ConsoleBuffers, LinesWholeFromThreadsAndAWriteAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            run_console();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "out: thread [0-3] line 199 [^\n]*\nout: written at exit by a static object's destructor, after the others\n$");
}

} // namespace
