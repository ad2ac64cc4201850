#ifndef EVAL_MATERIAL_H_INCLUDED
#define EVAL_MATERIAL_H_INCLUDED

// Per-thread cache of everything that depends only on which pieces are on
// the board: the quadratic material imbalance, the game phase, and the
// specialised endgame evaluator or scaling functions for the material.

#include <cstdint>

#include "board/types.h"
#include "eval/endgame.h"
#include "eval/hashtable.h"

namespace Velloran {

class Position;

namespace Material {

// One slot of the material table.
struct Entry {
    Score imbalance() const { return imbalanceScore; }
    int game_phase() const { return gamePhase; }
    bool has_endgame_eval() const { return endgameEval != nullptr; }
    Value evaluate(const Position& pos) const { return (*endgameEval)(pos); }

    // The scaling function's verdict for colour c, or the default factor
    // when there is no function or it has no opinion.
    ScaleFactor scale_factor(const Position& pos, Color c) const {
        ScaleFactor sf = endgameScale[c] ? (*endgameScale[c])(pos) : ScaleNone;
        return sf != ScaleNone ? sf : ScaleFactor(factor[c]);
    }

    Key key;
    const EndgameBase<Value>* endgameEval;
    const EndgameBase<ScaleFactor>* endgameScale[COLOR_NB];
    Score imbalanceScore;
    std::int16_t gamePhase;
    std::uint8_t factor[COLOR_NB];
};

// A thread's material table.
using Table = HashTable<Entry, 8192>;

// The table's entry for the position's material, filled on a miss.
Entry* probe(const Position& pos, Table& table);

} // namespace Material
} // namespace Velloran

#endif // #ifndef EVAL_MATERIAL_H_INCLUDED
