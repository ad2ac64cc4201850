// Registry and probes on the real tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "board/movegen.h"
#include "platform/platform.h"
#include "syzygy/tb_support.h"
#include "syzygy/tbcheck.h"
#include "syzygy/tbregistry.h"

using namespace Velloran;
namespace TB = Velloran::Tablebases;

namespace {

// A position with its win/draw/loss and the sign of its distance to zero.
struct KnownCase {
    const char* fen;
    TB::WDLScore wdl;
    int dtzSign;
};

class TablebaseProbes : public ::testing::Test {
protected:
    void SetUp() override {
        TBTest::init_board_tables();
        dir_ = TBTest::test_tables();
        testing::internal::CaptureStdout();
        TB::init(dir_);
        found_ = testing::internal::GetCapturedStdout();
    }
    void TearDown() override { TB::init(""); }

    struct Probed {
        TB::WDLScore wdl;
        TB::ProbeState wdlState;
        int dtz;
        TB::ProbeState dtzState;
    };

    static Probed probe(const std::string& fen) {
        StateInfo st;
        Position pos;
        pos.set(fen, false, &st, nullptr);
        Probed p;
        p.wdl = TB::probe_win_draw_loss(pos, &p.wdlState);
        p.dtz = TB::probe_dtz(pos, &p.dtzState);
        EXPECT_EQ(pos.fen(), fen) << "position not restored";
        return p;
    }

    static void expect_known(const std::vector<KnownCase>& cases) {
        for (const auto& c : cases) {
            Probed p = probe(c.fen);
            EXPECT_EQ(p.wdl, c.wdl) << c.fen;
            EXPECT_NE(p.wdlState, TB::Failed) << c.fen;
            EXPECT_NE(p.dtzState, TB::Failed) << c.fen;
            EXPECT_EQ((p.dtz > 0) - (p.dtz < 0), c.dtzSign) << c.fen << " dtz " << p.dtz;
        }
    }

    std::string dir_, found_;
};

} // namespace

TEST(TablebaseRegistry, EnumeratesEveryEndingOnce) {
    auto lists = TB::Detail::ending_piece_lists();
    int bySize[8] = {};
    std::vector<std::string> codes;
    for (const auto& l : lists) {
        bySize[l.size()]++;
        codes.push_back(TB::Detail::ending_code(l));
    }
    EXPECT_EQ(lists.size(), 1511u);
    EXPECT_EQ(bySize[3], 5);
    EXPECT_EQ(bySize[4], 30);
    EXPECT_EQ(bySize[5], 110);
    EXPECT_EQ(bySize[6], 365);
    EXPECT_EQ(bySize[7], 1001);
    auto has = [&](const std::string& c) { return std::count(codes.begin(), codes.end(), c); };
    EXPECT_EQ(has("KPPvKN"), 1);
    EXPECT_EQ(has("KNvKPP"), 0);
    EXPECT_EQ(has("KQRvKR"), 1);
    EXPECT_EQ(has("KRvKQR"), 0);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(std::unique(codes.begin(), codes.end()), codes.end()) << "a code is registered twice";
}

// The test tables hold every 3- and 4-piece ending: 5 + 30 = 35 tables.
TEST_F(TablebaseProbes, FindsEveryShippedTable) {
    EXPECT_EQ(found_, "info string Found 35 tablebases\n");
    EXPECT_EQ(TB::MaxCardinality, 4);
    // A new scan of the same folder forgets and finds everything again.
    testing::internal::CaptureStdout();
    TB::init(dir_);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string Found 35 tablebases\n");
}

