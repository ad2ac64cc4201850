#include <gtest/gtest.h>

#include <cctype>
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

// A pawn value right-aligned in five characters: blanks, an optional minus
// sign, digits, a point and two decimals.
bool is_pawns5(const std::string& f) {
    if (f.size() != 5 || f[2] != '.' || !std::isdigit(f[3]) || !std::isdigit(f[4]) || !std::isdigit(f[1]))
        return false;
    return f[0] == ' ' || f[0] == '-' || std::isdigit(f[0]);
}

// A score cell: two pawn values separated by a blank.
bool is_score_cell(const std::string& c) {
    return c.size() == 11 && c[5] == ' ' && is_pawns5(c.substr(0, 5)) && is_pawns5(c.substr(6, 5));
}

// A term row "|<label> | <white> | <black> | <total> |", 56 characters; the
// white and black cells are dashes for the rows without per-colour values.
bool is_term_row(const std::string& l, const std::string& label, bool dashed) {
    if (l.size() != 56 || l.substr(0, 1) != "|" || l.substr(1, 11) != label || l.substr(12, 3) != " | " ||
        l.substr(26, 3) != " | " || l.substr(40, 3) != " | " || l.substr(54) != " |")
        return false;
    const std::string w = l.substr(15, 11), b = l.substr(29, 11), t = l.substr(43, 11);
    const bool cells = dashed ? (w == " ----  ----" && b == " ----  ----") : (is_score_cell(w) && is_score_cell(b));
    return cells && is_score_cell(t);
}

// "<name> evaluation", blanks up to column 23, a signed pawn value and
// " (white side)".
bool is_value_line(const std::string& l, const std::string& name) {
    const std::string tail = " (white side)";
    if (l.size() < 23 + 5 + tail.size() || l.substr(0, 23) != (name + " evaluation").append(23 - name.size() - 11, ' '))
        return false;
    if (l.compare(l.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string v = l.substr(23, l.size() - 23 - tail.size());
    if (v.size() < 5 || (v[0] != '+' && v[0] != '-'))
        return false;
    const std::size_t dot = v.size() - 3;
    if (v[dot] != '.' || !std::isdigit(v[dot + 1]) || !std::isdigit(v[dot + 2]))
        return false;
    for (std::size_t i = 1; i < dot; ++i)
        if (!std::isdigit(v[i]))
            return false;
    return dot > 1;
}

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
    Value v = Eval::classical_value<Eval::Trace::NO_TRACE>(a->pos, a->ctx);
    EXPECT_EQ(Eval::evaluate(a->pos, a->ctx), v);
    EXPECT_EQ(Eval::evaluate(b->pos, b->ctx), v * 107 / 207);

    // A queen-and-rook mate against a lone king hits the cap, never a
    // tablebase or mate value.
    auto c = EvalTest::make("7k/8/5K2/8/8/8/QQQQQQQ1/QR6 w - - 0 1");
    EXPECT_EQ(Eval::evaluate(c->pos, c->ctx), 31507);
}

TEST(Evaluate, ClassicalValueIsAMultipleOfSixteen) {
    const char* fens[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 10",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11"};
    for (const char* fen : fens) {
        auto p = EvalTest::make(fen);
        EXPECT_EQ(Eval::classical_value<Eval::Trace::NO_TRACE>(p->pos, p->ctx) % 16, 0) << fen;
        // Tracing computes the same value.
        EXPECT_EQ(Eval::classical_value<Eval::Trace::TRACE>(p->pos, p->ctx),
                  Eval::classical_value<Eval::Trace::NO_TRACE>(p->pos, p->ctx))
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
    EXPECT_EQ(Eval::trace(p->pos, p->ctx), "Final evaluation: none (in check)");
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
    for (const char* fen : fens) {
        auto p = EvalTest::make(fen);
        std::vector<std::string> l = lines_of(Eval::trace(p->pos, p->ctx));
        ASSERT_EQ(l.size(), 24u) << fen;
        EXPECT_EQ(l[0], " Contributing terms for the classical eval:");
        EXPECT_EQ(l[1], sep);
        EXPECT_EQ(l[2], "|    Term    |    White    |    Black    |    Total    |");
        EXPECT_EQ(l[3], "|            |   MG    EG  |   MG    EG  |   MG    EG  |");
        EXPECT_EQ(l[4], sep);
        for (int i = 0; i < 13; ++i) {
            const bool dashed = i == 0 || i == 1 || i == 12;
            EXPECT_TRUE(is_term_row(l[5 + i], labels[i], dashed)) << l[5 + i];
        }
        EXPECT_EQ(l[18], sep);
        EXPECT_TRUE(is_term_row(l[19], "      Total", true)) << l[19];
        EXPECT_EQ(l[20], sep);
        EXPECT_EQ(l[21], "");
        EXPECT_TRUE(is_value_line(l[22], "Classical")) << l[22];
        EXPECT_TRUE(is_value_line(l[23], "Final")) << l[23];
    }
}

TEST(EvalTrace, TotalsAgreeWithTheValue) {
    // The printed classical value is the interpolation of the Total row, and
    // the Total row is the sum of the term rows (before the winnable part).
    auto p = EvalTest::make("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10");
    Eval::trace(p->pos, p->ctx);
    using namespace Eval::Trace;
    Score sum = SCORE_ZERO;
    for (int t : {int(MATERIAL), int(IMBALANCE), int(PAWN), int(KNIGHT), int(BISHOP), int(ROOK), int(QUEEN),
                  int(MOBILITY), int(KING), int(THREAT), int(PASSED), int(SPACE)})
        sum += scores[t][WHITE] - scores[t][BLACK];
    EXPECT_EQ(mg_value(sum) + mg_value(scores[WINNABLE][WHITE]), mg_value(scores[TOTAL][WHITE]));
    EXPECT_EQ(eg_value(sum) + eg_value(scores[WINNABLE][WHITE]), eg_value(scores[TOTAL][WHITE]));
}

} // namespace
