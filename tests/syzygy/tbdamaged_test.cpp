// Damaged or foreign files in a tablebase folder: a size that cannot be a
// table, a wrong magic number or headers that point outside the file make
// the table unusable with one message, and nothing else breaks; in the
// probing code and through the engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "search/engine_pipe.h"
#include "syzygy/tb_support.h"
#include "temp_folder.h"

using namespace Velloran;
namespace TB = Velloran::Tablebases;
namespace fs = std::filesystem;

namespace {

class DamagedTables : public ::testing::Test {
protected:
    void SetUp() override {
        TBTest::init_board_tables();
        src_ = TBTest::test_tables();
        dir_ = TestSupport::make_temp_folder("tarnwick-tb-");
    }
    void TearDown() override {
        TB::init("");
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    std::string read(const std::string& name) {
        std::ifstream f(src_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }
    void scan() {
        testing::internal::CaptureStdout();
        TB::init(dir_);
        testing::internal::GetCapturedStdout();
    }

    static TB::ProbeState probe_wdl(const std::string& fen) {
        StateInfo st;
        Position pos;
        pos.set(fen, false, &st, nullptr);
        TB::ProbeState s;
        TB::probe_win_draw_loss(pos, &s);
        return s;
    }

    std::string src_, dir_;
};

const char* const KQvK = "8/8/8/8/8/2k5/8/KQ6 b - - 0 1";

} // namespace

TEST_F(DamagedTables, WrongMagicIsReportedOnceAndTheTableFails) {
    std::string bytes = read("KQvK.rtbw");
    bytes[0] ^= 0xFF;
    write("KQvK.rtbw", bytes);
    scan();
    EXPECT_EQ(TB::MaxCardinality, 3);

    testing::internal::CaptureStdout();
    EXPECT_EQ(probe_wdl(KQvK), TB::Failed);
    EXPECT_EQ(probe_wdl(KQvK), TB::Failed); // not retried
    // A new registry (as at every new game) tries the file again, but the
    // same fault of the same file is not named twice.
    TB::init(dir_);
    EXPECT_EQ(probe_wdl(KQvK), TB::Failed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string Syzygy file " + dir_
                  + "/KQvK.rtbw is damaged (it does not begin with the signature of a .rtbw file); it is not used\n"
                  + "info string Found 1 tablebases\n");

    // A DTZ file where a WDL file belongs has the wrong magic as well.
    write("KRvK.rtbw", read("KRvK.rtbz"));
    scan();
    testing::internal::CaptureStdout();
    EXPECT_EQ(probe_wdl("8/8/8/8/8/2k5/8/KR6 b - - 0 1"), TB::Failed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("KRvK.rtbw is damaged (it does not begin with the signature"),
              std::string::npos);
}

TEST_F(DamagedTables, SizeThatCannotBeATableIsReportedAndTheTableFails) {
    const std::string bytes = read("KQvK.rtbw");
    ASSERT_EQ(bytes.size() % 64, 16u);

    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"one byte short", bytes.substr(0, bytes.size() - 1)},
        {"one byte long", bytes + '\0'},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        write("KQvK.rtbw", c.content);
        scan();
        testing::internal::CaptureStdout();
        EXPECT_EQ(probe_wdl(KQvK), TB::Failed) << c.what;
        EXPECT_EQ(probe_wdl(KQvK), TB::Failed) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "info string Syzygy file " + dir_ + "/KQvK.rtbw is damaged (its size "
                      + std::to_string(c.content.size())
                      + " is not 16 more than a multiple of 64); it is not used\n")
            << c.what;
    }
}

