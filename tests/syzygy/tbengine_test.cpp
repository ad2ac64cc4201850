// The tables through the engine's own protocol: the SyzygyPath option, the
// "d" lines, and files that are no tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_process.h"
#include "syzygy/tb_support.h"

namespace fs = std::filesystem;
using TestSupport::run_engine;

namespace {

// The two tablebase lines of a "d" display, or "" if there are none.
std::string tb_lines(const std::string& out) {
    std::size_t p = out.find("Tablebases WDL:");
    if (p == std::string::npos)
        return "";
    std::size_t q = out.find('\n', out.find("Tablebases DTZ:", p));
    return out.substr(p, q - p);
}

std::string show(const std::string& paths, const std::string& fen) {
    return "setoption name UCI_Chess960 value false\nsetoption name SyzygyPath value " + paths + "\nposition fen " + fen
           + "\nd\nquit\n";
}

struct DisplayCase {
    const char* what;
    const char* fen;
    const char* lines;
};

// Each position shows the expected tablebase lines with the folder list.
void expect_display(const std::string& paths, const std::string& found, const std::vector<DisplayCase>& cases) {
    for (const auto& c : cases) {
        auto r = run_engine(show(paths, c.fen));
        EXPECT_EQ(r.exitCode, 0) << c.what;
        EXPECT_NE(r.out.find("info string Found " + found + " tablebases\n"), std::string::npos) << c.what;
        EXPECT_EQ(tb_lines(r.out), c.lines) << c.what << "\n" << r.out;
    }
}

// With the tables the search reports the tablebase score of the root, counts
// the ranked root moves as hits, and plays a move that keeps the win.
void expect_search_wins(const std::string& paths, const std::string& what, const std::string& fen, int rootMoves) {
    const std::string setup = "setoption name Use NNUE value false\nsetoption name SyzygyPath value " + paths + "\n";
    // ucinewgame waits for the search to end before it clears.
    auto r = run_engine(setup + "position fen " + fen + "\ngo depth 6\nucinewgame\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << what;
    std::size_t info = r.out.rfind("info depth");
    ASSERT_NE(info, std::string::npos) << what;
    const std::string last = r.out.substr(info, r.out.find('\n', info) - info);
    // 31753 internal units, the score of a tablebase win, in centipawns.
    EXPECT_NE(last.find("score cp 15265"), std::string::npos) << last;
    EXPECT_NE(last.find("tbhits " + std::to_string(rootMoves) + " "), std::string::npos) << last;

    std::size_t bm = r.out.find("bestmove ");
    ASSERT_NE(bm, std::string::npos);
    const std::string move = r.out.substr(bm + 9, r.out.find_first_of(" \n", bm + 9) - bm - 9);
    auto after = run_engine(setup + "position fen " + fen + " moves " + move + "\nd\nquit\n");
    EXPECT_NE(after.out.find("Tablebases WDL: Loss"), std::string::npos) << what << " after " << move;
}

} // namespace

TEST(TablebaseEngine, DisplayLinesForKnownPositions) {
    REQUIRE_TABLES();
    expect_display(dir, "35",
                   {
                       {"KQvK won", "8/8/8/8/8/2k5/8/KQ6 w - - 0 1",
                        "Tablebases WDL:  Win (Success)\nTablebases DTZ:   11 (Success)"},
                       {"KQvK lost", "8/8/8/8/8/2k5/8/KQ6 b - - 0 1",
                        "Tablebases WDL: Loss (Success)\nTablebases DTZ:  -14 (Success)"},
                       {"KRvKR drawn", "7r/8/4k3/8/8/8/1R6/K7 b - - 0 1",
                        "Tablebases WDL: Draw (Success)\nTablebases DTZ:    0 (Success)"},
                       {"winning capture", "8/8/8/8/8/2k5/8/KQ5r w - - 0 1",
                        "Tablebases WDL:  Win (Best move zeroes DTZ)\nTablebases DTZ:    1 (Best move zeroes DTZ)"},
                   });
}

#ifdef TARNWICK_SYZYGY_DIR
TEST(TablebaseEngine, DisplayLinesForFivePiecePositions) {
    REQUIRE_TABLES();
    REQUIRE_FIVE_PIECE_TABLES();
    expect_display(dir + ":" + dir5, "40",
                   {
                       {"Lucena won", "1K1k4/1P6/8/8/8/8/r7/2R5 w - - 0 1",
                        "Tablebases WDL:  Win (Success)\nTablebases DTZ:   15 (Success)"},
                       {"Philidor drawn", "4k3/7r/8/3KP3/8/8/8/R7 b - - 0 1",
                        "Tablebases WDL: Draw (Success)\nTablebases DTZ:    0 (Success)"},
                   });
}
#endif

TEST(TablebaseEngine, NoLinesWithoutTablesOrWithMorePieces) {
    REQUIRE_TABLES();
    struct Case {
        const char* what;
        std::string paths;
        const char* fen;
    } cases[] = {
        {"default path", "<empty>", "8/8/8/8/8/2k5/8/KQ6 w - - 0 1"},
        {"empty path", "", "8/8/8/8/8/2k5/8/KQ6 w - - 0 1"},
        {"missing folder", "/nonexistent/tarnwick", "8/8/8/8/8/2k5/8/KQ6 w - - 0 1"},
        {"six pieces", dir, "8/8/8/8/8/2k5/1pp5/KQR5 w - - 0 1"},
        {"castling right", dir, "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"},
    };
    for (const auto& c : cases) {
        auto r = run_engine(show(c.paths, c.fen));
        EXPECT_EQ(r.exitCode, 0) << c.what;
        EXPECT_EQ(tb_lines(r.out), "") << c.what;
        EXPECT_EQ(r.err, "") << c.what;
    }
    // Only a folder list that names something prints the count.
    EXPECT_EQ(run_engine(show("<empty>", "8/8/8/8/8/2k5/8/KQ6 w - - 0 1")).out.find("Found"), std::string::npos);
    EXPECT_NE(run_engine(show("/nonexistent/tarnwick", "8/8/8/8/8/2k5/8/KQ6 w - - 0 1"))
                  .out.find("info string Found 0 tablebases"),
              std::string::npos);
}

TEST(TablebaseEngine, DamagedFilesAtFirstUse) {
    REQUIRE_TABLES();
    std::ifstream f(dir + "/KQvK.rtbw", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    const std::string tmp = TestSupport::temp_dir();

    // Wrong size: one message, the probes fail, the engine carries on.
    std::ofstream(tmp + "/KQvK.rtbw", std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    auto r = run_engine(show(tmp, "8/8/8/8/8/2k5/8/KQ6 w - - 0 1"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("info string Syzygy file " + tmp + "/KQvK.rtbw is damaged (its size "
                         + std::to_string(bytes.size() - 3) + " is not 16 more than a multiple of 64); it is not used\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(tb_lines(r.out), "Tablebases WDL: Draw (Failed)\nTablebases DTZ:    0 (Failed)");

    // Wrong magic: a message, the probe fails, the engine carries on.
    std::string bad = bytes;
    bad[1] ^= 0x5A;
    std::ofstream(tmp + "/KQvK.rtbw", std::ios::binary) << bad;
    r = run_engine(show(tmp, "8/8/8/8/8/2k5/8/KQ6 b - - 0 1") + "isready\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("info string Syzygy file " + tmp + "/KQvK.rtbw is damaged (it does not begin with the "
                         "signature of a .rtbw file); it is not used\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(tb_lines(r.out), "Tablebases WDL: Draw (Failed)\nTablebases DTZ:    0 (Failed)");
    fs::remove_all(tmp);
}

TEST(TablebaseEngine, SearchPlaysAndScoresFromTheTables) {
    REQUIRE_TABLES();
    expect_search_wins(dir, "KQvK", "8/8/8/8/8/2k5/8/KQ6 w - - 0 1", 21);
    expect_search_wins(dir, "KRPvK", "8/8/8/8/1k6/8/1PK5/4R3 w - - 0 1", 20);
}

#ifdef TARNWICK_SYZYGY_DIR
TEST(TablebaseEngine, SearchPlaysAndScoresFromFivePieceTables) {
    REQUIRE_TABLES();
    REQUIRE_FIVE_PIECE_TABLES();
    expect_search_wins(dir + ":" + dir5, "KRPvKR", "8/8/8/8/1k6/8/1PK5/4R2r w - - 0 1", 20);
}
#endif

// Changing the folder while an endless search runs must not pull the tables
// away from the searching threads: the search is stopped first.
TEST(TablebaseEngine, NewFolderDuringAnEndlessSearch) {
    REQUIRE_TABLES();
    auto r = run_engine("setoption name Use NNUE value false\nsetoption name Threads value 2\n"
                        "setoption name SyzygyPath value "
                        + dir
                        + "\n"
                          "position fen 8/8/8/2k5/2p5/2P1R3/2K5/7r w - - 0 1\ngo infinite\n"
                          "setoption name SyzygyPath value "
                        + dir
                        + "\n"
                          "go infinite\nsetoption name SyzygyPath value "
                        + dir + "\nisready\nquit\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_NE(r.out.find("readyok"), std::string::npos);
    // The first search ended (bestmove) before the folder was scanned again.
    const std::size_t firstFound = r.out.find("info string Found");
    const std::size_t secondFound = r.out.find("info string Found", firstFound + 1);
    const std::size_t bestmove = r.out.find("bestmove");
    ASSERT_NE(secondFound, std::string::npos);
    ASSERT_NE(bestmove, std::string::npos);
    EXPECT_LT(bestmove, secondFound) << r.out.substr(0, 2000);
}
