#include "eval/classical.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/bits.h"
#include "eval/context.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace Velloran::Eval {

using Bits::Center;
using Bits::CenterFiles;
using Bits::forward_file_bb;
using Bits::KingSide;
using Bits::passed_pawn_span;
using Bits::pawn_double_attacks_bb;
using Bits::QueenSide;
using Bits::same_color_squares;

namespace Trace {

Score scores[TERM_NB][COLOR_NB];

namespace {

void add(int idx, Color c, Score s) { scores[idx][c] = s; }

void add(int idx, Score w, Score b = SCORE_ZERO) {
    scores[idx][WHITE] = w;
    scores[idx][BLACK] = b;
}

} // namespace
} // namespace Trace

using namespace Trace;

namespace {

constexpr Value SpaceThreshold = 11551;

// King attack weights by attacker type
constexpr int KingAttackWeights[PIECE_TYPE_NB] = {0, 0, 81, 52, 44, 10};

// Danger added for possible safe checks, [piece][more than one]
constexpr int SafeCheck[][2] = {{}, {}, {803, 1292}, {639, 974}, {1087, 1878}, {759, 1132}};

// Files that make up the flank of a king on each file
constexpr Bitboard KingFlank[FILE_NB] = {
    QueenSide ^ FileDBB, QueenSide, QueenSide, CenterFiles, CenterFiles, KingSide, KingSide, KingSide ^ FileEBB};

#define S(mg, eg) make_score(mg, eg)

// Mobility bonus by the number of attacked squares in the mobility area
constexpr Score MobilityBonus[][32] = {
    {S(-62, -79), S(-53, -57), S(-12, -31), S(-3, -17), S(3, 7), S(12, 13), S(21, 16), S(28, 21),
     S(37, 26)}, // Knight
    {S(-47, -59), S(-20, -25), S(14, -8), S(29, 12), S(39, 21), S(53, 40), S(53, 56), S(60, 58), S(62, 65),
     S(69, 72), S(78, 78), S(83, 87), S(91, 88), S(96, 98)}, // Bishop
    {S(-60, -82), S(-24, -15), S(0, 17), S(3, 43), S(4, 72), S(14, 100), S(20, 102), S(30, 122), S(41, 133),
     S(41, 139), S(41, 153), S(45, 160), S(57, 165), S(58, 170), S(67, 175)}, // Rook
    {S(-29, -49), S(-16, -29), S(-8, -8), S(-8, 17), S(18, 39), S(25, 54), S(23, 59), S(37, 73), S(41, 76),
     S(54, 95), S(65, 95), S(68, 101), S(69, 124), S(70, 128), S(70, 132), S(70, 133), S(71, 136), S(72, 140),
     S(74, 147), S(76, 149), S(90, 153), S(104, 169), S(105, 171), S(106, 171), S(112, 178), S(114, 185),
     S(114, 187), S(119, 221)} // Queen
};

// Bishop penalty per own pawn on its colour, by the bishop's file distance
// from the edge
constexpr Score BishopPawns[int(FILE_NB) / 2] = {S(3, 8), S(3, 9), S(2, 8), S(3, 8)};

// King-protector penalty per square of distance from the own king
constexpr Score KingProtector[] = {S(8, 9), S(6, 9)};

// Outpost bonus for a knight and for a bishop
constexpr Score Outpost[] = {S(57, 38), S(31, 24)};

// Passed pawn bonus by relative rank
constexpr Score PassedRank[RANK_NB] = {S(0, 0),    S(7, 27),    S(16, 32),   S(17, 40),
                                       S(64, 71), S(170, 174), S(278, 262), S(0, 0)};

// Rook on a file without own pawns: [enemy pawn on the file = 0, none = 1]
constexpr Score RookOnOpenFile[] = {S(19, 6), S(47, 26)};

// Threat by a minor or a rook, by the type of the attacked piece
constexpr Score ThreatByMinor[PIECE_TYPE_NB] = {S(0, 0),   S(5, 32),   S(55, 41), S(77, 56),
                                                S(89, 119), S(79, 162), S(0, 0)};
constexpr Score ThreatByRook[PIECE_TYPE_NB] = {S(0, 0),   S(3, 44),  S(37, 68), S(42, 60),
                                               S(0, 39),  S(58, 43), S(0, 0)};

// Single terms
constexpr Score UncontestedOutpost = S(1, 10);
constexpr Score BishopOnKingRing = S(24, 0);
constexpr Score BishopXRayPawns = S(4, 5);
constexpr Score CorneredBishop = S(50, 50);
constexpr Score FlankAttacks = S(8, 0);
constexpr Score Hanging = S(69, 36);
constexpr Score KnightOnQueen = S(16, 11);
constexpr Score LongDiagonalBishop = S(45, 0);
constexpr Score MinorBehindPawn = S(18, 3);
constexpr Score PassedFile = S(11, 8);
constexpr Score PawnlessFlank = S(17, 95);
constexpr Score ReachableOutpost = S(31, 22);
constexpr Score RestrictedPiece = S(7, 7);
constexpr Score RookOnClosedFile = S(10, 5);
constexpr Score RookOnKingRing = S(16, 0);
constexpr Score SliderOnQueen = S(60, 18);
constexpr Score ThreatByKing = S(24, 89);
constexpr Score ThreatByPawnPush = S(48, 39);
constexpr Score ThreatBySafePawn = S(173, 94);
constexpr Score TrappedRook = S(55, 13);
constexpr Score WeakQueenProtection = S(14, 0);
constexpr Score WeakQueen = S(56, 15);

#undef S

// One classical evaluation: the attack maps and counts built while the
// terms are added up, shared by the later terms.
template <Tracing T>
class Evaluation {
public:
    Evaluation() = delete;
    Evaluation(const Position& p, Context& c) : pos(p), ctx(c) {}
    Evaluation& operator=(const Evaluation&) = delete;
    Value value();

private:
    template <Color Us>
    void initialize();
    template <Color Us, PieceType Pt>
    Score pieces();
    template <Color Us>
    Score king() const;
    template <Color Us>
    Score threats() const;
    template <Color Us>
    Score passed() const;
    template <Color Us>
    Score space() const;
    Value winnable(Score score) const;