#ifdef TARNWICK_SYZYGY_DIR
// A second folder adds its endings; one found in both counts once.
TEST_F(TablebaseProbes, SecondFolderAddsTheFivePieceTables) {
    REQUIRE_FIVE_PIECE_TABLES();
    std::set<std::string> names;
    for (const std::string& d : {dir_, dir5})
        for (const auto& e : std::filesystem::directory_iterator(d))
            if (e.path().extension() == ".rtbw")
                names.insert(e.path().filename().string());
    testing::internal::CaptureStdout();
    TB::init(dir_ + ":" + dir5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string Found " + std::to_string(names.size()) + " tablebases\n");
    EXPECT_EQ(TB::MaxCardinality, 5);
}
#endif

TEST_F(TablebaseProbes, DirectoryListSyntax) {
    const std::string sep(1, Velloran::Platform::PathListSeparator); // ':', on Windows ';'
    struct Case {
        std::string paths;
        int found;
        std::string out;
    } cases[] = {
        {"", 0, ""},
        {"<empty>", 0, ""},
        {"/nonexistent/tarnwick", 0, "info string Found 0 tablebases\n"},
        {"/nonexistent/tarnwick" + sep + dir_, 4, "info string Found 35 tablebases\n"},
        {dir_ + sep, 4, "info string Found 35 tablebases\n"},
        {sep + dir_, 4, "info string Found 35 tablebases\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        TB::init(c.paths);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << "paths '" << c.paths << "'";
        EXPECT_EQ(TB::MaxCardinality, c.found) << "paths '" << c.paths << "'";
    }
}

TEST_F(TablebaseProbes, MaterialWithoutTableIsNotFound) {
    StateInfo st;
    Position pos;
    pos.set("7k/8/8/8/8/8/8/KQQQ4 w - - 0 1", false, &st, nullptr); // KQQQvK: no file
    EXPECT_EQ(TB::Detail::Registry.lookup<TB::Detail::WDL>(pos.material_key()), nullptr);
    TB::ProbeState s;
    TB::probe_win_draw_loss(pos, &s);
    EXPECT_EQ(s, TB::Failed);
}

TEST_F(TablebaseProbes, KnownPositions) {
    expect_known({
        {"8/8/8/8/8/2k5/8/KQ6 w - - 0 1", TB::Win, 1},    // KQvK, queen to move
        {"8/8/8/8/8/2k5/8/KQ6 b - - 0 1", TB::Loss, -1},  // KQvK, king to move
        {"8/8/8/4k3/8/8/8/K7 w - - 0 1", TB::Draw, 0},    // bare kings
        {"7r/8/4k3/8/8/8/1R6/K7 w - - 0 1", TB::Draw, 0}, // KRvKR
        {"7r/8/4k3/8/8/8/1R6/K7 b - - 0 1", TB::Draw, 0}, // KRvKR, black to move (mirrored lookup)
        {"8/8/8/8/8/k7/8/K1N1B3 w - - 0 1", TB::Win, 1},  // KBNvK
        {"8/8/8/3kn3/8/8/8/K6R w - - 0 1", TB::Draw, 0},  // KRvKN, knight beside its king
    });
    Probed kqk = probe("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    EXPECT_LE(kqk.dtz, 100);
}

#ifdef TARNWICK_SYZYGY_DIR
TEST_F(TablebaseProbes, KnownFivePiecePositions) {
    REQUIRE_FIVE_PIECE_TABLES();
    testing::internal::CaptureStdout();
    TB::init(dir_ + ":" + dir5);
    testing::internal::GetCapturedStdout();
    expect_known({
        {"1K1k4/1P6/8/8/8/8/r7/2R5 w - - 0 1", TB::Win, 1}, // Lucena, white to move
        {"4k3/7r/8/3KP3/8/8/8/R7 b - - 0 1", TB::Draw, 0},  // Philidor, black to move
    });
}
#endif

TEST_F(TablebaseProbes, CaptureAndEnPassantRepairs) {
    // Bare kings: a draw with no table read at all.
    Probed kk = probe("8/8/8/4k3/8/8/8/K7 w - - 0 1");
    EXPECT_EQ(kk.wdlState, TB::Success);
    EXPECT_EQ(kk.dtz, 0);

    // White wins the hanging rook: the best move is a capture.
    Probed cap = probe("8/8/8/8/8/2k5/8/KQ5r w - - 0 1");
    EXPECT_EQ(cap.wdl, TB::Win);
    EXPECT_EQ(cap.wdlState, TB::BestMoveZeroesDtz);
    EXPECT_EQ(cap.dtz, 1);

    // En-passant rights are not in the files: the capture search decides.
    // Black's exf3 e.p. leaves a pawn that queens by force.
    Probed ep = probe("8/8/8/8/4Pp2/8/8/K6k b - e3 0 1");
    EXPECT_EQ(ep.wdl, TB::Win);
    EXPECT_EQ(ep.wdlState, TB::BestMoveZeroesDtz);
    EXPECT_EQ(ep.dtz, 1);

    // Only captures are legal (the black king is boxed in): the best capture
    // answers without a table read.
    Probed onlyCaptures = probe("k7/P1K5/8/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(onlyCaptures.wdl, TB::Draw);
    EXPECT_EQ(onlyCaptures.wdlState, TB::BestMoveZeroesDtz);
    EXPECT_EQ(onlyCaptures.dtz, 0);

    // Mate in one by a quiet move (Qa8#): distance 1, whichever side to move
    // the DTZ file stores.
    Probed mate = probe("7k/8/6K1/8/8/8/Q7/8 w - - 0 1");
    EXPECT_EQ(mate.wdl, TB::Win);
    EXPECT_EQ(mate.dtz, 1);
}

// Each position's probes agree with what one ply of play implies from the
// probes of its children (the full sweep is tools/tb-consistency).
static void expect_samples_agree(const std::vector<std::string>& codes) {
    for (const std::string& code : codes) {
        TBCheck::Result r = TBCheck::check_sample(code, 150, 20261222);
        std::ostringstream ex;
        for (const auto& e : r.examples)
            ex << "\n  " << e;
        EXPECT_TRUE(r.clean()) << code << ": " << r.positions << " positions, " << r.wdlErrors << " WDL errors, "
                               << r.dtzErrors << " DTZ errors, " << r.failed << " failed" << ex.str();
        EXPECT_EQ(r.positions, 150u);
    }
}

TEST_F(TablebaseProbes, SampledPositionsAgreeWithTheirChildren) {
    expect_samples_agree({"KPvK", "KRvKP", "KQvKR", "KBNvK", "KPvKP", "KNNvK", "KQPvK", "KRRvK"});
}

#ifdef TARNWICK_SYZYGY_DIR
TEST_F(TablebaseProbes, SampledFivePiecePositionsAgreeWithTheirChildren) {
    REQUIRE_FIVE_PIECE_TABLES();
    testing::internal::CaptureStdout();
    TB::init(dir_ + ":" + dir5);
    testing::internal::GetCapturedStdout();
    expect_samples_agree({"KRPvKR", "KQRvKR", "KRBvKR"});
}
#endif

// Many threads hitting tables that are not mapped yet: each table is mapped
// once and every thread gets the answers a single thread gets.
TEST_F(TablebaseProbes, ConcurrentFirstProbesAgree) {
    const char* fens[] = {
        "8/8/8/8/1k6/8/1PK5/7r b - - 0 1",   "1K1k4/1P6/8/8/8/8/r7/8 w - - 0 1", "3k4/3r4/2K5/8/8/8/8/7Q b - - 0 1",
        "8/2k5/8/8/4r3/8/1Q6/6K1 w - - 0 1", "8/8/8/4k3/8/8/8/KBN5 w - - 0 1",   "8/8/8/8/8/2k4n/8/K3R3 w - - 0 1",
        "8/8/4k3/8/8/8/1R6/K3r3 w - - 0 1",  "8/8/8/8/4Pp2/8/8/K6k b - e3 0 1",
    };
    std::vector<std::pair<int, int>> expected;
    for (const char* fen : fens) {
        Probed p = probe(fen);
        expected.emplace_back(p.wdl, p.dtz);
    }

    testing::internal::CaptureStdout();
    TB::init(dir_); // forget every mapping
    testing::internal::GetCapturedStdout();

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int rep = 0; rep < 20; ++rep)
                for (std::size_t i = 0; i < std::size(fens); ++i) {
                    std::size_t k = (i + t) % std::size(fens);
                    StateInfo st;
                    Position pos;
                    pos.set(fens[k], false, &st, nullptr);
                    TB::ProbeState s1, s2;
                    int wdl = TB::probe_win_draw_loss(pos, &s1);
                    int dtz = TB::probe_dtz(pos, &s2);
                    if (std::make_pair(wdl, dtz) != expected[k] || s1 == TB::Failed || s2 == TB::Failed)
                        ++mismatches;
                }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches, 0);
}
