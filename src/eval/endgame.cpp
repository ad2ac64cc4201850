#include "eval/endgame.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/bitbase.h"
#include "eval/bits.h"

namespace Velloran {

using Eval::Bits::forward_file_bb;
using Eval::Bits::opposite_colors;
using Eval::Bits::passed_pawn_span;

namespace {

// Drive the king towards the edge: 90 in a corner, 28 in the centre.
int push_to_edge(Square s) {
    int rd = edge_distance(rank_of(s)), fd = edge_distance(file_of(s));
    return 90 - (7 * fd * fd / 2 + 7 * rd * rd / 2);
}

// Drive the king towards the a1/h8 corners: 7 there, 0 on the a8-h1 diagonal.
int push_to_corner(Square s) { return std::abs(7 - int(rank_of(s)) - int(file_of(s))); }

// Keep the two pieces close together, or apart.
int push_close(Square s1, Square s2) { return 140 - 20 * distance(s1, s2); }
int push_away(Square s1, Square s2) { return 120 - push_close(s1, s2); }

#ifndef NDEBUG
bool verify_material(const Position& pos, Color c, Value npm, int pawnsCnt) {
    return pos.non_pawn_material(c) == npm && pos.count<PAWN>(c) == pawnsCnt;
}
#endif

// Maps a square as if the strong side were white with its only pawn on
// files a-d.
Square normalize(const Position& pos, Color strongSide, Square sq) {
    assert(pos.count<PAWN>(strongSide) == 1);

    if (file_of(pos.square<PAWN>(strongSide)) >= FILE_E)
        sq = flip_file(sq);

    return strongSide == WHITE ? sq : flip_rank(sq);
}

} // namespace

namespace Endgames {

std::pair<Map<Value>, Map<ScaleFactor>> maps;

template <EndgameCode E, typename T>
void add(const std::string& code) {
    StateInfo st;
    Position pos;
    map<T>()[pos.set(code, WHITE, &st).material_key()] = Ptr<T>(new Endgame<E>(WHITE));
    map<T>()[pos.set(code, BLACK, &st).material_key()] = Ptr<T>(new Endgame<E>(BLACK));
}

void init() {
    add<KPK>("KPK");
    add<KNNK>("KNNK");
    add<KBNK>("KBNK");
    add<KRKP>("KRKP");
    add<KRKB>("KRKB");
    add<KRKN>("KRKN");
    add<KQKP>("KQKP");
    add<KQKR>("KQKR");
    add<KNNKP>("KNNKP");

    add<KRPKR>("KRPKR");
    add<KRPKB>("KRPKB");
    add<KBPKB>("KBPKB");
    add<KBPKN>("KBPKN");
    add<KBPPKB>("KBPPKB");
    add<KRPPKRP>("KRPPKRP");
}

} // namespace Endgames

// Mate with enough material against a lone king: drive the weak king to the
// edge and bring the strong king close. A stalemated lone king is a draw.
template <>
Value Endgame<KXK>::operator()(const Position& pos) const {
    assert(verify_material(pos, weakSide, ValueZero, 0));

    if (pos.side_to_move() == weakSide && !MoveList<GEN_LEGAL>(pos).size())
        return ValueDraw;

    Square strongKing = pos.square<KING>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);

    Value result = pos.non_pawn_material(strongSide) + pos.count<PAWN>(strongSide) * PawnValueEg +
                   push_to_edge(weakKing) + push_close(strongKing, weakKing);

    if (pos.count<QUEEN>(strongSide) || pos.count<ROOK>(strongSide) ||
        (pos.count<BISHOP>(strongSide) && pos.count<KNIGHT>(strongSide)) ||
        ((pos.pieces(strongSide, BISHOP) & ~DarkSquares) && (pos.pieces(strongSide, BISHOP) & DarkSquares)))
        result = std::min(result + ValueKnownWin, ValueTbWinInMaxPly - 1);

    return strongSide == pos.side_to_move() ? result : -result;
}

// Bishop and knight: mate only in a corner of the bishop's colour, so drive
// the weak king there.
template <>
Value Endgame<KBNK>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, KnightValueMg + BishopValueMg, 0));
    assert(verify_material(pos, weakSide, ValueZero, 0));

    Square strongKing = pos.square<KING>(strongSide);
    Square strongBishop = pos.square<BISHOP>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);

    // A light-squared bishop mates in a8/h1: mirror the file so that
    // push_to_corner aims at those corners.
    Value result = ValueKnownWin + 3520 + push_close(strongKing, weakKing) +
                   420 * push_to_corner(opposite_colors(strongBishop, SQ_A1) ? flip_file(weakKing) : weakKing);

    assert(std::abs(result) < ValueTbWinInMaxPly);
    return strongSide == pos.side_to_move() ? result : -result;
}