    const Position& pos;
    Context& ctx;
    Material::Entry* me;
    Pawns::Entry* pe;
    Bitboard mobilityZone[COLOR_NB];
    Score mobility[COLOR_NB] = {SCORE_ZERO, SCORE_ZERO};

    // attacksBy[color][piece type]: squares attacked by that colour's pieces
    // of that type; ALL_PIECES is the union.
    Bitboard attacksBy[COLOR_NB][PIECE_TYPE_NB];

    // Squares attacked at least twice by a colour (pawn double attacks
    // included).
    Bitboard attackedTwice[COLOR_NB];

    // The king ring: the king's square (moved off the edge) and its
    // neighbours, minus squares defended by two own pawns.
    Bitboard kingZone[COLOR_NB];

    // Number and total weight of the pieces of a colour attacking the enemy
    // king ring.
    int kingAttackerCount[COLOR_NB];
    int kingAttackerWeight[COLOR_NB];

    // Attacks by a colour on squares next to the enemy king.
    int kingZoneHits[COLOR_NB];
};

// Attack maps of the king and pawns, the mobility area and the king ring.
template <Tracing T>
template <Color Us>
void Evaluation<T>::initialize() {
    constexpr Color Them = ~Us;
    constexpr Direction Up = pawn_push(Us);
    constexpr Direction Down = Direction(-Up);
    constexpr Bitboard LowRanks = (Us == WHITE ? Rank2BB | Rank3BB : Rank7BB | Rank6BB);

    const Square ksq = pos.square<KING>(Us);

    Bitboard dblAttackByPawn = pawn_double_attacks_bb<Us>(pos.pieces(Us, PAWN));

    // Our pawns that are blocked or still on the low ranks
    Bitboard b = pos.pieces(Us, PAWN) & (shift<Down>(pos.pieces()) | LowRanks);

    // Squares of those pawns, of our king and queens, of the blockers for our
    // king, or attacked by enemy pawns give no mobility.
    mobilityZone[Us] = ~(b | pos.pieces(Us, KING, QUEEN) | pos.blockers_for_king(Us) | pe->pawn_attacks(Them));

    attacksBy[Us][KING] = attacks_bb<KING>(ksq);
    attacksBy[Us][PAWN] = pe->pawn_attacks(Us);
    attacksBy[Us][ALL_PIECES] = attacksBy[Us][KING] | attacksBy[Us][PAWN];
    attackedTwice[Us] = dblAttackByPawn | (attacksBy[Us][KING] & attacksBy[Us][PAWN]);

    Square s = make_square(std::clamp(file_of(ksq), FILE_B, FILE_G), std::clamp(rank_of(ksq), RANK_2, RANK_7));
    kingZone[Us] = attacks_bb<KING>(s) | s;

    kingAttackerCount[Them] = popcount(kingZone[Us] & pe->pawn_attacks(Them));
    kingZoneHits[Them] = kingAttackerWeight[Them] = 0;

    kingZone[Us] &= ~dblAttackByPawn;
}

// Terms of the knights, bishops, rooks or queens of colour Us.
template <Tracing T>
template <Color Us, PieceType Pt>
Score Evaluation<T>::pieces() {
    constexpr Color Them = ~Us;
    constexpr Direction Down = Direction(-pawn_push(Us));
    constexpr Bitboard OutpostRanks = (Us == WHITE ? Rank4BB | Rank5BB | Rank6BB : Rank5BB | Rank4BB | Rank3BB);
    Bitboard b1 = pos.pieces(Us, Pt);
    Bitboard b, bb;
    Score score = SCORE_ZERO;

    attacksBy[Us][Pt] = 0;

    while (b1) {
        Square s = pop_lsb(b1);

        // Attacks, seeing through queens (and for rooks through our rooks)
        b = Pt == BISHOP ? attacks_bb<BISHOP>(s, pos.pieces() ^ pos.pieces(QUEEN))
            : Pt == ROOK ? attacks_bb<ROOK>(s, pos.pieces() ^ pos.pieces(QUEEN) ^ pos.pieces(Us, ROOK))
                         : attacks_bb<Pt>(s, pos.pieces());

        // A piece shielding our king attacks only along the pin line.
        if (pos.blockers_for_king(Us) & s)
            b &= line_bb(pos.square<KING>(Us), s);

        attackedTwice[Us] |= attacksBy[Us][ALL_PIECES] & b;
        attacksBy[Us][Pt] |= b;
        attacksBy[Us][ALL_PIECES] |= b;

        if (b & kingZone[Them]) {
            kingAttackerCount[Us]++;
            kingAttackerWeight[Us] += KingAttackWeights[Pt];
            kingZoneHits[Us] += popcount(b & attacksBy[Them][KING]);
        }

        else if (Pt == ROOK && (file_bb(s) & kingZone[Them]))
            score += RookOnKingRing;

        else if (Pt == BISHOP && (attacks_bb<BISHOP>(s, pos.pieces(PAWN)) & kingZone[Them]))
            score += BishopOnKingRing;

        int mob = popcount(b & mobilityZone[Us]);
        mobility[Us] += MobilityBonus[Pt - 2][mob];

        if (Pt == BISHOP || Pt == KNIGHT) {
            // Outposts: squares on the outpost ranks protected by a pawn or
            // behind a pawn that no enemy pawn can ever attack.
            bb = OutpostRanks & (attacksBy[Us][PAWN] | shift<Down>(pos.pieces(PAWN))) & ~pe->attack_span(Them);
            Bitboard targets = pos.pieces(Them) & ~pos.pieces(PAWN);
            Bitboard half = (QueenSide & s) ? QueenSide : KingSide;

            // A knight on a side outpost with few targets on its half of the
            // board is worth more the more pawns stand there.
            if (Pt == KNIGHT && (bb & s & ~CenterFiles) && !(b & targets) && !more_than_one(targets & half))
                score += UncontestedOutpost * popcount(pos.pieces(PAWN) & half);
            else if (bb & s)
                score += Outpost[Pt == BISHOP];
            else if (Pt == KNIGHT && (bb & b & ~pos.pieces(Us)))
                score += ReachableOutpost;

            // Shielded by a pawn in front
            if (shift<Down>(pos.pieces(PAWN)) & s)
                score += MinorBehindPawn;

            // Far from our king
            score -= KingProtector[Pt == BISHOP] * distance(pos.square<KING>(Us), s);

            if (Pt == BISHOP) {
                // Own pawns on the bishop's colour hurt, more so with blocked
                // centre pawns and when the bishop is outside the pawn chain.
                Bitboard blocked = pos.pieces(Us, PAWN) & shift<Down>(pos.pieces());

                score -= BishopPawns[edge_distance(file_of(s))] *
                         popcount(pos.pieces(Us, PAWN) & same_color_squares(s)) *
                         (!(attacksBy[Us][PAWN] & s) + popcount(blocked & CenterFiles));

                // Enemy pawns on the bishop's empty-board diagonals
                score -= BishopXRayPawns * popcount(attacks_bb<BISHOP>(s) & pos.pieces(Them, PAWN));

                // A bishop that sees both centre squares of a long diagonal
                if (more_than_one(attacks_bb<BISHOP>(s, pos.pieces(PAWN)) & Center))
                    score += LongDiagonalBishop;

                // Chess960: a cornered bishop blocked by an own pawn
                // diagonally in front of it, worse when that pawn is blocked
                // too.
                if (pos.is_chess960() && (s == relative_square(Us, SQ_A1) || s == relative_square(Us, SQ_H1))) {
                    Direction d = pawn_push(Us) + (file_of(s) == FILE_A ? EAST : WEST);
                    if (pos.piece_on(s + d) == make_piece(Us, PAWN))
                        score -= !pos.empty(s + d + pawn_push(Us)) ? CorneredBishop * 4 : CorneredBishop * 3;
                }
            }
        }

        if (Pt == ROOK) {
            if (!(pos.pieces(Us, PAWN) & file_bb(s)))
                score += RookOnOpenFile[!(pos.pieces(Them, PAWN) & file_bb(s))];
            else {
                // An own pawn on this file that is blocked
                if (pos.pieces(Us, PAWN) & shift<Down>(pos.pieces()) & file_bb(s))
                    score -= RookOnClosedFile;

                // Trapped by the own king, worse when it can no longer castle
                if (mob <= 3) {
                    File kf = file_of(pos.square<KING>(Us));
                    if ((kf < FILE_E) == (file_of(s) < kf))
                        score -= TrappedRook * (1 + !pos.castling_rights(Us));
                }
            }
        }

        if (Pt == QUEEN) {
            // A pin or a discovered attack on the queen by an enemy rook or
            // bishop with exactly one piece in between
            Bitboard snipers = ((attacks_bb<ROOK>(s) & pos.pieces(Them, ROOK)) |
                                (attacks_bb<BISHOP>(s) & pos.pieces(Them, BISHOP)));
            Bitboard occupancy = pos.pieces() ^ snipers;
            bool weak = false;

            while (snipers && !weak) {
                Bitboard between = between_bb(s, pop_lsb(snipers)) & occupancy;
                weak = between && !more_than_one(between);
            }
            if (weak)
                score -= WeakQueen;
        }
    }

    if (T)
        Trace::add(Pt, Us, score);

    return score;
}

// King shelter, king danger and flank terms of colour Us.
template <Tracing T>
template <Color Us>
Score Evaluation<T>::king() const {
    constexpr Color Them = ~Us;
    constexpr Bitboard Camp =
        (Us == WHITE ? AllSquares ^ Rank6BB ^ Rank7BB ^ Rank8BB : AllSquares ^ Rank1BB ^ Rank2BB ^ Rank3BB);

    Bitboard weak, b1, b2, b3, safe, unsafeChecks = 0;
    Bitboard rookChecks, queenChecks, bishopChecks, knightChecks;
    int kingDanger = 0;
    const Square ksq = pos.square<KING>(Us);

    Score score = pe->king_safety<Us>(pos);

    // Attacked squares defended at most once, and only by our queen or king
    weak = attacksBy[Them][ALL_PIECES] & ~attackedTwice[Us] &
           (~attacksBy[Us][ALL_PIECES] | attacksBy[Us][KING] | attacksBy[Us][QUEEN]);

    // Squares from which the enemy can check safely
    safe = ~pos.pieces(Them);
    safe &= ~attacksBy[Us][ALL_PIECES] | (weak & attackedTwice[Them]);

    b1 = attacks_bb<ROOK>(ksq, pos.pieces() ^ pos.pieces(Us, QUEEN));
    b2 = attacks_bb<BISHOP>(ksq, pos.pieces() ^ pos.pieces(Us, QUEEN));

    rookChecks = b1 & attacksBy[Them][ROOK] & safe;
    if (rookChecks)
        kingDanger += SafeCheck[ROOK][more_than_one(rookChecks)];
    else
        unsafeChecks |= b1 & attacksBy[Them][ROOK];

    // Queen checks count only from squares without a rook check, which is
    // worth more.
    queenChecks = (b1 | b2) & attacksBy[Them][QUEEN] & safe & ~(attacksBy[Us][QUEEN] | rookChecks);
    if (queenChecks)
        kingDanger += SafeCheck[QUEEN][more_than_one(queenChecks)];

    // Bishop checks count only from squares without a queen check.
    bishopChecks = b2 & attacksBy[Them][BISHOP] & safe & ~queenChecks;
    if (bishopChecks)
        kingDanger += SafeCheck[BISHOP][more_than_one(bishopChecks)];
    else
        unsafeChecks |= b2 & attacksBy[Them][BISHOP];

    knightChecks = attacks_bb<KNIGHT>(ksq) & attacksBy[Them][KNIGHT];
    if (knightChecks & safe)
        kingDanger += SafeCheck[KNIGHT][more_than_one(knightChecks & safe)];
    else
        unsafeChecks |= knightChecks;

    // Enemy attacks on our king flank (twice-attacked squares count double)
    // and our defence of it
    b1 = attacksBy[Them][ALL_PIECES] & KingFlank[file_of(ksq)] & Camp;
    b2 = b1 & attackedTwice[Them];
    b3 = attacksBy[Us][ALL_PIECES] & KingFlank[file_of(ksq)] & Camp;

    int kingFlankAttack = popcount(b1) + popcount(b2);
    int kingFlankDefense = popcount(b3);

    kingDanger += kingAttackerCount[Them] * kingAttackerWeight[Them] + 183 * popcount(kingZone[Us] & weak) +
                  148 * popcount(unsafeChecks) + 98 * popcount(pos.blockers_for_king(Us)) +
                  69 * kingZoneHits[Them] + 3 * kingFlankAttack * kingFlankAttack / 8 +
                  mg_value(mobility[Them] - mobility[Us]) - 873 * !pos.count<QUEEN>(Them) -
                  100 * bool(attacksBy[Us][KNIGHT] & attacksBy[Us][KING]) - 6 * mg_value(score) / 8 -
                  4 * kingFlankDefense + 37;

    // Quadratic in the danger for the middle game, linear for the end game
    if (kingDanger > 100)
        score -= make_score(kingDanger * kingDanger / 4096, kingDanger / 16);

    if (!(pos.pieces(PAWN) & KingFlank[file_of(ksq)]))
        score -= PawnlessFlank;

    score -= FlankAttacks * kingFlankAttack;

    if (T)
        Trace::add(KING, Us, score);

    return score;
}

// Threats of colour Us against the enemy pieces.
template <Tracing T>
template <Color Us>
Score Evaluation<T>::threats() const {
    constexpr Color Them = ~Us;
    constexpr Direction Up = pawn_push(Us);
    constexpr Bitboard TRank3BB = (Us == WHITE ? Rank3BB : Rank6BB);

    Bitboard b, weak, defended, nonPawnEnemies, stronglyProtected, safe;
    Score score = SCORE_ZERO;

    nonPawnEnemies = pos.pieces(Them) & ~pos.pieces(PAWN);

    // Defended by an enemy pawn, or twice by the enemy and not twice by us
    stronglyProtected = attacksBy[Them][PAWN] | (attackedTwice[Them] & ~attackedTwice[Us]);

    defended = nonPawnEnemies & stronglyProtected;

    // Enemies not strongly protected and attacked by us
    weak = pos.pieces(Them) & ~stronglyProtected & attacksBy[Us][ALL_PIECES];

    if (defended | weak) {
        b = (defended | weak) & (attacksBy[Us][KNIGHT] | attacksBy[Us][BISHOP]);
        while (b)
            score += ThreatByMinor[type_of(pos.piece_on(pop_lsb(b)))];

        b = weak & attacksBy[Us][ROOK];
        while (b)
            score += ThreatByRook[type_of(pos.piece_on(pop_lsb(b)))];

        if (weak & attacksBy[Us][KING])
            score += ThreatByKing;

        b = ~attacksBy[Them][ALL_PIECES] | (nonPawnEnemies & attackedTwice[Us]);
        score += Hanging * popcount(weak & b);

        // Weak pieces defended only by the queen
        score += WeakQueenProtection * popcount(weak & attacksBy[Them][QUEEN]);
    }

    // Squares the enemy attacks that we contest
    b = attacksBy[Them][ALL_PIECES] & ~stronglyProtected & attacksBy[Us][ALL_PIECES];
    score += RestrictedPiece * popcount(b);

    // Squares not attacked by them or defended by us
    safe = ~attacksBy[Them][ALL_PIECES] | attacksBy[Us][ALL_PIECES];

    // Attacks on enemy pieces by our safe pawns
    b = pos.pieces(Us, PAWN) & safe;
    b = pawn_attacks_bb<Us>(b) & nonPawnEnemies;
    score += ThreatBySafePawn * popcount(b);

    // Squares our pawns can push to next move
    b = shift<Up>(pos.pieces(Us, PAWN)) & ~pos.pieces();
    b |= shift<Up>(b & TRank3BB) & ~pos.pieces();

    // ... that are reasonably safe
    b &= ~attacksBy[Them][PAWN] & safe;

    // Threats those pushes would create
    b = pawn_attacks_bb<Us>(b) & nonPawnEnemies;
    score += ThreatByPawnPush * popcount(b);

    // Threats against a single enemy queen next move, doubled when we have
    // no queen ourselves
    if (pos.count<QUEEN>(Them) == 1) {
        bool queenImbalance = pos.count<QUEEN>() == 1;

        Square s = pos.square<QUEEN>(Them);
        safe = mobilityZone[Us] & ~pos.pieces(Us, PAWN) & ~stronglyProtected;

        b = attacksBy[Us][KNIGHT] & attacks_bb<KNIGHT>(s);

        score += KnightOnQueen * popcount(b & safe) * (1 + queenImbalance);

        b = (attacksBy[Us][BISHOP] & attacks_bb<BISHOP>(s, pos.pieces())) |
            (attacksBy[Us][ROOK] & attacks_bb<ROOK>(s, pos.pieces()));

        score += SliderOnQueen * popcount(b & safe & attackedTwice[Us]) * (1 + queenImbalance);
    }

    if (T)
        Trace::add(THREAT, Us, score);

    return score;
}

// Passed pawns of colour Us: the pawn table's candidates, refined, scored by
// rank, king proximity and how safe the way to promotion is.
template <Tracing T>
template <Color Us>
Score Evaluation<T>::passed() const {
    constexpr Color Them = ~Us;
    constexpr Direction Up = pawn_push(Us);
    constexpr Direction Down = Direction(-Up);

    auto king_proximity = [&](Color c, Square s) { return std::min(distance(pos.square<KING>(c), s), 5); };

    Bitboard b, bb, squaresToQueen, unsafeSquares, blockedPassers, helpers;
    Score score = SCORE_ZERO;

    b = pe->passed_pawns(Us);

    blockedPassers = b & shift<Down>(pos.pieces(Them, PAWN));
    if (blockedPassers) {
        helpers = shift<Up>(pos.pieces(Us, PAWN)) & ~pos.pieces(Them) &
                  (~attackedTwice[Them] | attacksBy[Us][ALL_PIECES]);

        // Blocked candidates without a helper beside them are not passed.
        b &= ~blockedPassers | shift<WEST>(helpers) | shift<EAST>(helpers);
    }

    while (b) {
        Square s = pop_lsb(b);

        int r = relative_rank(Us, s);

        Score bonus = PassedRank[r];

        if (r > RANK_3) {
            int w = 5 * r - 13;
            Square blockSq = s + Up;

            // King proximity to the square in front
            bonus += make_score(0, (king_proximity(Them, blockSq) * 19 / 4 - king_proximity(Us, blockSq) * 2) * w);

            // Our king's proximity to the square after that, unless the
            // square in front is the promotion square
            if (r != RANK_7)
                bonus -= make_score(0, king_proximity(Us, blockSq + Up) * w);

            // A pawn free to advance
            if (pos.empty(blockSq)) {
                squaresToQueen = forward_file_bb(Us, s);
                unsafeSquares = passed_pawn_span(Us, s);

                bb = forward_file_bb(Them, s) & pos.pieces(ROOK, QUEEN);

                // An enemy rook or queen behind the pawn makes the whole span
                // unsafe.
                if (!(pos.pieces(Them) & bb))
                    unsafeSquares &= attacksBy[Them][ALL_PIECES] | pos.pieces(Them);

                int k = !unsafeSquares                           ? 36
                        : !(unsafeSquares & ~attacksBy[Us][PAWN]) ? 30
                        : !(unsafeSquares & squaresToQueen)        ? 17
                        : !(unsafeSquares & blockSq)               ? 7
                                                                   : 0;

                // Supported from behind, or the square in front defended
                if ((pos.pieces(Us) & bb) || (attacksBy[Us][ALL_PIECES] & blockSq))
                    k += 5;

                bonus += make_score(k * w, k * w);
            }
        }

        score += bonus - PassedFile * edge_distance(file_of(s));
    }

    if (T)
        Trace::add(PASSED, Us, score);

    return score;
}

// Safe squares behind our pawns in the centre, weighted by the number of
// our pieces and the number of blocked pawns.
template <Tracing T>
template <Color Us>
Score Evaluation<T>::space() const {
    if (pos.non_pawn_material() < SpaceThreshold)
        return SCORE_ZERO;

    constexpr Color Them = ~Us;
    constexpr Direction Down = Direction(-pawn_push(Us));
    constexpr Bitboard SpaceMask =
        Us == WHITE ? CenterFiles & (Rank2BB | Rank3BB | Rank4BB) : CenterFiles & (Rank7BB | Rank6BB | Rank5BB);

    Bitboard safe = SpaceMask & ~pos.pieces(Us, PAWN) & ~attacksBy[Them][PAWN];

    // Squares up to three behind an own pawn
    Bitboard behind = pos.pieces(Us, PAWN);
    behind |= shift<Down>(behind);
    behind |= shift<Down + Down>(behind);

    int bonus = popcount(safe) + popcount(behind & safe & ~attacksBy[Them][ALL_PIECES]);
    int weight = pos.piece_count(make_piece(Us, ALL_PIECES)) - 3 + std::min(pe->blocked_count(), 9);
    Score score = make_score(bonus * weight * weight / 16, 0);

    if (T)
        Trace::add(SPACE, Us, score);

    return score;
}

// Adjusts the score by the winning chances of the side ahead (complexity)
// and interpolates middle and end game with the scale factor.
template <Tracing T>
Value Evaluation<T>::winnable(Score score) const {
    int outflanking = distance<File>(pos.square<KING>(WHITE), pos.square<KING>(BLACK)) +
                      int(rank_of(pos.square<KING>(WHITE)) - rank_of(pos.square<KING>(BLACK)));

    bool pawnsOnBothFlanks = (pos.pieces(PAWN) & QueenSide) && (pos.pieces(PAWN) & KingSide);

    bool almostUnwinnable = outflanking < 0 && !pawnsOnBothFlanks;

    bool infiltration = rank_of(pos.square<KING>(WHITE)) > RANK_4 || rank_of(pos.square<KING>(BLACK)) < RANK_5;

    int complexity = 9 * pe->passed_count() + 12 * pos.count<PAWN>() + 9 * outflanking + 21 * pawnsOnBothFlanks +
                     24 * infiltration + 51 * !pos.non_pawn_material() - 43 * almostUnwinnable - 110;

    Value mg = mg_value(score);
    Value eg = eg_value(score);

    // The bonus never changes the sign of either part.
    int u = ((mg > 0) - (mg < 0)) * std::clamp(complexity + 50, -std::abs(mg), 0);
    int v = ((eg > 0) - (eg < 0)) * std::max(complexity, -std::abs(eg));

    mg += u;
    eg += v;

    Color strongSide = eg > ValueDraw ? WHITE : BLACK;
    int sf = me->scale_factor(pos, strongSide);

    // No specific factor: general rules
    if (sf == ScaleNormal) {
        if (pos.opposite_bishops()) {
            // Pure opposite-coloured bishops: by the strong side's passed
            // pawns; otherwise by the strong side's number of pieces.
            if (pos.non_pawn_material(WHITE) == BishopValueMg && pos.non_pawn_material(BLACK) == BishopValueMg)
                sf = 18 + 4 * popcount(pe->passed_pawns(strongSide));
            else
                sf = 22 + 3 * pos.piece_count(make_piece(strongSide, ALL_PIECES));
        }
        // Rook endings where the strong side has at most one pawn more, all
        // on one flank, and the weak king protects its own pawns
        else if (pos.non_pawn_material(WHITE) == RookValueMg && pos.non_pawn_material(BLACK) == RookValueMg &&
                 pos.count<PAWN>(strongSide) - pos.count<PAWN>(~strongSide) <= 1 &&
                 bool(KingSide & pos.pieces(strongSide, PAWN)) != bool(QueenSide & pos.pieces(strongSide, PAWN)) &&
                 (attacks_bb<KING>(pos.square<KING>(~strongSide)) & pos.pieces(~strongSide, PAWN)))
            sf = 36;
        // Queen against no queen: by the minors of the side without it
        else if (pos.count<QUEEN>() == 1)
            sf = 37 + 3 * (pos.count<QUEEN>(WHITE) == 1 ? pos.count<BISHOP>(BLACK) + pos.count<KNIGHT>(BLACK)
                                                        : pos.count<BISHOP>(WHITE) + pos.count<KNIGHT>(WHITE));
        // Otherwise by the strong side's pawns, less with pawns on one flank
        else
            sf = std::min(sf, 36 + 7 * pos.count<PAWN>(strongSide)) - 4 * !pawnsOnBothFlanks;

        sf -= 4 * !pawnsOnBothFlanks;
    }

    v = mg * int(me->game_phase()) + eg * int(PhaseMidgame - me->game_phase()) * sf / ScaleNormal;
    v /= PhaseMidgame;

    if (T) {
        Trace::add(WINNABLE, make_score(u, eg * sf / ScaleNormal - eg_value(score)));
        Trace::add(TOTAL, make_score(mg, eg * sf / ScaleNormal));
    }

    return Value(v);
}

// The whole classical evaluation, from the side to move's point of view.
template <Tracing T>
Value Evaluation<T>::value() {
    me = Material::probe(pos, ctx.material);

    if (me->has_endgame_eval())
        return me->evaluate(pos);

    Score score = pos.psq_sum() + me->imbalance() + ctx.trend;

    pe = Pawns::probe(pos, ctx.pawns);
    score += pe->pawn_score(WHITE) - pe->pawn_score(BLACK);

    initialize<WHITE>();
    initialize<BLACK>();

    // The piece terms fill the attack maps in this fixed order.
    score += pieces<WHITE, KNIGHT>();
    score -= pieces<BLACK, KNIGHT>();
    score += pieces<WHITE, BISHOP>();
    score -= pieces<BLACK, BISHOP>();
    score += pieces<WHITE, ROOK>();
    score -= pieces<BLACK, ROOK>();
    score += pieces<WHITE, QUEEN>();
    score -= pieces<BLACK, QUEEN>();

    score += mobility[WHITE] - mobility[BLACK];

    score += king<WHITE>();
    score -= king<BLACK>();
    score += passed<WHITE>();
    score -= passed<BLACK>();

    score += threats<WHITE>();
    score -= threats<BLACK>();
    score += space<WHITE>();
    score -= space<BLACK>();

    Value v = winnable(score);

    if (T) {
        Trace::add(MATERIAL, pos.psq_sum());
        Trace::add(IMBALANCE, me->imbalance());
        Trace::add(PAWN, pe->pawn_score(WHITE), pe->pawn_score(BLACK));
        Trace::add(MOBILITY, mobility[WHITE], mobility[BLACK]);
    }

    v = (v / 16) * 16;

    return pos.side_to_move() == WHITE ? v : -v;
}

} // namespace

template <Tracing T>
Value classical_value(const Position& pos, Context& ctx) {
    return Evaluation<T>(pos, ctx).value();
}

template Value classical_value<NO_TRACE>(const Position& pos, Context& ctx);
template Value classical_value<TRACE>(const Position& pos, Context& ctx);

} // namespace Velloran::Eval
