// Root-move ranking by the tables and the probing limits it sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "engine_process.h"
#include "search/search.h"
#include "syzygy/tb_support.h"
#include "uci.h"
#include "ucioption.h"

using namespace Velloran;
namespace TB = Velloran::Tablebases;
namespace fs = std::filesystem;

namespace {

class RootRanking : public ::testing::Test {
protected:
    void SetUp() override {
        TBTest::init_board_tables();
        dir_ = TBTest::test_tables();
        if (!Options.count("SyzygyPath"))
            UCI::init(Options);
        Options["Syzygy50MoveRule"] = "true";
        Options["SyzygyProbeDepth"] = "1";
        Options["SyzygyProbeLimit"] = "7";
        set_path(dir_);
    }
    void TearDown() override {
        set_path("<empty>");
        if (!tmp_.empty())
            fs::remove_all(tmp_);
    }

    static void set_path(const std::string& p) {
        testing::internal::CaptureStdout();
        Options["SyzygyPath"] = p;
        testing::internal::GetCapturedStdout();
    }

    // The ranking's settings as the options give them.
    static TB::ProbeSettings settings() {
        return {bool(Options["Syzygy50MoveRule"]), int(Options["SyzygyProbeDepth"]), int(Options["SyzygyProbeLimit"])};
    }

    // Ranks the legal moves of fen (in generation order) and returns them.
    std::vector<Search::RootMove> rank(const std::string& fen) {
        states_ = std::make_unique<std::deque<StateInfo>>(1);
        pos_.set(fen, false, &states_->back(), nullptr);
        std::vector<Search::RootMove> moves;
        for (const ExtMove& m : MoveList<GEN_LEGAL>(pos_))
            moves.emplace_back(m.move);
        TB::rank_root_moves(pos_, moves, settings());
        EXPECT_EQ(pos_.fen(), fen) << "root position not restored";
        return moves;
    }

    // Plays the moves (in coordinate notation) from fen, keeping the history.
    void play(const std::string& fen, const std::vector<std::string>& moves) {
        states_ = std::make_unique<std::deque<StateInfo>>(1);
        pos_.set(fen, false, &states_->back(), nullptr);
        for (const auto& text : moves)
            for (const ExtMove& m : MoveList<GEN_LEGAL>(pos_))
                if (move_text(m.move) == text) {
                    states_->emplace_back();
                    pos_.do_move(m.move, states_->back());
                    break;
                }
    }

    static std::string move_text(Move m) {
        auto sq = [](Square s) { return std::string{char('a' + file_of(s)), char('1' + rank_of(s))}; };
        return sq(from_sq(m)) + sq(to_sq(m));
    }

    void expect_won_root(const std::string& fen, const std::string& winningMove, int maxCardinality);

    std::string dir_, tmp_;
    Position pos_;
    StateListPtr states_;
};

// KRvKR with a skewer along the fourth rank: Ra4+ and Rxh4.
const char* const Skewer = "K7/8/8/8/3k3r/8/8/R7 w - - 0 1";

} // namespace

// A won root (the only winning move first, rank 1000, the tablebase win
// score), the list sorted best first, and no probing inside the search.
void RootRanking::expect_won_root(const std::string& fen, const std::string& winningMove, int maxCardinality) {
    auto moves = rank(fen);
    ASSERT_TRUE(TB::RootInTB);
    EXPECT_EQ(TB::Cardinality, 0); // exact distances: no probing inside the search
    EXPECT_EQ(TB::MaxCardinality, maxCardinality);
    EXPECT_EQ(move_text(moves[0].pv[0]), winningMove);
    EXPECT_EQ(moves[0].tbRank, 1000);
    EXPECT_EQ(moves[0].tbScore, 31753);
    // Sorted best first; ranks and scores agree in order.
    for (std::size_t i = 1; i < moves.size(); ++i) {
        EXPECT_GE(moves[i - 1].tbRank, moves[i].tbRank);
        EXPECT_GE(moves[i - 1].tbScore, moves[i].tbScore);
    }
    // Losing moves exist here (a rook move that hangs something) and score as
    // losses or draws.
    EXPECT_LE(moves.back().tbScore, 0);
}