// King and pawn against king: exact result from the bitbase.
template <>
Value Endgame<KPK>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, ValueZero, 1));
    assert(verify_material(pos, weakSide, ValueZero, 0));

    Square strongKing = normalize(pos, strongSide, pos.square<KING>(strongSide));
    Square strongPawn = normalize(pos, strongSide, pos.square<PAWN>(strongSide));
    Square weakKing = normalize(pos, strongSide, pos.square<KING>(weakSide));

    Color us = strongSide == pos.side_to_move() ? WHITE : BLACK;

    if (!Bitbases::probe(strongKing, strongPawn, weakKing, us))
        return ValueDraw;

    Value result = ValueKnownWin + PawnValueEg + Value(rank_of(strongPawn));

    return strongSide == pos.side_to_move() ? result : -result;
}

// Rook against pawn: a win unless the pawn is far advanced and supported
// by its king while the strong king is away.
template <>
Value Endgame<KRKP>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 0));
    assert(verify_material(pos, weakSide, ValueZero, 1));

    Square strongKing = pos.square<KING>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);
    Square strongRook = pos.square<ROOK>(strongSide);
    Square weakPawn = pos.square<PAWN>(weakSide);
    Square queeningSquare = make_square(file_of(weakPawn), relative_rank(weakSide, RANK_8));
    Value result;

    // The strong king stands in front of the pawn.
    if (forward_file_bb(strongSide, strongKing) & weakPawn)
        result = RookValueEg - distance(strongKing, weakPawn);

    // The weak king is too far from its pawn and from the rook.
    else if (distance(weakKing, weakPawn) >= 3 + (pos.side_to_move() == weakSide) &&
             distance(weakKing, strongRook) >= 3)
        result = RookValueEg - distance(strongKing, weakPawn);

    // An advanced pawn supported by its king with the strong king away.
    else if (relative_rank(strongSide, weakKing) <= RANK_3 && distance(weakKing, weakPawn) == 1 &&
             relative_rank(strongSide, strongKing) >= RANK_4 &&
             distance(strongKing, weakPawn) > 2 + (pos.side_to_move() == strongSide))
        result = Value(80) - 8 * distance(strongKing, weakPawn);

    else
        result = Value(200) - 8 * (distance(strongKing, weakPawn + pawn_push(weakSide)) -
                                   distance(weakKing, weakPawn + pawn_push(weakSide)) -
                                   distance(weakPawn, queeningSquare));

    return strongSide == pos.side_to_move() ? result : -result;
}

// Rook against bishop: usually a draw; push the weak king to the edge.
template <>
Value Endgame<KRKB>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 0));
    assert(verify_material(pos, weakSide, BishopValueMg, 0));

    Value result = Value(push_to_edge(pos.square<KING>(weakSide)));
    return strongSide == pos.side_to_move() ? result : -result;
}

// Rook against knight: drive the weak king to the edge and away from its
// knight.
template <>
Value Endgame<KRKN>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 0));
    assert(verify_material(pos, weakSide, KnightValueMg, 0));

    Square weakKing = pos.square<KING>(weakSide);
    Square weakKnight = pos.square<KNIGHT>(weakSide);
    Value result = Value(push_to_edge(weakKing) + push_away(weakKing, weakKnight));
    return strongSide == pos.side_to_move() ? result : -result;
}

// Queen against pawn: a win unless the pawn is on its seventh rank next to
// its king on a rook or bishop file, where the defence draws.
template <>
Value Endgame<KQKP>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, QueenValueMg, 0));
    assert(verify_material(pos, weakSide, ValueZero, 1));

    Square strongKing = pos.square<KING>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);
    Square weakPawn = pos.square<PAWN>(weakSide);

    Value result = Value(push_close(strongKing, weakKing));

    if (relative_rank(weakSide, weakPawn) != RANK_7 || distance(weakKing, weakPawn) != 1 ||
        ((FileBBB | FileDBB | FileEBB | FileGBB) & weakPawn))
        result += QueenValueEg - PawnValueEg;

    return strongSide == pos.side_to_move() ? result : -result;
}

