#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/classical.h"
#include "eval/eval_fixture.h"
#include "eval/evaluate.h"
#include "nnue/evaluate_nnue.h"

using namespace Velloran;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(Evaluate, FiftyMoveDampingAndClamp) {
    ASSERT_FALSE(Eval::useNNUE);
    // Same position with the counter at 0 and at 100: the value is scaled by
    // (207 - 100) / 207.
    auto a = EvalTest::make("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 3");
    auto b = EvalTest::make("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 100 3");
    Value v = Eval::classical_value<Eval::Trace::NO_TRACE>(a->pos);
    EXPECT_EQ(Eval::evaluate(a->pos), v);
    EXPECT_EQ(Eval::evaluate(b->pos), v * 107 / 207);

    // A queen-and-rook mate against a lone king hits the cap, never a
    // tablebase or mate value.
    auto c = EvalTest::make("7k/8/5K2/8/8/8/QQQQQQQ1/QR6 w - - 0 1");
    EXPECT_EQ(Eval::evaluate(c->pos), 31507);
}

TEST(Evaluate, ClassicalValueIsAMultipleOfSixteen) {
    const char* fens[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 10",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11"};
    for (const char* fen : fens) {
        auto p = EvalTest::make(fen);
        EXPECT_EQ(Eval::classical_value<Eval::Trace::NO_TRACE>(p->pos) % 16, 0) << fen;
        // Tracing computes the same value.
        EXPECT_EQ(Eval::classical_value<Eval::Trace::TRACE>(p->pos),
                  Eval::classical_value<Eval::Trace::NO_TRACE>(p->pos))
            << fen;
    }
}

TEST(Evaluate, ChessNineSixtyCorneredBishopCorrection) {
    // Each cornered bishop behind its own pawn costs its owner 250.
    auto a = EvalTest::make("bq6/1p6/8/8/8/4K3/6P1/k6B w - - 0 1", true);
    EXPECT_EQ(Eval::fix_FRC(a->pos), -250 + 250);
    auto b = EvalTest::make("q7/8/8/8/8/4K3/6P1/k6B w - - 0 1", true);
    EXPECT_EQ(Eval::fix_FRC(b->pos), -250);
    auto c = EvalTest::make("q7/8/8/8/8/4K3/6P1/k6B b - - 0 1", true);
    EXPECT_EQ(Eval::fix_FRC(c->pos), 250);
    auto d = EvalTest::make("q7/8/8/8/8/4K3/8/k6B w - - 0 1", true);
    EXPECT_EQ(Eval::fix_FRC(d->pos), 0);
}

TEST(EvalTrace, InCheckPrintsOnlyTheNotice) {
    auto p = EvalTest::make("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    EXPECT_EQ(Eval::trace(p->pos), "Final evaluation: none (in check)");
}

TEST(EvalTrace, TableLayout) {
    ASSERT_FALSE(Eval::useNNUE);
    const char* fens[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
                          "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
                          "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16"};
    const std::string sep = "+------------+-------------+-------------+-------------+";
    const char* labels[] = {"   Material", "  Imbalance", "      Pawns", "    Knights", "    Bishops",
                            "      Rooks", "     Queens", "   Mobility", "King safety", "    Threats",
                            "     Passed", "      Space", "   Winnable"};
    // A pawn value right-aligned in five characters.
    const std::string num = "[- ]*[0-9]+\\.[0-9]{2}";
    const std::string cell = num + " " + num;
    const std::regex dashRow("\\|([ A-Za-z]{11}) \\|  ----  ---- \\|  ----  ---- \\| " + cell + " \\|");
    const std::regex fullRow("\\|([ A-Za-z]{11}) \\| " + cell + " \\| " + cell + " \\| " + cell + " \\|");
    const std::regex valueLine("(Classical|Final) evaluation +[+-][0-9]+\\.[0-9]{2} \\(white side\\)");

    for (const char* fen : fens) {
        auto p = EvalTest::make(fen);
        std::vector<std::string> l = lines_of(Eval::trace(p->pos));
        ASSERT_EQ(l.size(), 24u) << fen;
        EXPECT_EQ(l[0], " Contributing terms for the classical eval:");
        EXPECT_EQ(l[1], sep);
        EXPECT_EQ(l[2], "|    Term    |    White    |    Black    |    Total    |");
        EXPECT_EQ(l[3], "|            |   MG    EG  |   MG    EG  |   MG    EG  |");
        EXPECT_EQ(l[4], sep);
        for (int i = 0; i < 13; ++i) {
            std::smatch m;
            const bool dashed = i == 0 || i == 1 || i == 12;
            ASSERT_TRUE(std::regex_match(l[5 + i], m, dashed ? dashRow : fullRow)) << l[5 + i];
            EXPECT_EQ(l[5 + i].size(), sep.size()) << l[5 + i];
            EXPECT_EQ(m[1].str(), labels[i]);
        }
        EXPECT_EQ(l[18], sep);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l[19], m, dashRow)) << l[19];
        EXPECT_EQ(m[1].str(), "      Total");
        EXPECT_EQ(l[20], sep);
        EXPECT_EQ(l[21], "");
        EXPECT_TRUE(std::regex_match(l[22], valueLine)) << l[22];
        EXPECT_TRUE(std::regex_match(l[23], valueLine)) << l[23];
        EXPECT_EQ(l[22].substr(0, 23), "Classical evaluation   ");
        EXPECT_EQ(l[23].substr(0, 23), "Final evaluation       ");
    }
}

TEST(EvalTrace, TotalsAgreeWithTheValue) {
    // The printed classical value is the interpolation of the Total row, and
    // the Total row is the sum of the term rows (before the winnable part).
    auto p = EvalTest::make("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10");
    Eval::trace(p->pos);
    using namespace Eval::Trace;
    Score sum = SCORE_ZERO;
    for (int t : {int(MATERIAL), int(IMBALANCE), int(PAWN), int(KNIGHT), int(BISHOP), int(ROOK), int(QUEEN),
                  int(MOBILITY), int(KING), int(THREAT), int(PASSED), int(SPACE)})
        sum += scores[t][WHITE] - scores[t][BLACK];
    EXPECT_EQ(mg_value(sum) + mg_value(scores[WINNABLE][WHITE]), mg_value(scores[TOTAL][WHITE]));
    EXPECT_EQ(eg_value(sum) + eg_value(scores[WINNABLE][WHITE]), eg_value(scores[TOTAL][WHITE]));
}

} // namespace
