#include "eval/evaluate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "board/position.h"
#include "eval/classical.h"
#include "eval/context.h"
#include "eval/material.h"
#include "nnue/evaluate_nnue.h"

namespace Velloran::Eval {

namespace {

// The hybrid rule: the classical evaluation is tried first when the
// piece-square imbalance exceeds (ImbalanceBase + npm / 64) * (5 + r50), and
// its answer stands when it is at least ClassicalThreshold in size.
constexpr int ImbalanceBase = 850;
constexpr Value ClassicalThreshold = 300;

// Evaluations are damped towards a draw as the fifty-move counter grows.
constexpr int DampingBase = 207;

constexpr Value EvalLimit = ValueTbWinInMaxPly - 1;

// Values printed in pawns (end-game pawn units).
double to_pawns(Value v) { return double(v) / PawnValueEg; }

std::ostream& operator<<(std::ostream& os, Score s) {
    os << std::setw(5) << to_pawns(mg_value(s)) << " " << std::setw(5) << to_pawns(eg_value(s));
    return os;
}

// One row of the trace table (after its label).
void write_term(std::ostream& os, int t) {
    using namespace Trace;
    if (t == MATERIAL || t == IMBALANCE || t == WINNABLE || t == TOTAL)
        os << " ----  ----" << " | " << " ----  ----";
    else
        os << scores[t][WHITE] << " | " << scores[t][BLACK];

    os << " | " << scores[t][WHITE] - scores[t][BLACK] << " |\n";
}

} // namespace

// Chess960 correction for a bishop cornered behind its own pawn: 250 for
// each such bishop against its owner, from the side to move's view.
Value fix_FRC(const Position& pos) {
    constexpr Bitboard Corners = 1ULL << SQ_A1 | 1ULL << SQ_H1 | 1ULL << SQ_A8 | 1ULL << SQ_H8;

    if (!(pos.pieces(BISHOP) & Corners))
        return ValueZero;

    int correction = 0;

    if (pos.piece_on(SQ_A1) == W_BISHOP && pos.piece_on(SQ_B2) == W_PAWN)
        correction -= 50;
    if (pos.piece_on(SQ_H1) == W_BISHOP && pos.piece_on(SQ_G2) == W_PAWN)
        correction -= 50;
    if (pos.piece_on(SQ_A8) == B_BISHOP && pos.piece_on(SQ_B7) == B_PAWN)
        correction += 50;
    if (pos.piece_on(SQ_H8) == B_BISHOP && pos.piece_on(SQ_G7) == B_PAWN)
        correction += 50;

    return pos.side_to_move() == WHITE ? Value(5 * correction) : -Value(5 * correction);
}

Value evaluate(const Position& pos, Context& ctx) {
    const int npm = pos.non_pawn_material();
    // Past DampingBase the value is damped to zero already; bounding the
    // counter there keeps the damping factor between 0 and 1 and the products
    // below small for any counter a FEN may give.
    const int r50 = std::min(pos.rule50_count(), DampingBase);
    Value v = ValueZero;

    // With the network enabled the classical evaluation is tried only when
    // the piece-square material is far out of balance for the material on
    // the board and the fifty-move counter.
    bool useClassical =
        !useNNUE || std::abs(eg_value(pos.psq_sum())) * 5 > (ImbalanceBase + npm / 64) * (5 + r50);

    if (useClassical) {
        Material::Entry* me = Material::probe(pos, ctx.material);
        v = me->has_endgame_eval() ? me->evaluate(pos) : classical_value<Trace::NO_TRACE>(pos, ctx);

        // A small classical value is left to the network.
        if (useNNUE && std::abs(v) < ClassicalThreshold)
            useClassical = false;
    }

    if (!useClassical) {
        const Color stm = pos.side_to_move();
        const int scale = 1136 + 20 * npm / 1024;
        const Value nnue = NNUE::evaluate(pos, true, ctx.accumulators.get());
        const Value psq = stm == WHITE ? eg_value(pos.psq_sum()) : -eg_value(pos.psq_sum());

        // Optimism grows with the disagreement between the network and the
        // piece-square material.
        const Value optimism = ctx.optimism[stm] * (std::abs(nnue - psq) / 256 + 1);

        v = (nnue + optimism) * scale / 1024 - optimism;

        if (pos.is_chess960())
            v += fix_FRC(pos);
    }

    // Damp towards a draw as the fifty-move counter grows.
    v = v * (DampingBase - r50) / DampingBase;

    return std::clamp(v, -EvalLimit, EvalLimit);
}

std::string trace(Position& pos, Context& ctx) {
    if (pos.checkers())
        return "Final evaluation: none (in check)";

    std::stringstream ss;
    ss << std::showpoint << std::noshowpos << std::fixed << std::setprecision(2);

    std::memset(Trace::scores, 0, sizeof(Trace::scores));
    ctx.reset_bias();

    Value v = classical_value<Trace::TRACE>(pos, ctx);

    ss << " Contributing terms for the classical eval:\n"
       << "+------------+-------------+-------------+-------------+\n"
       << "|    Term    |    White    |    Black    |    Total    |\n"
       << "|            |   MG    EG  |   MG    EG  |   MG    EG  |\n"
       << "+------------+-------------+-------------+-------------+\n";

    const std::pair<const char*, int> rows[] = {
        {"|   Material | ", Trace::MATERIAL}, {"|  Imbalance | ", Trace::IMBALANCE},
        {"|      Pawns | ", PAWN},            {"|    Knights | ", KNIGHT},
        {"|    Bishops | ", BISHOP},          {"|      Rooks | ", ROOK},
        {"|     Queens | ", QUEEN},           {"|   Mobility | ", Trace::MOBILITY},
        {"|King safety | ", KING},            {"|    Threats | ", Trace::THREAT},
        {"|     Passed | ", Trace::PASSED},   {"|      Space | ", Trace::SPACE},
        {"|   Winnable | ", Trace::WINNABLE}};

    for (const auto& [label, term] : rows) {
        ss << label;
        write_term(ss, term);
    }

    ss << "+------------+-------------+-------------+-------------+\n"
       << "|      Total | ";
    write_term(ss, Trace::TOTAL);
    ss << "+------------+-------------+-------------+-------------+\n";

    if (useNNUE)
        ss << '\n' << NNUE::trace(pos) << '\n';

    ss << std::showpoint << std::showpos << std::fixed << std::setprecision(2);

    v = pos.side_to_move() == WHITE ? v : -v;
    ss << "\nClassical evaluation   " << to_pawns(v) << " (white side)\n";

    if (useNNUE) {
        v = NNUE::evaluate(pos, false);
        v = pos.side_to_move() == WHITE ? v : -v;
        ss << "NNUE evaluation        " << to_pawns(v) << " (white side)\n";
    }

    v = evaluate(pos, ctx);
    v = pos.side_to_move() == WHITE ? v : -v;
    ss << "Final evaluation       " << to_pawns(v) << " (white side)";
    if (useNNUE)
        ss << " [with scaled NNUE, hybrid, ...]";
    ss << "\n";

    return ss.str();
}

} // namespace Velloran::Eval