// Queen against rook: a win; drive the weak king to the edge.
template <>
Value Endgame<KQKR>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, QueenValueMg, 0));
    assert(verify_material(pos, weakSide, RookValueMg, 0));

    Square strongKing = pos.square<KING>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);

    Value result = QueenValueEg - RookValueEg + push_to_edge(weakKing) + push_close(strongKing, weakKing);

    return strongSide == pos.side_to_move() ? result : -result;
}

// Two knights against king and pawn: winning chances grow when the weak king
// is on the edge and its pawn is far back.
template <>
Value Endgame<KNNKP>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, 2 * KnightValueMg, 0));
    assert(verify_material(pos, weakSide, ValueZero, 1));

    Value result = PawnValueEg + 2 * push_to_edge(pos.square<KING>(weakSide)) -
                   10 * relative_rank(weakSide, pos.square<PAWN>(weakSide));

    return strongSide == pos.side_to_move() ? result : -result;
}

// Two knights cannot force mate.
template <>
Value Endgame<KNNK>::operator()(const Position&) const {
    return ValueDraw;
}

// Bishop and pawns against king (weak pawns allowed): the wrong rook pawn
// with the defending king in the corner, and the blocked b/g-pawn fortress.
template <>
ScaleFactor Endgame<KBPsK>::operator()(const Position& pos) const {
    assert(pos.non_pawn_material(strongSide) == BishopValueMg);
    assert(pos.count<PAWN>(strongSide) >= 1);

    Bitboard strongPawns = pos.pieces(strongSide, PAWN);
    Bitboard allPawns = pos.pieces(PAWN);

    // All strong pawns on the a-file or all on the h-file.
    if (!(strongPawns & ~FileABB) || !(strongPawns & ~FileHBB)) {
        Square bishopSq = pos.square<BISHOP>(strongSide);
        Square queeningSq = relative_square(strongSide, make_square(file_of(lsb(strongPawns)), RANK_8));
        Square weakKing = pos.square<KING>(weakSide);

        if (opposite_colors(queeningSq, bishopSq) && distance(queeningSq, weakKing) <= 1)
            return ScaleDraw;
    }

    // All pawns on the b-file or all on the g-file.
    if ((!(allPawns & ~FileBBB) || !(allPawns & ~FileGBB)) && pos.non_pawn_material(weakSide) == 0 &&
        pos.count<PAWN>(weakSide) >= 1) {
        // The weak pawn nearest to the strong side's promotion rank.
        Square weakPawn = frontmost_sq(strongSide, pos.pieces(weakSide, PAWN));
        Square strongKing = pos.square<KING>(strongSide);
        Square weakKing = pos.square<KING>(weakSide);
        Square bishopSq = pos.square<BISHOP>(strongSide);

        // A strong pawn blocked by the weak pawn on the seventh rank that the
        // bishop cannot attack (or the only strong pawn).
        if (relative_rank(strongSide, weakPawn) == RANK_7 && (strongPawns & (weakPawn + pawn_push(weakSide))) &&
            (opposite_colors(bishopSq, weakPawn) || !more_than_one(strongPawns))) {
            int strongKingDist = distance(weakPawn, strongKing);
            int weakKingDist = distance(weakPawn, weakKing);

            if (relative_rank(strongSide, weakKing) >= RANK_7 && weakKingDist <= 2 &&
                weakKingDist <= strongKingDist)
                return ScaleDraw;
        }
    }

    return ScaleNone;
}

// Queen against rook and pawns: the rook defended by a pawn on the third
// rank in front of the king is a fortress.
template <>
ScaleFactor Endgame<KQKRPs>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, QueenValueMg, 0));
    assert(pos.count<ROOK>(weakSide) == 1);
    assert(pos.count<PAWN>(weakSide) >= 1);

    Square weakKing = pos.square<KING>(weakSide);
    Square weakRook = pos.square<ROOK>(weakSide);

    if (relative_rank(weakSide, weakKing) <= RANK_2 &&
        relative_rank(weakSide, pos.square<KING>(strongSide)) >= RANK_4 &&
        relative_rank(weakSide, weakRook) == RANK_3 &&
        (pos.pieces(weakSide, PAWN) & attacks_bb<KING>(weakKing) & pawn_attacks_bb(strongSide, weakRook)))
        return ScaleDraw;

    return ScaleNone;
}

