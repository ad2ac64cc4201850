/*
 * Builds the table that gives every piece on every square one packed middle-game and endgame
 * score, its material value plus a placement bonus. The constant bonus tables are written from
 * white's side only; init() combines them with the piece values and derives black's entries by
 * mirroring and negating white's. The table holds only zeros until init() has run, so that call
 * must come before any score is read from it. Running it again writes the same values.
 */
#include "eval/psqt.h"

#include <algorithm>

namespace Velloran::PSQT {

// Indexed by piece, then square, and signed from white's point of view: black's entries are
// negated, so adding up the entries of all pieces on a board gives white minus black.
Score psq[PIECE_NB][SQUARE_NB];

namespace {

// Shorthand that keeps the tables readable; it is undefined again after them so the short name
// does not reach later code.
#define S(mg, eg) make_score(mg, eg)

// Bonus[piece type][rank][file distance from the nearer edge], symmetric
// between the queen side and the king side. Ranks from white's point of view.
constexpr Score Bonus[PIECE_TYPE_NB][RANK_NB][4] = {
    {},
    {},
    { // Knight
        {S(-175, -96), S(-92, -65), S(-74, -49), S(-73, -21)},
        {S(-77, -67), S(-41, -54), S(-27, -18), S(-15, 8)},
        {S(-61, -40), S(-17, -27), S(6, -8), S(12, 29)},
        {S(-35, -35), S(8, -2), S(40, 13), S(49, 28)},
        {S(-34, -45), S(13, -16), S(44, 9), S(51, 39)},
        {S(-9, -51), S(22, -44), S(58, -16), S(53, 17)},
        {S(-67, -69), S(-27, -50), S(4, -51), S(37, 12)},
        {S(-201, -100), S(-83, -88), S(-56, -56), S(-26, -17)}},
    { // Bishop
        {S(-37, -40), S(-4, -21), S(-6, -26), S(-16, -8)},
        {S(-11, -26), S(6, -9), S(13, -12), S(3, 1)},
        {S(-5, -11), S(15, -1), S(-4, -1), S(12, 7)},
        {S(-4, -14), S(8, -4), S(18, 0), S(27, 12)},
        {S(-8, -12), S(20, -1), S(15, -10), S(22, 11)},
        {S(-11, -21), S(4, 4), S(1, 3), S(8, 4)},
        {S(-12, -22), S(-10, -14), S(4, -1), S(0, 1)},
        {S(-34, -32), S(1, -29), S(-10, -26), S(-16, -17)}},
    { // Rook
        {S(-31, -9), S(-20, -13), S(-14, -10), S(-5, -9)},
        {S(-21, -12), S(-13, -9), S(-8, -1), S(6, -2)},
        {S(-25, 6), S(-11, -8), S(-1, -2), S(3, -6)},
        {S(-13, -6), S(-5, 1), S(-4, -9), S(-6, 7)},
        {S(-27, -5), S(-15, 8), S(-4, 7), S(3, -6)},
        {S(-22, 6), S(-2, 1), S(6, -7), S(12, 10)},
        {S(-2, 4), S(12, 5), S(16, 20), S(18, -5)},
        {S(-17, 18), S(-19, 0), S(-1, 19), S(9, 13)}},
    { // Queen
        {S(3, -69), S(-5, -57), S(-5, -47), S(4, -26)},
        {S(-3, -54), S(5, -31), S(8, -22), S(12, -4)},
        {S(-3, -39), S(6, -18), S(13, -9), S(7, 3)},
        {S(4, -23), S(5, -3), S(9, 13), S(8, 24)},
        {S(0, -29), S(14, -6), S(12, 9), S(5, 21)},
        {S(-4, -38), S(10, -18), S(6, -11), S(8, 1)},
        {S(-5, -50), S(6, -27), S(10, -24), S(8, -8)},
        {S(-2, -74), S(-2, -52), S(1, -43), S(-2, -34)}},
    { // King
        {S(271, 1), S(327, 45), S(271, 85), S(198, 76)},
        {S(278, 53), S(303, 100), S(234, 133), S(179, 135)},
        {S(195, 88), S(258, 130), S(169, 169), S(120, 175)},
        {S(164, 103), S(190, 156), S(138, 172), S(98, 172)},
        {S(154, 96), S(179, 166), S(105, 199), S(70, 199)},
        {S(123, 92), S(145, 172), S(81, 184), S(31, 191)},
        {S(88, 47), S(120, 121), S(65, 116), S(33, 131)},
        {S(59, 11), S(89, 59), S(45, 73), S(-1, 78)}},
};

// Pawn bonus by rank and file (not mirrored: the pawn structure is not
// symmetric between the two wings).
constexpr Score PBonus[RANK_NB][FILE_NB] = {
    {},
    {S(2, -8), S(4, -6), S(11, 9), S(18, 5), S(16, 16), S(21, 6), S(9, -6), S(-3, -18)},
    {S(-9, -9), S(-15, -7), S(11, -10), S(15, 5), S(31, 2), S(23, 3), S(6, -8), S(-20, -5)},
    {S(-3, 7), S(-20, 1), S(8, -8), S(19, -2), S(39, -14), S(17, -13), S(2, -11), S(-5, -6)},
    {S(11, 12), S(-4, 6), S(-11, 2), S(2, -6), S(11, -5), S(0, -4), S(-12, 14), S(5, 9)},
    {S(3, 27), S(-11, 18), S(-6, 19), S(22, 29), S(-8, 30), S(-5, 9), S(-14, 8), S(-11, 14)},
    {S(-7, -1), S(6, -14), S(-2, 13), S(-11, 22), S(4, 24), S(-14, 17), S(10, 7), S(-9, 7)},
    {},
};

#undef S

} // namespace

void init() {
    for (PieceType pt = PAWN; pt <= KING; ++pt) {
        const Piece pc = make_piece(WHITE, pt);
        // The bonuses are offsets on top of this value, so a change to PieceValue carries into the
        // table without touching them.
        const Score value = make_score(PieceValue[MG][pc], PieceValue[EG][pc]);

        for (Square s = SQ_A1; s <= SQ_H8; ++s) {
            const File f = file_of(s);
            const Rank r = rank_of(s);
            // Folding the file keeps the index within the four columns: the g-file is 6, min(6, 1)
            // = 1, so a knight on g1 reads S(-92, -65), the same as on b1. Pawns use the real
            // file, so d4 gives S(19, -2) but e4 gives S(39, -14). Their row in Bonus is empty and
            // would yield zero.
            const Score bonus = pt == PAWN ? PBonus[r][f] : Bonus[pt][r][std::min(int(f), 7 - int(f))];
            psq[pc][s] = value + bonus;
            // The black piece on the mirrored square takes the exact negative: a knight on g8 gets
            // minus the g1 entry. This reads the line above, so the order matters.
            psq[~pc][flip_rank(s)] = -psq[pc][s];
        }
    }
}

} // namespace Velloran::PSQT
