// The debug log copies the whole protocol exchange into a file, each line
// marked with its direction.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "engine_process.h"

using TestSupport::after_banner;
using TestSupport::read_file;
using TestSupport::run_engine;

namespace {

// Gives every test a temporary directory, which is also the engine's working directory, so the
// relative log names in the commands end up there.
struct DebugLog : ::testing::Test {
    std::string dir;
    void SetUp() override { dir = TestSupport::temp_dir(); }
    void TearDown() override {
        // rmdir removes only an empty directory, so the logs go first. Unlinking a name the test
        // did not create fails without effect, as the result is ignored.
        for (const char* f : {"log.txt", "a.txt", "b.txt"})
            unlink((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
    // Call it after run_engine has returned, when the engine has ended and its log is complete. A
    // missing file reads as an empty string.
    std::string log(const char* name) { return read_file(dir + "/" + name); }
};

} // namespace

TEST_F(DebugLog, RecordsInputAndOutputWithPrefixes) {
    auto r = run_engine("setoption name Debug Log File value log.txt\nisready\n", {}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(after_banner(r.out), "readyok\n");
    // The setoption line was read before the log opened; the end of input
    // is not logged.
    EXPECT_EQ(log("log.txt"), ">> isready\n<< readyok\n");
}

// The blank input line is logged as the bare prefix with its trailing space and gets no reply.
TEST_F(DebugLog, MultiLineRepliesAndUnknownCommands) {
    auto r = run_engine("setoption name Debug Log File value log.txt\n"
                        "foo bar\n\nsetoption name Nope\nisready\n",
                        {}, dir);
    EXPECT_EQ(log("log.txt"), ">> foo bar\n<< Unknown command: foo bar\n>> \n>> setoption name Nope\n"
                              "<< No such option: Nope\n>> isready\n<< readyok\n");
}

// The command that switches files is read while a.txt is still open, so it is the last line there,
// and b.txt begins with the line after it.
TEST_F(DebugLog, NewNameClosesTheFirstFileAndStartsTheSecondEmpty) {
    run_engine("setoption name Debug Log File value a.txt\nisready\n"
               "setoption name Debug Log File value b.txt\nisready\n",
               {}, dir);
    EXPECT_EQ(log("a.txt"), ">> isready\n<< readyok\n>> setoption name Debug Log File value b.txt\n");
    EXPECT_EQ(log("b.txt"), ">> isready\n<< readyok\n");
}

// Reopening truncates even under the same name: the first isready exchange and the second
// setoption line are lost, and only foo and its reply remain.
TEST_F(DebugLog, SameNameAgainEmptiesTheFile) {
    run_engine("setoption name Debug Log File value a.txt\nisready\n"
               "setoption name Debug Log File value a.txt\nfoo\n",
               {}, dir);
    EXPECT_EQ(log("a.txt"), ">> foo\n<< Unknown command: foo\n");
}

// The command without a value is still logged, then the file closes. Replies keep going to
// standard output, so only the log lacks the later lines.
TEST_F(DebugLog, EmptyNameStopsLogging) {
    auto r = run_engine("setoption name Debug Log File value a.txt\nisready\n"
                        "setoption name Debug Log File value\nisready\nfoo\n",
                        {}, dir);
    EXPECT_EQ(after_banner(r.out), "readyok\nreadyok\nUnknown command: foo\n");
    EXPECT_EQ(log("a.txt"), ">> isready\n<< readyok\n>> setoption name Debug Log File value\n");
}

// The missing directories are not created. The engine exits with status 1 before it answers
// isready, so nothing follows the banner.
TEST_F(DebugLog, UnopenableFileEndsTheProgram) {
    auto r = run_engine("setoption name Debug Log File value no/such/dir/x.txt\nisready\n", {}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Unable to open debug log file no/such/dir/x.txt\n");
    EXPECT_EQ(after_banner(r.out), "");
}