// Rook and pawn against rook: the well-known drawing set-ups (third-rank
// defence, checks from behind, the defending king in front of the pawn) and
// the winning ones with the rook behind an advanced pawn.
template <>
ScaleFactor Endgame<KRPKR>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 1));
    assert(verify_material(pos, weakSide, RookValueMg, 0));

    // Normal form: strong side white, pawn on files a-d.
    Square strongKing = normalize(pos, strongSide, pos.square<KING>(strongSide));
    Square strongRook = normalize(pos, strongSide, pos.square<ROOK>(strongSide));
    Square strongPawn = normalize(pos, strongSide, pos.square<PAWN>(strongSide));
    Square weakKing = normalize(pos, strongSide, pos.square<KING>(weakSide));
    Square weakRook = normalize(pos, strongSide, pos.square<ROOK>(weakSide));

    File pawnFile = file_of(strongPawn);
    Rank pawnRank = rank_of(strongPawn);
    Square queeningSquare = make_square(pawnFile, RANK_8);
    int tempo = (pos.side_to_move() == strongSide);

    // Third-rank defence: the pawn is not far advanced and the weak king
    // holds the queening square.
    if (pawnRank <= RANK_5 && distance(weakKing, queeningSquare) <= 1 && strongKing <= SQ_H5 &&
        (rank_of(weakRook) == RANK_6 || (pawnRank <= RANK_3 && rank_of(strongRook) != RANK_6)))
        return ScaleDraw;

    // The pawn on the sixth rank with the strong king behind it: checks from
    // behind save the draw.
    if (pawnRank == RANK_6 && distance(weakKing, queeningSquare) <= 1 && rank_of(strongKing) + tempo <= RANK_6 &&
        (rank_of(weakRook) == RANK_1 || (!tempo && distance<File>(weakRook, strongPawn) >= 3)))
        return ScaleDraw;

    if (pawnRank >= RANK_6 && weakKing == queeningSquare && rank_of(weakRook) == RANK_1 &&
        (!tempo || distance(strongKing, strongPawn) >= 2))
        return ScaleDraw;

    // Pawn on a7 and rook on a8 with the weak king on g7 or h7 and its rook
    // behind the pawn.
    if (strongPawn == SQ_A7 && strongRook == SQ_A8 && (weakKing == SQ_H7 || weakKing == SQ_G7) &&
        file_of(weakRook) == FILE_A &&
        (rank_of(weakRook) <= RANK_3 || file_of(strongKing) >= FILE_D || rank_of(strongKing) <= RANK_5))
        return ScaleDraw;

    // The weak king blocks the pawn and the strong king is too far away.
    if (pawnRank <= RANK_5 && weakKing == strongPawn + NORTH && distance(strongKing, strongPawn) - tempo >= 2 &&
        distance(strongKing, weakRook) - tempo >= 2)
        return ScaleDraw;

    // Pawn on the seventh rank supported from behind by the rook, the strong
    // king nearer the queening square than the weak king.
    if (pawnRank == RANK_7 && pawnFile != FILE_A && file_of(strongRook) == pawnFile &&
        strongRook != queeningSquare &&
        (distance(strongKing, queeningSquare) < distance(weakKing, queeningSquare) - 2 + tempo) &&
        (distance(strongKing, queeningSquare) < distance(weakKing, strongRook) + tempo))
        return ScaleFactor(ScaleMax - 2 * distance(strongKing, queeningSquare));

    // The same with the pawn further back.
    if (pawnFile != FILE_A && file_of(strongRook) == pawnFile && strongRook < strongPawn &&
        (distance(strongKing, queeningSquare) < distance(weakKing, queeningSquare) - 2 + tempo) &&
        (distance(strongKing, strongPawn + NORTH) < distance(weakKing, strongPawn + NORTH) - 2 + tempo) &&
        (distance(weakKing, strongRook) + tempo >= 3 ||
         (distance(strongKing, queeningSquare) < distance(weakKing, strongRook) + tempo &&
          (distance(strongKing, strongPawn + NORTH) < distance(weakKing, strongPawn) + tempo))))
        return ScaleFactor(ScaleMax - 8 * distance(strongPawn, queeningSquare) -
                           2 * distance(strongKing, queeningSquare));

    // A pawn not far advanced with the weak king somewhere in its path.
    if (pawnRank <= RANK_4 && weakKing > strongPawn) {
        if (file_of(weakKing) == file_of(strongPawn))
            return ScaleFactor(10);
        if (distance<File>(weakKing, strongPawn) == 1 && distance(strongKing, weakKing) > 2)
            return ScaleFactor(24 - 2 * distance(strongKing, weakKing));
    }
    return ScaleNone;
}