TEST_F(RootRanking, WonRootIsRankedAndTheSearchStopsProbing) {
    expect_won_root(Skewer, "a1a4", 4); // KRvKR, Ra4+ wins the rook
}

#ifdef TARNWICK_SYZYGY_DIR
TEST_F(RootRanking, WonFivePieceRootIsRanked) {
    REQUIRE_FIVE_PIECE_TABLES();
    set_path(dir_ + ":" + dir5);
    expect_won_root("8/8/8/8/8/2k2r2/P7/KR6 w - - 0 1", "b1b3", 5); // KRPvKR, Rb3+ wins the rook
}
#endif

TEST_F(RootRanking, EqualRanksKeepTheirOrder) {
    // KRvKR: most moves draw (rank 0); among equal ranks the list stays in
    // generation order.
    const std::string fen = "7r/8/4k3/8/8/8/1R6/K7 w - - 0 1";
    std::vector<Move> generated;
    {
        StateInfo st;
        Position p;
        p.set(fen, false, &st, nullptr);
        for (const ExtMove& m : MoveList<GEN_LEGAL>(p))
            generated.push_back(m.move);
    }
    auto moves = rank(fen);
    ASSERT_TRUE(TB::RootInTB);
    for (int r : {1000, 0, -1000}) {
        std::vector<Move> ranked, expected;
        for (const auto& m : moves)
            if (m.tbRank == r)
                ranked.push_back(m.pv[0]);
        for (Move g : generated)
            if (std::count(ranked.begin(), ranked.end(), g))
                expected.push_back(g);
        EXPECT_EQ(ranked, expected) << "rank " << r;
    }
}

TEST_F(RootRanking, FiftyMoveCounterAndRepetitions) {
    // With the counter at 99, a quiet non-mating move reaches 100: a draw,
    // ranked 0 with score 0, without a probe. Captures reset the counter and
    // are ranked normally.
    auto moves = rank("8/8/8/8/8/2k5/8/KQ5r w - - 99 80");
    ASSERT_TRUE(TB::RootInTB);
    EXPECT_EQ(move_text(moves[0].pv[0]), "b1h1");
    // The capture zeroes one ply from the root: 1000 - (1 + 99), still a win.
    EXPECT_EQ(moves[0].tbRank, 900);
    EXPECT_EQ(moves[0].tbScore, 31753);
    for (std::size_t i = 1; i < moves.size(); ++i) {
        EXPECT_EQ(moves[i].tbRank, 0) << move_text(moves[i].pv[0]);
        EXPECT_EQ(moves[i].tbScore, 0) << move_text(moves[i].pv[0]);
    }

    // A mate with the counter at 99 ends the game before the rule can: each
    // mating move is a win in one ply, ranked with the winning capture.
    moves = rank("7k/1Q6/6K1/8/8/8/8/7r w - - 99 80");
    ASSERT_TRUE(TB::RootInTB);
    int mates = 0;
    for (const auto& m : moves) {
        StateInfo st;
        pos_.do_move(m.pv[0], st);
        const bool mate = pos_.checkers() && MoveList<GEN_LEGAL>(pos_).size() == 0;
        const bool wins = mate || pos_.rule50_count() == 0;
        pos_.undo_move(m.pv[0]);
        mates += mate;
        EXPECT_EQ(m.tbRank, wins ? 900 : 0) << move_text(m.pv[0]);
        EXPECT_EQ(m.tbScore, wins ? 31753 : 0) << move_text(m.pv[0]);
    }
    EXPECT_GE(mates, 3);

    // Counter at 90: every win needs more than 9 plies to reset, so the rule
    // spoils it (rank below 900) and the score is a small positive value.
    moves = rank("8/8/8/4k3/8/8/8/KQ6 w - - 90 80");
    ASSERT_TRUE(TB::RootInTB);
    EXPECT_GT(moves[0].tbRank, 0);
    EXPECT_LT(moves[0].tbRank, 900);
    EXPECT_EQ(moves[0].tbScore, (std::max(3, moves[0].tbRank - 800) * 208) / 200);

    // The same without the fifty-move rule: any win scores as a win.
    Options["Syzygy50MoveRule"] = "false";
    moves = rank("8/8/8/4k3/8/8/8/KQ6 w - - 90 80");
    EXPECT_EQ(moves[0].tbScore, 31753);

    // A move completing a third occurrence is a draw: rank 0, score 0.
    Options["Syzygy50MoveRule"] = "true";
    play("8/8/8/4k3/8/8/8/KQ6 w - - 0 1", {"b1b2", "e5e6", "b2b1", "e6e5", "b1b2", "e5e6", "b2b1", "e6e5"});
    std::vector<Search::RootMove> rm;
    for (const ExtMove& m : MoveList<GEN_LEGAL>(pos_))
        rm.emplace_back(m.move);
    TB::rank_root_moves(pos_, rm, settings());
    ASSERT_TRUE(TB::RootInTB);
    auto again = std::find_if(rm.begin(), rm.end(), [](const auto& m) { return move_text(m.pv[0]) == "b1b2"; });
    ASSERT_NE(again, rm.end());
    EXPECT_EQ(again->tbRank, 0);
    EXPECT_EQ(again->tbScore, 0);
    // Other queen moves still win; after a repetition even a fast win ranks
    // below 1000 (1000 minus its distance), so progress is preferred.
    EXPECT_GT(rm[0].tbRank, 900);
    EXPECT_LT(rm[0].tbRank, 1000);
    EXPECT_EQ(rm[0].tbScore, 31753);
}