TEST_F(DamagedTables, TruncatedToAPlausibleSizeFailsWithoutReadingOutside) {
    const std::string bytes = read("KRvKP.rtbw");
    // 64 * n + 16 bytes passes the size test; the headers then describe data
    // beyond the end of the file.
    for (std::size_t units : {std::size_t(1), bytes.size() / 128, bytes.size() / 64 - 1}) {
        write("KRvKP.rtbw", bytes.substr(0, 64 * units + 16));
        scan();
        testing::internal::CaptureStdout();
        EXPECT_EQ(probe_wdl("8/8/8/8/8/3k4/p7/K6R b - - 0 1"), TB::Failed) << units;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("info string Syzygy file " + dir_ + "/KRvKP.rtbw is damaged (", 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }

    // Tables beside the damaged one still answer.
    write("KQvK.rtbw", read("KQvK.rtbw"));
    scan();
    EXPECT_NE(probe_wdl(KQvK), TB::Failed);
}

TEST_F(DamagedTables, MissingDtzFileFailsOnlyTheDtzProbe) {
    write("KQvK.rtbw", read("KQvK.rtbw"));
    scan();
    StateInfo st;
    Position pos;
    pos.set(KQvK, false, &st, nullptr);
    TB::ProbeState s;
    EXPECT_EQ(TB::probe_win_draw_loss(pos, &s), TB::Loss);
    EXPECT_EQ(s, TB::Success);
    TB::probe_dtz(pos, &s);
    EXPECT_EQ(s, TB::Failed);
}

namespace {

// A folder with links to every test table but one, which is written damaged.
std::string folder_with(const std::string& damagedName, const std::string& bytes, const std::string& parent = "/tmp") {
    const std::string tables = TBTest::test_tables();
    std::string tmpl = parent + "/tarnwick-tb-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return "";
    for (const auto& entry : fs::directory_iterator(tables)) {
        const std::string name = entry.path().filename().string();
        if (name != damagedName && (entry.path().extension() == ".rtbw" || entry.path().extension() == ".rtbz"))
            fs::create_symlink(entry.path(), tmpl + "/" + name);
    }
    if (!bytes.empty())
        std::ofstream(tmpl + "/" + damagedName, std::ios::binary) << bytes;
    return tmpl;
}

std::string table_bytes(const std::string& name) {
    std::ifstream f(TBTest::test_tables() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string cut_plausibly(std::string b) {
    b.resize(64 * (b.size() / 128) + 16);
    return b;
}

// What the engine said and did in one session on a folder.
struct Session {
    std::vector<std::string> lines;
    std::string bestmove;
    bool answered = false; // readyok after the search
    int exitCode = -1;

    std::size_t count(const std::string& text) const {
        return std::size_t(std::count_if(lines.begin(), lines.end(),
                                         [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    std::string first(const std::string& prefix) const {
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0)
                return l;
        return "";
    }
    std::string last(const std::string& prefix) const {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->rfind(prefix, 0) == 0)
                return *it;
        return "";
    }
};

// Two threads, so that the table may be first needed by either; the board
// shown (which probes) before and after a search that probes too, and once
// more in a new game.
Session play(const std::string& dir, const std::string& fen) {
    TestSupport::EnginePipe e;
    Session s;
    if (!e.started())
        return s;
    e.send("setoption name Use NNUE value false");
    e.send("setoption name Threads value 2");
    e.send("setoption name SyzygyPath value " + dir);
    e.send("position fen " + fen);
    e.send("d");
    e.send("go depth 8");
    e.wait_for("bestmove", 60000, &s.bestmove);
    e.send("d");
    // A new game reads the folder again; the file is not named again.
    e.send("ucinewgame");
    e.send("position fen " + fen);
    e.send("d");
    e.send("isready");
    s.answered = e.wait_for("readyok", 60000);
    e.send("quit");
    s.exitCode = e.wait_exit(30000);
    s.lines = e.lines;
    return s;
}

} // namespace

// Each damaged file is named once, in one info string, however often and
// from however many threads its table is probed; its probes then fail as if
// it were absent, the search answers with a move and the engine goes on.
TEST(DamagedTablesInTheEngine, AFileCostsItsTableNeverTheGame) {
    REQUIRE_TABLES();
    std::string wrongPieces = table_bytes("KRvKP.rtbw");
    wrongPieces[6] = char((wrongPieces[6] & 0xF0) | 5); // a queen in KRvKP
    std::string wrongMagic = table_bytes("KQvK.rtbz");
    wrongMagic[2] ^= 0x10;
    std::string badIndex = table_bytes("KQvKR.rtbw");
    for (std::size_t i = 200; i < 1200; ++i) // sparse index and block lengths
        badIndex[i] = char(0xFF);

    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        const char* fen;
        std::string problem;    // after "Syzygy file <path> "; "" for none
        const char* failedLine; // the display line that fails, or ""
    } cases[] = {
        {"cut short", "KQvK.rtbw", table_bytes("KQvK.rtbw").substr(0, 269), "8/8/8/3k4/8/8/8/KQ6 w - - 0 1",
         "is damaged (its size 269 is not 16 more than a multiple of 64)", "Tablebases WDL: Draw (Failed)"},
        {"cut to 64n+16, distance file with pawns", "KPPvK.rtbz", cut_plausibly(table_bytes("KPPvK.rtbz")),
         "8/8/8/3k4/8/8/PP6/K7 w - - 0 1", "is damaged (its compressed data ends beyond the file)", ""},
        {"cut to 64n+16, distance file", "KBBvK.rtbz", cut_plausibly(table_bytes("KBBvK.rtbz")),
         "8/8/8/8/5k2/8/BB6/K7 w - - 0 1", "is damaged (its compressed data ends beyond the file)",
         "Tablebases DTZ:    0 (Failed)"},
        {"cut to 64n+16, pawns on both sides", "KPvKP.rtbw", cut_plausibly(table_bytes("KPvKP.rtbw")),
         "8/8/3k4/3p4/8/3P4/8/K7 w - - 0 1", "is damaged (its compressed data ends beyond the file)",
         "Tablebases WDL: Draw (Failed)"},
        {"pieces of another ending", "KRvKP.rtbw", wrongPieces, "8/8/8/3k4/8/3p4/8/KR6 w - - 0 1",
         "is damaged (its header does not list the pieces of KRvKP)", "Tablebases WDL: Draw (Failed)"},
        {"wrong magic", "KQvK.rtbz", wrongMagic, "8/8/8/3k4/8/8/8/KQ6 w - - 0 1",
         "is damaged (it does not begin with the signature of a .rtbz file)", "Tablebases DTZ:    0 (Failed)"},
        // Not visible when the file is mapped: wrong values or failed probes.
        {"damaged sparse index", "KQvKR.rtbw", badIndex, "8/8/8/3k4/8/7r/8/KQ6 w - - 0 1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = folder_with(c.file, c.bytes);
        ASSERT_FALSE(dir.empty());
        const Session s = play(dir, c.fen);
        const std::string named = "Syzygy file " + dir + "/" + c.file;
        if (c.problem.empty())
            EXPECT_EQ(s.count(named), 0u);
        else {
            EXPECT_EQ(s.count(named), 1u);
            EXPECT_EQ(s.first("info string Syzygy"), "info string " + named + " " + c.problem + "; it is not used");
        }
        if (*c.failedLine) {
            EXPECT_EQ(s.count(c.failedLine), 3u); // every display
        }
        EXPECT_EQ(s.bestmove.rfind("bestmove ", 0), 0u) << s.bestmove;
        EXPECT_EQ(s.bestmove.find("(none)"), std::string::npos) << s.bestmove;
        EXPECT_TRUE(s.answered);
        EXPECT_EQ(s.exitCode, 0);
        fs::remove_all(dir);
    }
}

// The root is ranked by what remains: without the distance file the
// win/draw/loss file still gives the search its tablebase score; without
// the win/draw/loss file nothing does.
TEST(DamagedTablesInTheEngine, RootRankingFallsBack) {
    REQUIRE_TABLES();
    const char* const fen = "8/8/8/3k4/8/8/8/KQ6 w - - 0 1";
    const std::string tbWin = "score cp 15265"; // 31753 internal units

    const std::string noDtz = folder_with("KQvK.rtbz", table_bytes("KQvK.rtbz").substr(0, 100));
    Session s = play(noDtz, fen);
    EXPECT_EQ(s.count("Syzygy file " + noDtz + "/KQvK.rtbz is damaged"), 1u);
    EXPECT_NE(s.last("info depth").find(tbWin), std::string::npos) << s.last("info depth");
    EXPECT_TRUE(s.answered);
    fs::remove_all(noDtz);

    const std::string noWdl = folder_with("KQvK.rtbw", table_bytes("KQvK.rtbw").substr(0, 100));
    s = play(noWdl, fen);
    EXPECT_EQ(s.count("Syzygy file " + noWdl + "/KQvK.rtbw is damaged"), 1u);
    EXPECT_EQ(s.last("info depth").find(tbWin), std::string::npos) << s.last("info depth");
    EXPECT_EQ(s.bestmove.find("(none)"), std::string::npos) << s.bestmove;
    EXPECT_TRUE(s.answered);
    fs::remove_all(noWdl);
}

// A file too large for the address space cannot be mapped: said, and the
// engine goes on. Made as a sparse file on a memory file system, where a
// file of 200 TiB costs nothing.
TEST(DamagedTablesInTheEngine, FileThatCannotBeMappedIsNamed) {
    REQUIRE_TABLES();
    const std::string shm = folder_with("KQvK.rtbw", "", "/dev/shm");
    if (shm.empty())
        GTEST_SKIP() << "no /dev/shm for a sparse file";
    std::string head = table_bytes("KQvK.rtbw").substr(0, 64);
    std::ofstream(shm + "/KQvK.rtbw", std::ios::binary) << head;
    if (truncate((shm + "/KQvK.rtbw").c_str(), (off_t(200) << 40) + 16) != 0) {
        fs::remove_all(shm);
        GTEST_SKIP() << "cannot make a sparse file of 200 TiB in /dev/shm";
    }
    const Session s = play(shm, "8/8/8/3k4/8/8/8/KQ6 w - - 0 1");
    EXPECT_EQ(s.count("info string Syzygy file " + shm + "/KQvK.rtbw cannot be mapped ("), 1u);
    EXPECT_EQ(s.count("Tablebases WDL: Draw (Failed)"), 3u);
    EXPECT_EQ(s.bestmove.find("(none)"), std::string::npos) << s.bestmove;
    EXPECT_TRUE(s.answered);
    EXPECT_EQ(s.exitCode, 0);
    fs::remove_all(shm);
}