// Rook and rook pawn against bishop: fortress chances when the bishop
// controls the pawn's path and the weak king is near the corner.
template <>
ScaleFactor Endgame<KRPKB>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 1));
    assert(verify_material(pos, weakSide, BishopValueMg, 0));

    if (pos.pieces(PAWN) & (FileABB | FileHBB)) {
        Square weakKing = pos.square<KING>(weakSide);
        Square weakBishop = pos.square<BISHOP>(weakSide);
        Square strongKing = pos.square<KING>(strongSide);
        Square strongPawn = pos.square<PAWN>(strongSide);
        Rank pawnRank = relative_rank(strongSide, strongPawn);
        Direction push = pawn_push(strongSide);

        // Pawn on the fifth rank on the bishop's colour: a moderate
        // reduction, a stronger one with the weak king near the corner but
        // not trapped there.
        if (pawnRank == RANK_5 && !opposite_colors(weakBishop, strongPawn)) {
            int d = distance(strongPawn + 3 * push, weakKing);

            if (d <= 2 && !(d == 0 && weakKing == strongKing + 2 * push))
                return ScaleFactor(24);
            else
                return ScaleFactor(48);
        }

        // Pawn on the sixth rank: drawn when the bishop attacks the square in
        // front of it from far enough away and the weak king is near the
        // corner.
        if (pawnRank == RANK_6 && distance(strongPawn + 2 * push, weakKing) <= 1 &&
            (attacks_bb<BISHOP>(weakBishop) & (strongPawn + push)) && distance<File>(weakBishop, strongPawn) >= 2)
            return ScaleFactor(8);
    }

    return ScaleNone;
}

// Rook and two pawns against rook and pawn: without a passed pawn and with
// the weak king in front of both pawns the ending is drawish.
template <>
ScaleFactor Endgame<KRPPKRP>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, RookValueMg, 2));
    assert(verify_material(pos, weakSide, RookValueMg, 1));

    Square strongPawn1 = lsb(pos.pieces(strongSide, PAWN));
    Square strongPawn2 = msb(pos.pieces(strongSide, PAWN));
    Square weakKing = pos.square<KING>(weakSide);
    Bitboard weakPawns = pos.pieces(weakSide, PAWN);

    // A passed strong pawn: no opinion.
    if (!(weakPawns & passed_pawn_span(strongSide, strongPawn1)) ||
        !(weakPawns & passed_pawn_span(strongSide, strongPawn2)))
        return ScaleNone;

    Rank pawnRank = std::max(relative_rank(strongSide, strongPawn1), relative_rank(strongSide, strongPawn2));

    if (distance<File>(weakKing, strongPawn1) <= 1 && distance<File>(weakKing, strongPawn2) <= 1 &&
        relative_rank(strongSide, weakKing) > pawnRank) {
        assert(pawnRank > RANK_1 && pawnRank < RANK_7);
        return ScaleFactor(7 * pawnRank);
    }
    return ScaleNone;
}

// Pawns against a lone king: rook pawns in front of the king on its own or
// an adjacent file are a draw.
template <>
ScaleFactor Endgame<KPsK>::operator()(const Position& pos) const {
    assert(pos.non_pawn_material(strongSide) == ValueZero);
    assert(pos.count<PAWN>(strongSide) >= 2);
    assert(verify_material(pos, weakSide, ValueZero, 0));

    Square weakKing = pos.square<KING>(weakSide);
    Bitboard strongPawns = pos.pieces(strongSide, PAWN);

    if (!(strongPawns & ~(FileABB | FileHBB)) && !(strongPawns & ~passed_pawn_span(weakSide, weakKing)))
        return ScaleDraw;

    return ScaleNone;
}

// Bishop and pawn against bishop: the weak king blocking the pawn on a
// square the strong bishop cannot attack, or bishops of opposite colours.
template <>
ScaleFactor Endgame<KBPKB>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, BishopValueMg, 1));
    assert(verify_material(pos, weakSide, BishopValueMg, 0));

    Square strongPawn = pos.square<PAWN>(strongSide);
    Square strongBishop = pos.square<BISHOP>(strongSide);
    Square weakBishop = pos.square<BISHOP>(weakSide);
    Square weakKing = pos.square<KING>(weakSide);

    // The weak king blocks the pawn and cannot be driven away.
    if ((forward_file_bb(strongSide, strongPawn) & weakKing) &&
        (opposite_colors(weakKing, strongBishop) || relative_rank(strongSide, weakKing) <= RANK_6))
        return ScaleDraw;

    // Bishops of opposite colours.
    if (opposite_colors(strongBishop, weakBishop))
        return ScaleDraw;

    return ScaleNone;
}

