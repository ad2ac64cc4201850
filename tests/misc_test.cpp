/*
 * Checks the engine's identity and compiler texts, command-line paths, console locking, start-up
 * order and tuning hooks, mostly by comparing exact strings. Several tests work on process-wide
 * state: the CommandLine fields, the Options table and std::cout, whose buffer is swapped for a
 * string stream while output is captured. Tests that capture output put the old buffer back before
 * their first check, so a failing assertion cannot leave std::cout pointing at a destroyed stream.
 * The start-up and tuning tests empty Options first, because entries left by another test would
 * change what they see.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>
#include <string>
#include <unistd.h>

#include "misc.h"
#include "startup.h"
#include "tune.h"
#include "uci.h"
#include "ucioption.h"

using namespace Velloran;

// The digits are day, month and two-digit year, each padded to two places: "Jan  5 2022" gives 05,
// 01, 22. The day may be padded with a space or a zero.
TEST(Banner, VersionDigitsFromBuildDate) {
    struct Case {
        const char* date;
        const char* digits;
    } cases[] = {
        {"Jan  5 2022", "050122"}, {"Dec 25 2023", "251223"}, {"Oct 31 1999", "311099"},
        {"Feb  1 2030", "010230"}, {"Sep 09 2024", "090924"},
        // Not build dates: no digits rather than garbage.
        {"", ""}, {"Foo 5 2022", ""}, {"an  5 2022", ""}, {"Jan 5", ""}, {"Jan 123 2022", ""},
        {"Jan 5 22", ""}, {"Jan 5 2022 x", ""}, {"n F 2022", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(version_digits(c.date), c.digits) << "'" << c.date << "'";
}

TEST(Banner, IdentityTextInBothForms) {
    // The digits come from the library's own build date, which may differ
    // from this file's: check their shape, DDMMYY.
    const std::string banner = engine_info(false);
    // The lengths are those of "Tarnwick 3 ", the date digits and " by the Tarnwick developers". A
    // wrong length must end the test here, since the substr calls below rely on it.
    ASSERT_EQ(banner.size(), 11u + 6u + 27u) << banner;
    const std::string digits = banner.substr(11, 6);
    EXPECT_EQ(banner, "Tarnwick 3 " + digits + " by the Tarnwick developers");
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    EXPECT_GE(std::stoi(digits.substr(0, 2)), 1);
    EXPECT_LE(std::stoi(digits.substr(0, 2)), 31);
    EXPECT_GE(std::stoi(digits.substr(2, 2)), 1);
    EXPECT_LE(std::stoi(digits.substr(2, 2)), 12);
    // The longer form puts the author on a line of its own, and must carry the same digits as the
    // banner.
    EXPECT_EQ(engine_info(true), "Tarnwick 3 " + digits + "\nid author the Tarnwick developers");
}

TEST(Banner, CompilerReportLayout) {
    const std::string c = compiler_info("AVX2");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(c.rfind("\nCompiled by ", 0), 0u);
    EXPECT_NE(c.find(" on "), std::string::npos);
    const std::string settings = "\nCompilation settings include:  64bit";
    EXPECT_NE(c.find(settings), std::string::npos) << c;
    EXPECT_NE(c.find("\n__VERSION__ macro expands to: " __VERSION__ "\n"), std::string::npos);
    EXPECT_EQ(c.back(), '\n');

    // Every feature word appears exactly when the build enables it.
    auto has = [&](const char* w) { return c.find(w) != std::string::npos; };
#ifdef __AVX2__
    // These branches follow the macros this test is compiled with, so the library has to be built
    // with the same architecture flags for the expectations to hold.
    EXPECT_TRUE(has(" AVX2"));
#else
    EXPECT_FALSE(has(" AVX2"));
#endif
#ifdef __SSE4_1__
    EXPECT_TRUE(has(" SSE4.1"));
#else
    EXPECT_FALSE(has(" SSE4.1"));
#endif
#ifdef __BMI2__
    EXPECT_TRUE(has(" BMI2"));
#else
    EXPECT_FALSE(has(" BMI2"));
#endif
#ifdef __AVX512F__
    EXPECT_TRUE(has(" AVX512"));
#else
    EXPECT_FALSE(has(" AVX512"));
#endif
#if defined(__POPCNT__) || defined(__aarch64__)
    EXPECT_TRUE(has(" POPCNT"));
#else
    EXPECT_FALSE(has(" POPCNT"));
#endif
#ifdef __ARM_NEON
    EXPECT_TRUE(has(" NEON"));
#else
    EXPECT_FALSE(has(" NEON"));
#endif
}

// The directory keeps its trailing separator, which may be a slash or a backslash, whichever comes
// last. A leading "." or a bare name is resolved against the working directory, so "./bin/engine"
// in /home/u gives /home/u/bin/, while "../" is left relative.
TEST(CommandLineRecord, BinaryDirectoryCases) {
    struct Case {
        const char* argv0;
        const char* cwd;
        const char* dir;
    } cases[] = {
        {"engine", "/home/u", "/home/u/"},
        {"./engine", "/home/u", "/home/u/"},
        {"./bin/engine", "/home/u", "/home/u/bin/"},
        {"/usr/local/bin/engine", "/home/u", "/usr/local/bin/"},
        {"C:\\dir\\engine", "/home/u", "C:\\dir\\"},
        {"a/b\\c/engine", "/x", "a/b\\c/"},
        {"../engine", "/home/u", "../"},
        {"/engine", "/home/u", "/"},
        {"", "/home/u", "/home/u/"},
        {"engine", "", "/"}, // working directory unknown
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLine::binary_directory(c.argv0, c.cwd), c.dir) << c.argv0;
}

TEST(CommandLineRecord, InitRecordsPathAndWorkingDirectory) {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    const std::string cwd = buf;

    CommandLine::init("./tarnwick");
    EXPECT_EQ(CommandLine::argv0, "./tarnwick");
    EXPECT_EQ(CommandLine::workingDirectory, cwd);
#ifdef _WIN32
    // Windows names the program's file whatever argv0 says: the folder is
    // the one this test program is in.
    const std::string own = CommandLine::binaryDirectory;
    EXPECT_TRUE(std::filesystem::is_regular_file(own + "tarnwick_tests.exe")) << own;
    CommandLine::init("/opt/engines/tarnwick");
    EXPECT_EQ(CommandLine::binaryDirectory, own);
#else
    EXPECT_EQ(CommandLine::binaryDirectory, cwd + "/");

    CommandLine::init("/opt/engines/tarnwick");
    EXPECT_EQ(CommandLine::binaryDirectory, "/opt/engines/");
#endif
}

TEST(ConsoleLock, MarkersWriteNothingAndPassTheStreamOn) {
    std::ostringstream ss;
    ss << "a" << LOCK_CONSOLE << "b" << UNLOCK_CONSOLE << "c";
    EXPECT_EQ(ss.str(), "abc");
    // Lock and unlock pair up: a second locked line does not dead-lock.
    ss << LOCK_CONSOLE << UNLOCK_CONSOLE;
    EXPECT_EQ(ss.str(), "abc");
}

TEST(ConsoleLock, WholeLinesFromManyThreadsNeverInterleave) {
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    constexpr int Writers = 6, Lines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < Writers; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < Lines; ++i)
                // Written piece by piece, so an unlocked writer would mix them.
                sync_cout << "thread " << t << " line " << i << " end" << sync_endl;
        });
    // Every writer must be finished before the buffer is restored and the captured text is read.
    for (auto& th : threads)
        th.join();
    std::cout.rdbuf(old);

    std::istringstream in(captured.str());
    // next[t] is the line number expected next from thread t, starting at 0.
    int count = 0, next[Writers] = {};
    for (std::string line; std::getline(in, line); ++count) {
        std::istringstream ls(line);
        std::string w1, w2, w3;
        int t = -1, i = -1;
        ASSERT_TRUE(ls >> w1 >> t >> w2 >> i >> w3) << line;
        // The range check on t must come before t is used as an index into next.
        ASSERT_TRUE(w1 == "thread" && w2 == "line" && w3 == "end" && t >= 0 && t < Writers) << line;
        EXPECT_EQ(i, next[t]++) << line; // each thread's lines stay in order
    }
    // With every line well formed and in order, the total of 6 * 400 = 2400 shows that none was
    // lost.
    EXPECT_EQ(count, Writers * Lines);
}

// Start-up runs in one fixed order; every step present must keep its place
// relative to the others, and nothing unknown may slip in.
TEST(StartupOrder, StepsRunInTheFixedOrder) {
    const std::vector<std::string> order = {
        "banner",         "CommandLine::init", "UCI::init",          "Tune::init",
        "PSQT::init",     "Bitboards::init",   "Position::init",     "Bitbases::init",
        "Endgames::init", "ThreadPool::set",   "Search::clear",      "Eval::NNUE::init",
    };
    std::size_t last = 0;
    std::vector<std::string> seen;
    for (const auto& step : Startup::steps()) {
        auto it = std::find(order.begin(), order.end(), step.name);
        // Fatal, because the index computed next means nothing for a name that was not found.
        ASSERT_NE(it, order.end()) << "unknown start-up step " << step.name;
        std::size_t at = std::size_t(it - order.begin());
        if (!seen.empty()) {
            // Strictly greater, so a step that appears twice fails as well as one out of place.
            EXPECT_GT(at, last) << step.name << " runs too early";
        }
        last = at;
        seen.push_back(step.name);
    }
    // The shell's own steps are always there, first, in this order.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4),
              std::vector<std::string>(order.begin(), order.begin() + 4));
}

TEST(StartupOrder, RunningTheStepsPrintsTheBannerAndFillsTheTable) {
    Options.clear();
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    char arg0[] = "/some/where/tarnwick";
    char* argv[] = {arg0, nullptr};
    Startup::run(1, argv);
    std::cout.rdbuf(old);

    // Only the beginning is compared, which leaves later steps free to print after the banner.
    EXPECT_EQ(captured.str().rfind(engine_info(false) + "\n", 0), 0u);
#ifndef _WIN32 // Windows takes the program's folder from the system
    EXPECT_EQ(CommandLine::binaryDirectory, "/some/where/");
#endif
    // Tuning hooks register nothing: the table holds exactly the options.
    EXPECT_EQ(Options.size(), 21u);
}

namespace {
// Static storage keeps the variable alive after the test that hands it to a tuning entry has
// ended.
int tunedParameter = 42;
}

TEST(TuningHooks, EntryCreatesItsOptionAndReadsItBack) {
    Options.clear();
    UCI::init(Options);
    // The entry is added before Tune::init, which is expected to turn it into an option holding
    // the variable's current value, with 0 and 100 as its limits.
    Tune::add(std::make_unique<Tune::IntEntry>("TestParam", tunedParameter, 0, 100));
    Tune::init();
    ASSERT_EQ(Options.count("TestParam"), 1u);
    // The value reads back as text with six decimals, even for an integer parameter.
    EXPECT_EQ(std::string(Options["TestParam"]), "42.000000");

    Options["TestParam"] = "17";
    // Setting the option is followed by read_options, which carries the text "17" over into the
    // variable.
    Tune::read_options();
    EXPECT_EQ(tunedParameter, 17);
    Options["TestParam"] = "170"; // out of range: parameter keeps its value
    Tune::read_options();
    // 170 is neither clamped to 100 nor replaced by the initial 42: the last accepted value, 17,
    // stays.
    EXPECT_EQ(tunedParameter, 17);
}
