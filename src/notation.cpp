#include "notation.h"

#include <algorithm>
#include <cmath>

namespace Velloran {

std::string UCI::square(Square s) {
    return std::string{char('a' + file_of(s)), char('1' + rank_of(s))};
}

std::string UCI::move(Move m, bool chess960) {
    if (m == NO_MOVE)
        return "(none)";
    if (m == NULL_MOVE)
        return "0000";

    Square from = from_sq(m);
    Square to = to_sq(m);

    // Castling is stored as king takes own rook; standard notation names
    // the king's destination instead.
    if (type_of(m) == MOVE_CASTLING && !chess960)
        to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));

    std::string text = square(from) + square(to);
    if (type_of(m) == MOVE_PROMOTION)
        text += " pnbrqk"[promotion_type(m)];
    return text;
}

std::string UCI::value(Value v) {
    // One end-game pawn prints as 100 centipawns.
    if (std::abs(v) < ValueMateInMaxPly)
        return "cp " + std::to_string(v * 100 / PawnValueEg);

    // Full moves to mate: positive when the side to move mates.
    return "mate " + std::to_string(v > 0 ? (ValueMate - v + 1) / 2 : (-ValueMate - v) / 2);
}

int UCI::win_rate_model(Value v, int ply) {
    // The model covers 240 plies; later ones count as 240.
    const double m = std::min(240, ply) / 64.0;

    // Logistic curve whose centre a and spread b depend on the game phase.
    constexpr double as[] = {-3.68389304, 30.07065921, -60.52878723, 149.53378557};
    constexpr double bs[] = {-2.0181857, 15.85685038, -29.83452023, 47.59078827};
    const double a = (((as[0] * m + as[1]) * m) + as[2]) * m + as[3];
    const double b = (((bs[0] * m + bs[1]) * m) + bs[2]) * m + bs[3];

    const double x = std::clamp(double(100 * v) / PawnValueEg, -2000.0, 2000.0);
    return int(0.5 + 1000 / (1 + std::exp((a - x) / b)));
}

std::string UCI::wdl(Value v, int ply) {
    const int w = win_rate_model(v, ply);
    const int l = win_rate_model(-v, ply);
    const int d = 1000 - w - l;
    return " wdl " + std::to_string(w) + " " + std::to_string(d) + " " + std::to_string(l);
}

} // namespace Velloran
