#include "eval/pawns.h"

#include <algorithm>
#include <cassert>

#include "eval/bits.h"

namespace Velloran::Pawns {

using Eval::Bits::adjacent_files_bb;
using Eval::Bits::forward_file_bb;
using Eval::Bits::forward_ranks_bb;
using Eval::Bits::passed_pawn_span;
using Eval::Bits::pawn_attack_span;
using Eval::Bits::pawn_double_attacks_bb;

namespace {

#define S(mg, eg) make_score(mg, eg)

// Pawn-structure penalties
constexpr Score Backward = S(9, 22);
constexpr Score Doubled = S(13, 51);
constexpr Score DoubledEarly = S(20, 7);
constexpr Score Isolated = S(3, 15);
constexpr Score WeakLever = S(4, 58);
constexpr Score WeakUnopposed = S(13, 24);

// Bonus for a blocked pawn on the fifth and on the sixth rank
constexpr Score BlockedPawn[2] = {S(-17, -6), S(-9, 2)};

constexpr Score BlockedStorm[RANK_NB] = {S(0, 0), S(0, 0), S(75, 78), S(-8, 16),
                                         S(-6, 10), S(-6, 6), S(0, 2), S(0, 0)};

// Connected pawn bonus by relative rank
constexpr int Connected[RANK_NB] = {0, 5, 7, 11, 23, 48, 87, 0};

// Middle-game bonus per pawn supporting a connected pawn
constexpr int SupportBonus = 22;

// Strength of our pawn shelter in front of the king, by file distance from
// the edge and the relative rank of our nearest pawn on that file (0 = none).
constexpr Value ShelterStrength[4][RANK_NB] = {{-5, 82, 92, 54, 36, 22, 28, 0},
                                               {-44, 63, 33, -50, -30, -12, -62, 0},
                                               {-11, 77, 22, -6, 31, 8, -45, 0},
                                               {-39, -12, -29, -50, -43, -68, -164, 0}};

// Danger of an enemy pawn storm on a file that is not blocked by our pawn,
// indexed the same way by the enemy pawn's relative rank (0 = none).
constexpr Value UnblockedStorm[4][RANK_NB] = {{87, -288, -168, 96, 47, 44, 46, 0},
                                              {42, -25, 120, 45, 34, -9, 24, 0},
                                              {-8, 51, 167, 35, -4, -16, -12, 0},
                                              {-17, -13, 100, 4, 9, -16, -31, 0}};

// King on a file without our pawns [ours missing][theirs missing]
constexpr Score KingOnFile[2][2] = {{S(-21, 10), S(-7, 1)}, {S(0, -3), S(9, -4)}};

#undef S

template <Color Us>
Score evaluate(const Position& pos, Entry* e) {
    constexpr Color Them = ~Us;
    constexpr Direction Up = pawn_push(Us);
    constexpr Direction Down = Direction(-Up);

    Bitboard neighbours, stoppers, support, phalanx, opposed;
    Bitboard lever, leverPush, blocked;
    Square s;
    bool backward, passed, doubled;
    Score score = SCORE_ZERO;
    Bitboard b = pos.pieces(Us, PAWN);

    Bitboard ourPawns = pos.pieces(Us, PAWN);
    Bitboard theirPawns = pos.pieces(Them, PAWN);

    Bitboard doubleAttackThem = pawn_double_attacks_bb<Them>(theirPawns);

    e->passedPawns[Us] = 0;
    e->kingSquares[Us] = SQUARE_NONE;
    e->pawnAttacks[Us] = e->attackSpan[Us] = pawn_attacks_bb<Us>(ourPawns);
    e->blockedCount += popcount(shift<Up>(ourPawns) & (theirPawns | doubleAttackThem));

    // The early doubled penalty applies only while none of their pawns is
    // fixed in front of one of ours.
    const bool noneFixed = !(ourPawns & shift<Down>(theirPawns | pawn_attacks_bb<Them>(theirPawns)));

    while (b) {
        s = pop_lsb(b);
        Rank r = relative_rank(Us, s);

        opposed = theirPawns & forward_file_bb(Us, s);
        blocked = theirPawns & (s + Up);
        stoppers = theirPawns & passed_pawn_span(Us, s);
        lever = theirPawns & pawn_attacks_bb(Us, s);
        leverPush = theirPawns & pawn_attacks_bb(Us, s + Up);
        doubled = ourPawns & (s - Up);
        neighbours = ourPawns & adjacent_files_bb(s);
        phalanx = neighbours & rank_bb(s);
        support = neighbours & rank_bb(s - Up);

        if (doubled && noneFixed)
            score -= DoubledEarly;

        // Backward: behind all our pawns on the adjacent files and unable to
        // advance safely.
        backward = !(neighbours & forward_ranks_bb(Them, s + Up)) && (leverPush | blocked);

        // A pawn that can still advance widens the attack span.
        if (!backward && !blocked)
            e->attackSpan[Us] |= pawn_attack_span(Us, s);

        // Candidate passed pawn: no stoppers except levers; or only the
        // lever-push squares stop it and our phalanx outnumbers them; or a
        // single blocker on an advanced rank that a supporting pawn can
        // lever. The evaluation refines the candidates.
        passed = !(stoppers ^ lever) || (!(stoppers ^ leverPush) && popcount(phalanx) >= popcount(leverPush)) ||
                 (stoppers == blocked && r >= RANK_5 && (shift<Up>(support) & ~(theirPawns | doubleAttackThem)));

        passed &= !(forward_file_bb(Us, s) & ourPawns);

        if (passed)
            e->passedPawns[Us] |= s;

        if (support | phalanx) {
            int v = Connected[r] * (2 + bool(phalanx) - bool(opposed)) + SupportBonus * popcount(support);

            score += make_score(v, v * (r - 2) / 4);
        }

        else if (!neighbours) {
            if (opposed && (ourPawns & forward_file_bb(Them, s)) && !(theirPawns & adjacent_files_bb(s)))
                score -= Doubled;
            else
                score -= Isolated + WeakUnopposed * !opposed;
        }

        else if (backward)
            score -= Backward + WeakUnopposed * (!opposed && bool(~(FileABB | FileHBB) & s));

        if (!support)
            score -= Doubled * doubled + WeakLever * more_than_one(lever);

        if (blocked && r >= RANK_5)
            score += BlockedPawn[r - RANK_5];
    }

    return score;
}

} // namespace

Entry* probe(const Position& pos, Table& table) {
    Key key = pos.pawn_key();
    Entry* e = table[key];

    if (e->key == key)
        return e;

    e->key = key;
    e->blockedCount = 0;
    e->scores[WHITE] = evaluate<WHITE>(pos, e);
    e->scores[BLACK] = evaluate<BLACK>(pos, e);

    return e;
}

// Shelter of our pawns and storm of their pawns for a king on ksq (the real
// square or a castling destination).
template <Color Us>
Score Entry::evaluate_shelter(const Position& pos, Square ksq) const {
    constexpr Color Them = ~Us;

    Bitboard b = pos.pieces(PAWN) & ~forward_ranks_bb(Them, ksq);
    Bitboard ourPawns = b & pos.pieces(Us) & ~pawnAttacks[Them];
    Bitboard theirPawns = b & pos.pieces(Them);

    Score bonus = make_score(5, 5);

    File center = std::clamp(file_of(ksq), FILE_B, FILE_G);
    for (File f = File(center - 1); f <= File(center + 1); ++f) {
        b = ourPawns & file_bb(f);
        int ourRank = b ? relative_rank(Us, frontmost_sq(Them, b)) : 0;

        b = theirPawns & file_bb(f);
        int theirRank = b ? relative_rank(Us, frontmost_sq(Them, b)) : 0;

        int d = edge_distance(f);
        bonus += make_score(ShelterStrength[d][ourRank], 0);

        if (ourRank && (ourRank == theirRank - 1))
            bonus -= BlockedStorm[theirRank];
        else
            bonus -= make_score(UnblockedStorm[d][theirRank], 0);
    }

    bonus -= KingOnFile[!(pos.pieces(Us, PAWN) & file_bb(ksq))][!(pos.pieces(Them, PAWN) & file_bb(ksq))];

    return bonus;
}

// Computes the shelter for the king's square, or for a castling destination
// still available if that is better, minus a penalty for the king's distance
// to its nearest pawn.
template <Color Us>
Score Entry::do_king_safety(const Position& pos) {
    Square ksq = pos.square<KING>(Us);
    kingSquares[Us] = ksq;
    castlingRights[Us] = int(pos.castling_rights(Us));

    auto compare = [](Score a, Score b) { return mg_value(a) < mg_value(b); };

    Score shelter = evaluate_shelter<Us>(pos, ksq);

    if (pos.can_castle(Us & CR_KING_SIDE))
        shelter = std::max(shelter, evaluate_shelter<Us>(pos, relative_square(Us, SQ_G1)), compare);

    if (pos.can_castle(Us & CR_QUEEN_SIDE))
        shelter = std::max(shelter, evaluate_shelter<Us>(pos, relative_square(Us, SQ_C1)), compare);

    Bitboard pawns = pos.pieces(Us, PAWN);
    int minPawnDist = 6;

    if (pawns & attacks_bb<KING>(ksq))
        minPawnDist = 1;
    else
        while (pawns)
            minPawnDist = std::min(minPawnDist, distance(ksq, pop_lsb(pawns)));

    return shelter - make_score(0, 16 * minPawnDist);
}

template Score Entry::do_king_safety<WHITE>(const Position& pos);
template Score Entry::do_king_safety<BLACK>(const Position& pos);

} // namespace Velloran::Pawns
