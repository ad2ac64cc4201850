#include "eval/evaluate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "board/position.h"
#include "eval/classical.h"
#include "eval/material.h"
#include "eval/tables.h"

namespace Velloran::Eval {

bool useNNUE = false;
std::string currentEvalFileName = "None";

namespace {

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

Value evaluate(const Position& pos) {
    const int r50 = pos.rule50_count();

    Material::Entry* me = Material::probe(pos);
    Value v = me->has_endgame_eval() ? me->evaluate(pos) : classical_value<Trace::NO_TRACE>(pos);

    // Damp towards a draw as the fifty-move counter grows.
    v = v * (DampingBase - r50) / DampingBase;

    return std::clamp(v, -EvalLimit, EvalLimit);
}

std::string trace(Position& pos) {
    if (pos.checkers())
        return "Final evaluation: none (in check)";

    std::stringstream ss;
    ss << std::showpoint << std::noshowpos << std::fixed << std::setprecision(2);

    std::memset(Trace::scores, 0, sizeof(Trace::scores));
    reset_thread_bias(pos);

    Value v = classical_value<Trace::TRACE>(pos);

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

    ss << std::showpoint << std::showpos << std::fixed << std::setprecision(2);

    v = pos.side_to_move() == WHITE ? v : -v;
    ss << "\nClassical evaluation   " << to_pawns(v) << " (white side)\n";

    v = evaluate(pos);
    v = pos.side_to_move() == WHITE ? v : -v;
    ss << "Final evaluation       " << to_pawns(v) << " (white side)";
    ss << "\n";

    return ss.str();
}

} // namespace Velloran::Eval