// Bishop and two pawns against bishop, opposite-coloured bishops: drawn when
// the weak king and bishop firmly control the pawns' path.
template <>
ScaleFactor Endgame<KBPPKB>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, BishopValueMg, 2));
    assert(verify_material(pos, weakSide, BishopValueMg, 0));

    Square strongBishop = pos.square<BISHOP>(strongSide);
    Square weakBishop = pos.square<BISHOP>(weakSide);

    if (!opposite_colors(strongBishop, weakBishop))
        return ScaleNone;

    Square weakKing = pos.square<KING>(weakSide);
    Square strongPawn1 = lsb(pos.pieces(strongSide, PAWN));
    Square strongPawn2 = msb(pos.pieces(strongSide, PAWN));
    Square blockSq1, blockSq2;

    if (relative_rank(strongSide, strongPawn1) > relative_rank(strongSide, strongPawn2)) {
        blockSq1 = strongPawn1 + pawn_push(strongSide);
        blockSq2 = make_square(file_of(strongPawn2), rank_of(strongPawn1));
    } else {
        blockSq1 = strongPawn2 + pawn_push(strongSide);
        blockSq2 = make_square(file_of(strongPawn1), rank_of(strongPawn2));
    }

    switch (distance<File>(strongPawn1, strongPawn2)) {
    case 0:
        // Same file: drawn when the weak king controls a square in front of
        // the leading pawn that the strong bishop cannot attack.
        if (file_of(weakKing) == file_of(blockSq1) &&
            relative_rank(strongSide, weakKing) >= relative_rank(strongSide, blockSq1) &&
            opposite_colors(weakKing, strongBishop))
            return ScaleDraw;
        else
            return ScaleNone;

    case 1:
        // Adjacent files: drawn when the defence holds the square in front of
        // the leading pawn and the square beside it on the other pawn's file.
        if (weakKing == blockSq1 && opposite_colors(weakKing, strongBishop) &&
            (weakBishop == blockSq2 || (attacks_bb<BISHOP>(blockSq2, pos.pieces()) & pos.pieces(weakSide, BISHOP)) ||
             distance<Rank>(strongPawn1, strongPawn2) >= 2))
            return ScaleDraw;

        else if (weakKing == blockSq2 && opposite_colors(weakKing, strongBishop) &&
                 (weakBishop == blockSq1 ||
                  (attacks_bb<BISHOP>(blockSq1, pos.pieces()) & pos.pieces(weakSide, BISHOP))))
            return ScaleDraw;
        else
            return ScaleNone;

    default:
        // Pawns further apart usually win.
        return ScaleNone;
    }
}

// Bishop and pawn against knight: the weak king in front of the pawn on a
// square the bishop cannot attack (or not too far up) draws.
template <>
ScaleFactor Endgame<KBPKN>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, BishopValueMg, 1));
    assert(verify_material(pos, weakSide, KnightValueMg, 0));

    Square strongPawn = pos.square<PAWN>(strongSide);
    Square strongBishop = pos.square<BISHOP>(strongSide);
    Square weakKing = pos.square<KING>(weakSide);

    if (file_of(weakKing) == file_of(strongPawn) &&
        relative_rank(strongSide, strongPawn) < relative_rank(strongSide, weakKing) &&
        (opposite_colors(weakKing, strongBishop) || relative_rank(strongSide, weakKing) <= RANK_6))
        return ScaleDraw;

    return ScaleNone;
}

// Pawn against pawn: if the position without the weak pawn is a bitbase
// draw, it is probably a draw with it as well. Advanced non-rook pawns are
// left alone.
template <>
ScaleFactor Endgame<KPKP>::operator()(const Position& pos) const {
    assert(verify_material(pos, strongSide, ValueZero, 1));
    assert(verify_material(pos, weakSide, ValueZero, 1));

    Square strongKing = normalize(pos, strongSide, pos.square<KING>(strongSide));
    Square weakKing = normalize(pos, strongSide, pos.square<KING>(weakSide));
    Square strongPawn = normalize(pos, strongSide, pos.square<PAWN>(strongSide));

    Color us = strongSide == pos.side_to_move() ? WHITE : BLACK;

    if (rank_of(strongPawn) >= RANK_5 && file_of(strongPawn) != FILE_A)
        return ScaleNone;

    return Bitbases::probe(strongKing, strongPawn, weakKing, us) ? ScaleNone : ScaleDraw;
}

} // namespace Velloran
