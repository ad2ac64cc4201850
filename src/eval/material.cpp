#include "eval/material.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "board/position.h"

namespace Velloran {

namespace {

// Quadratic imbalance weights: OwnPairWeights[p1][p2] weighs our piece p1
// against our piece p2, TheirPairWeights against their p2. Index 0 is the
// bishop pair, then pawn, knight, bishop, rook, queen.
constexpr Score OwnPairWeights[6][6] = {
    // bishop pair      pawn              knight            bishop            rook                queen
    {make_score(1419, 1455)},
    {make_score(101, 28), make_score(37, 39)},
    {make_score(57, 64), make_score(249, 187), make_score(-49, -62)},
    {make_score(0, 0), make_score(118, 137), make_score(10, 27), make_score(0, 0)},
    {make_score(-63, -68), make_score(-5, 3), make_score(100, 81), make_score(132, 118), make_score(-246, -244)},
    {make_score(-210, -211), make_score(37, 14), make_score(147, 141), make_score(161, 105), make_score(-158, -174),
     make_score(-9, -31)}};

constexpr Score TheirPairWeights[6][6] = {
    // bishop pair      pawn              knight            bishop            rook                queen
    {},
    {make_score(33, 30)},
    {make_score(46, 18), make_score(106, 84)},
    {make_score(75, 35), make_score(59, 44), make_score(60, 15)},
    {make_score(26, 35), make_score(6, 22), make_score(38, 39), make_score(-12, -2)},
    {make_score(97, 93), make_score(100, 163), make_score(-58, -91), make_score(112, 192), make_score(276, 225)}};

// Generic endgame functions, chosen by rule rather than by exact material.
Endgame<KXK> EvaluateKXK[] = {Endgame<KXK>(WHITE), Endgame<KXK>(BLACK)};
Endgame<KBPsK> ScaleKBPsK[] = {Endgame<KBPsK>(WHITE), Endgame<KBPsK>(BLACK)};
Endgame<KQKRPs> ScaleKQKRPs[] = {Endgame<KQKRPs>(WHITE), Endgame<KQKRPs>(BLACK)};
Endgame<KPsK> ScaleKPsK[] = {Endgame<KPsK>(WHITE), Endgame<KPsK>(BLACK)};
Endgame<KPKP> ScaleKPKP[] = {Endgame<KPKP>(WHITE), Endgame<KPKP>(BLACK)};

// A lone king against at least a rook's worth of material.
bool is_KXK(const Position& pos, Color us) {
    return !more_than_one(pos.pieces(~us)) && pos.non_pawn_material(us) >= RookValueMg;
}

bool is_KBPsK(const Position& pos, Color us) {
    return pos.non_pawn_material(us) == BishopValueMg && pos.count<PAWN>(us) >= 1;
}

bool is_KQKRPs(const Position& pos, Color us) {
    return !pos.count<PAWN>(us) && pos.non_pawn_material(us) == QueenValueMg && pos.count<ROOK>(~us) == 1 &&
           pos.count<PAWN>(~us) >= 1;
}

// Score multiplication that wraps instead of asserting: piece counts after
// many promotions can push a half of the packed imbalance past 16 bits, and
// the packed arithmetic is defined to wrap.
inline Score wrap_mul(Score s, int i) { return Score(int(unsigned(s) * unsigned(i))); }

// Imbalance of colour Us from the piece counts; index 0 holds the bishop
// pair (0 or 1).
template <Color Us>
Score imbalance(const int pieceCount[][6]) {
    constexpr Color Them = ~Us;

    Score bonus = SCORE_ZERO;

    for (int pt1 = 0; pt1 <= 5; ++pt1) {
        if (!pieceCount[Us][pt1])
            continue;

        Score v = wrap_mul(OwnPairWeights[pt1][pt1], pieceCount[Us][pt1]);

        for (int pt2 = 0; pt2 < pt1; ++pt2)
            v = Score(int(unsigned(v) + unsigned(wrap_mul(OwnPairWeights[pt1][pt2], pieceCount[Us][pt2])) +
                          unsigned(wrap_mul(TheirPairWeights[pt1][pt2], pieceCount[Them][pt2]))));

        bonus = Score(int(unsigned(bonus) + unsigned(wrap_mul(v, pieceCount[Us][pt1]))));
    }

    return bonus;
}

} // namespace

namespace Material {

Entry* probe(const Position& pos, Table& table) {
    Key key = pos.material_key();
    Entry* e = table[key];

    if (e->key == key)
        return e;

    std::memset(static_cast<void*>(e), 0, sizeof(Entry));
    e->key = key;
    e->factor[WHITE] = e->factor[BLACK] = std::uint8_t(ScaleNormal);

    Value npm_w = pos.non_pawn_material(WHITE);
    Value npm_b = pos.non_pawn_material(BLACK);
    Value npm = std::clamp(npm_w + npm_b, EndgameMaterial, MidgameMaterial);

    // Linear in the non-pawn material between the two limits.
    e->gamePhase = std::int16_t(((npm - EndgameMaterial) * PhaseMidgame) / (MidgameMaterial - EndgameMaterial));

    // A specialised evaluator for this exact material wins outright.
    if ((e->endgameEval = Endgames::probe<Value>(key)) != nullptr)
        return e;

    for (Color c : {WHITE, BLACK})
        if (is_KXK(pos, c)) {
            e->endgameEval = &EvaluateKXK[c];
            return e;
        }

    // A scaling function for this exact material. It knows its strong side.
    if (const EndgameBase<ScaleFactor>* sf = Endgames::probe<ScaleFactor>(key)) {
        e->endgameScale[sf->strongSide] = sf;
        return e;
    }

    // Generic scaling functions. They may return ScaleNone, so the general
    // rules below still apply.
    for (Color c : {WHITE, BLACK}) {
        if (is_KBPsK(pos, c))
            e->endgameScale[c] = &ScaleKBPsK[c];

        else if (is_KQKRPs(pos, c))
            e->endgameScale[c] = &ScaleKQKRPs[c];
    }

    if (npm_w + npm_b == ValueZero && pos.pieces(PAWN)) {
        if (!pos.count<PAWN>(BLACK)) {
            assert(pos.count<PAWN>(WHITE) >= 2);
            e->endgameScale[WHITE] = &ScaleKPsK[WHITE];
        } else if (!pos.count<PAWN>(WHITE)) {
            assert(pos.count<PAWN>(BLACK) >= 2);
            e->endgameScale[BLACK] = &ScaleKPsK[BLACK];
        } else if (pos.count<PAWN>(WHITE) == 1 && pos.count<PAWN>(BLACK) == 1) {
            // Both sides may be the strong side here, so both get the
            // function.
            e->endgameScale[WHITE] = &ScaleKPKP[WHITE];
            e->endgameScale[BLACK] = &ScaleKPKP[BLACK];
        }
    }

    // Without pawns a side needs more than a minor piece's advantage to win.
    if (!pos.count<PAWN>(WHITE) && npm_w - npm_b <= BishopValueMg)
        e->factor[WHITE] = std::uint8_t(npm_w < RookValueMg ? ScaleDraw : npm_b <= BishopValueMg ? 4 : 14);

    if (!pos.count<PAWN>(BLACK) && npm_b - npm_w <= BishopValueMg)
        e->factor[BLACK] = std::uint8_t(npm_b < RookValueMg ? ScaleDraw : npm_w <= BishopValueMg ? 4 : 14);

    // The imbalance polynomial on the piece counts, bishop pair first.
    const int pieceCount[COLOR_NB][6] = {
        {pos.count<BISHOP>(WHITE) > 1, pos.count<PAWN>(WHITE), pos.count<KNIGHT>(WHITE), pos.count<BISHOP>(WHITE),
         pos.count<ROOK>(WHITE), pos.count<QUEEN>(WHITE)},
        {pos.count<BISHOP>(BLACK) > 1, pos.count<PAWN>(BLACK), pos.count<KNIGHT>(BLACK), pos.count<BISHOP>(BLACK),
         pos.count<ROOK>(BLACK), pos.count<QUEEN>(BLACK)}};

    e->imbalanceScore = Score(int(unsigned(imbalance<WHITE>(pieceCount)) -
                                  unsigned(imbalance<BLACK>(pieceCount)))) /
                        16;
    return e;
}

} // namespace Material
} // namespace Velloran
