// End-to-end checks of the protocol text: the real engine is driven through
// its standard input and its replies are compared byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "engine_process.h"
#include "expected_options.h"
#include "misc.h"
#include "nnue/simd.h"

using TestSupport::after_banner;
using TestSupport::run_engine;

namespace {

const std::string UciReply =
    "id name " + Velloran::engine_info(true) + "\n"
    + std::string(TestSupport::ExpectedOptionList) +
    "\nuciok\n";

} // namespace

TEST(UciProtocol, BannerComesFirstThenUciReply) {
    auto r = run_engine("uci\nquit\n");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Velloran::engine_info(false) + "\n" + UciReply);
    EXPECT_EQ(r.err, "");
}

TEST(UciProtocol, BannerIsPrintedBeforeAnyInputIsRead) {
    auto r = run_engine("");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Velloran::engine_info(false) + "\n");
}

TEST(UciProtocol, SimpleRepliesAndErrors) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"isready\n", "readyok\n"},
        {"isready\nisready\n", "readyok\nreadyok\n"},
        {"foo\n", "Unknown command: foo\n"},
        {"  foo   bar  \n", "Unknown command:   foo   bar  \n"},
        {"Isready\n", "Unknown command: Isready\n"}, // commands are case-sensitive
        {"isready_now\n", "Unknown command: isready_now\n"},
        {"# a comment\n\n   \n#isready\n", ""},
        {"\tisready\n", "readyok\n"},
        {"   isready extra words\n", "readyok\n"},
        {"setoption name Nope value 1\n", "No such option: Nope\n"},
        {"setoption name  Debug   Log  value x\n", "No such option: Debug Log\n"},
        {"setoption\n", "No such option: \n"},
        {"setoption name\n", "No such option: \n"},
        {"setoption name hash value 64\nsetoption name Hash value 0\n",
         "info string Option Hash: 0 is outside 1 to 33554432, it stays 64\n"},
        {"setoption name Threads value 4 threads\n", ""},
        {"setoption name Clear Hash\n", ""},
        {"setoption name Ponder value True\n", "info string Option Ponder: True is neither true nor false, it stays false\n"},
        {"position xyz\n", "info string position needs startpos or fen, not xyz; the position is unchanged\n"},
        {"position\n", "info string position needs startpos or fen; the position is unchanged\n"},
        {"quit\nisready\n", ""}, // nothing after quit is read
        {"isready", "readyok\n"}, // last line without newline
    };
    for (const Case& c : cases) {
        auto r = run_engine(c.input);
        EXPECT_EQ(r.exitCode, 0) << c.input;
        EXPECT_EQ(after_banner(r.out), c.output) << c.input;
    }
}

// A Hash that cannot be had is said once, on standard output, and leaves
// the option at the size in use, which later answers quote.
TEST(UciProtocol, RefusedHashKeepsTheSizeInUse) {
    // The sanitizer build is asked to refuse the allocation as the plain
    // allocator does, instead of aborting.
    auto r = run_engine("setoption name Hash value 33554432\nsetoption name Hash value abc\n"
                        "setoption name Hash value 0\n",
                        {"ASAN_OPTIONS=allocator_may_return_null=1", TARNWICK_BIN}, "", 60, "/usr/bin/env");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(TestSupport::without_sanitizer_lines(r.err), "");
    EXPECT_EQ(after_banner(r.out),
              "info string Option Hash: 33554432 MB cannot be allocated, the table stays at 16 MB\n"
              "info string Option Hash: abc is not a number, it stays 16\n"
              "info string Option Hash: 0 is outside 1 to 33554432, it stays 16\n");
}

TEST(UciProtocol, CompilerReport) {
    auto r = run_engine("compiler\n");
    EXPECT_EQ(after_banner(r.out), Velloran::compiler_info(Velloran::Eval::NNUE::Simd::Name) + "\n");
}

