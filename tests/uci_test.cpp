// End-to-end checks of the protocol text: the real engine is driven through
// its standard input and its replies are compared byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "engine_process.h"
#include "expected_options.h"
#include "misc.h"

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
        {"setoption name hash value 64\nsetoption name Hash value 0\n", ""},
        {"setoption name Threads value 4 threads\n", ""},
        {"setoption name Clear Hash\n", ""},
        {"setoption name Ponder value True\n", ""},
        {"quit\nisready\n", ""}, // nothing after quit is read
        {"isready", "readyok\n"}, // last line without newline
    };
    for (const Case& c : cases) {
        auto r = run_engine(c.input);
        EXPECT_EQ(r.exitCode, 0) << c.input;
        EXPECT_EQ(after_banner(r.out), c.output) << c.input;
    }
}

TEST(UciProtocol, CompilerReport) {
    auto r = run_engine("compiler\n");
    EXPECT_EQ(after_banner(r.out), Velloran::compiler_info() + "\n");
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