TEST_F(RootRanking, LimitsAndPositionsOutsideTheTables) {
    // Five pieces: not ranked; the limit drops to the largest table found and
    // probing then happens at any depth.
    auto moves = rank("8/8/8/8/8/2k2r2/P7/KR6 w - - 0 1");
    EXPECT_FALSE(TB::RootInTB);
    EXPECT_EQ(TB::Cardinality, 4);
    EXPECT_EQ(TB::ProbeDepth, 0);
    for (const auto& m : moves)
        EXPECT_EQ(m.tbRank, 0);

    // Castling rights keep even a small position out.
    rank("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
    EXPECT_FALSE(TB::RootInTB);

    // Limit 0: no ranking and no probing at all.
    Options["SyzygyProbeLimit"] = "0";
    rank("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    EXPECT_FALSE(TB::RootInTB);
    EXPECT_EQ(TB::Cardinality, 0);

    // A limit within the tables keeps its probe depth.
    Options["SyzygyProbeLimit"] = "3";
    Options["SyzygyProbeDepth"] = "7";
    rank("7r/8/4k3/8/8/8/1R6/K7 w - - 0 1"); // four pieces: above the limit
    EXPECT_FALSE(TB::RootInTB);
    EXPECT_EQ(TB::Cardinality, 3);
    EXPECT_EQ(TB::ProbeDepth, 7);
}

TEST_F(RootRanking, WithoutDistanceFilesRankingFallsBackToWinDrawLoss) {
    tmp_ = TestSupport::temp_dir();
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().extension() == ".rtbw")
            fs::create_symlink(e.path(), tmp_ + "/" + e.path().filename().string());
    set_path(tmp_);

    auto moves = rank(Skewer);
    ASSERT_TRUE(TB::RootInTB);
    EXPECT_EQ(moves[0].tbRank, 1000);
    EXPECT_EQ(moves[0].tbScore, 31753);
    EXPECT_EQ(TB::Cardinality, 4); // won root: the search keeps probing to make progress
    for (const auto& m : moves)
        EXPECT_TRUE(m.tbRank == 1000 || m.tbRank == 0 || m.tbRank == -1000 || std::abs(m.tbRank) == 899);

    // A drawn root ranked by win/draw/loss: the search does not probe.
    moves = rank("7r/8/4k3/8/8/8/1R6/K7 w - - 0 1");
    ASSERT_TRUE(TB::RootInTB);
    EXPECT_EQ(TB::Cardinality, 0);
}