TEST(UciProtocol, ArgumentsRunOneCommandThenExit) {
    // The input would be read in interactive mode; with arguments it is not.
    auto r = run_engine("isready\n", {"setoption", "name", "Nope", "value", "1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(after_banner(r.out), "No such option: Nope\n");

    // Arguments are joined with a blank after each, so the whole line as
    // read ends in a blank.
    r = run_engine("", {"frobnicate", "now"});
    EXPECT_EQ(after_banner(r.out), "Unknown command: frobnicate now \n");

    r = run_engine("", {"isready"});
    EXPECT_EQ(after_banner(r.out), "readyok\n");

    r = run_engine("", {""}); // a single empty argument is a blank line
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(after_banner(r.out), "");
}

// A setoption value that is refused says so, with the value that stays; the
// option then still holds it (the second line of a pair shows that).
TEST(UciProtocol, RefusedOptionValuesAreNamed) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"setoption name Hash value banana\n", "info string Option Hash: banana is not a number, it stays 16\n"},
        {"setoption name Threads value 100000\n", "info string Option Threads: 100000 is outside 1 to 512, it stays 1\n"},
        {"setoption name SyzygyProbeLimit value 0x10\n",
         "info string Option SyzygyProbeLimit: 0x10 is not a number, it stays 7\n"},
        {"setoption name skill level value 12\nsetoption name Skill Level value 0x10\n",
         "info string Option Skill Level: 0x10 is not a number, it stays 12\n"},
        {"setoption name Hash value 16abc\n", "info string Option Hash: 16abc is not a number, it stays 16\n"},
        {"setoption name Move Overhead value 1e3\n",
         "info string Option Move Overhead: 1e3 is not a number, it stays 10\n"},
        {"setoption name Hash value 64.5\nsetoption name Hash value\n",
         "info string Option Hash: no value given, it stays 64.5\n"},
        {"setoption name Hash value +8\nsetoption name Hash value 33554433\n",
         "info string Option Hash: 33554433 is outside 1 to 33554432, it stays +8\n"},
        {"setoption name Ponder value yes\n", "info string Option Ponder: yes is neither true nor false, it stays false\n"},
        {"setoption name Use NNUE value false\nsetoption name Use NNUE value\n",
         "info string Option Use NNUE: no value given, it stays false\n"},
        // Accepted values, unknown names and buttons print as before.
        {"setoption name Threads value 2 threads\nsetoption name Hash value +8\nsetoption name Clear Hash value x\n", ""},
        {"setoption name Nope value banana\n", "No such option: Nope\n"},
        // A folder that does not exist is named; the rest is searched as before.
        {"setoption name SyzygyPath value /nonexistent-tarnwick-folder:/tmp::/dev/null\n",
         "info string SyzygyPath folder /nonexistent-tarnwick-folder does not exist\n"
         "info string SyzygyPath folder /dev/null is not a folder\n"
         "info string Found 0 tablebases\n"},
        {"setoption name SyzygyPath value <empty>\nsetoption name SyzygyPath value\n", ""},
    };
    for (const Case& c : cases) {
        auto r = run_engine(c.input);
        EXPECT_EQ(r.exitCode, 0) << c.input;
        EXPECT_EQ(after_banner(r.out), c.output) << c.input;
    }
}

// A go word whose number is missing or malformed is named; the search still
// starts with the limits before it (here none, until quit ends it).
TEST(UciProtocol, DroppedGoWordsAreNamed) {
    struct Case {
        const char* input;
        const char* firstLine;
    } cases[] = {
        {"go depth\n", "info string go: depth has no number, the rest of the line is ignored"},
        {"go wtime abc btime 1000\n", "info string go: wtime abc is not a number, the rest of the line is ignored"},
        {"go nodes 5x\n", "info string go: nodes 5x is not a number, the rest of the line is ignored"},
        {"go movetime 99999999999999999999\n",
         "info string go: movetime 99999999999999999999 is not a number, the rest of the line is ignored"},
    };
    for (const Case& c : cases) {
        auto r = run_engine(std::string("setoption name Use NNUE value false\n") + c.input + "quit\n");
        EXPECT_EQ(r.exitCode, 0) << c.input;
        const std::string out = after_banner(r.out);
        EXPECT_EQ(out.substr(0, out.find('\n')), c.firstLine) << c.input;
        EXPECT_NE(out.find("\nbestmove "), std::string::npos) << c.input;
    }

    // Complete limits print nothing of the kind.
    auto r = run_engine("setoption name Use NNUE value false\ngo depth 2 wtime +1000 movetime 500\n");
    EXPECT_EQ(r.out.find("info string go"), std::string::npos) << r.out;
}
