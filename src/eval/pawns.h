#ifndef EVAL_PAWNS_H_INCLUDED
#define EVAL_PAWNS_H_INCLUDED

// Per-thread cache of everything that depends only on the pawns: each
// side's pawn-structure score, candidate passed pawns, pawn attacks and
// attack span, the number of blocked pawns, and the king shelter, which is
// recomputed only when the king square or the castling rights change.

#include <cstdint>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/types.h"
#include "eval/hashtable.h"

namespace Velloran::Pawns {

// One slot of the pawn table.
struct Entry {
    Score pawn_score(Color c) const { return scores[c]; }
    Bitboard pawn_attacks(Color c) const { return pawnAttacks[c]; }
    Bitboard passed_pawns(Color c) const { return passedPawns[c]; }
    Bitboard attack_span(Color c) const { return attackSpan[c]; }
    int passed_count() const { return popcount(passedPawns[WHITE] | passedPawns[BLACK]); }
    int blocked_count() const { return blockedCount; }

    // Shelter and storm score of Us's king, cached while the king square and
    // Us's castling rights stay the same.
    template <Color Us>
    Score king_safety(const Position& pos) {
        return kingSquares[Us] == pos.square<KING>(Us) && castlingRights[Us] == int(pos.castling_rights(Us))
                   ? kingSafety[Us]
                   : (kingSafety[Us] = do_king_safety<Us>(pos));
    }

    template <Color Us>
    Score do_king_safety(const Position& pos);

    template <Color Us>
    Score evaluate_shelter(const Position& pos, Square ksq) const;

    Key key;
    Score scores[COLOR_NB];
    Bitboard passedPawns[COLOR_NB];
    Bitboard pawnAttacks[COLOR_NB];
    Bitboard attackSpan[COLOR_NB];
    Square kingSquares[COLOR_NB];
    Score kingSafety[COLOR_NB];
    int castlingRights[COLOR_NB];
    int blockedCount;
};

// A thread's pawn table.
using Table = HashTable<Entry, 131072>;

// The table's entry for the position's pawn key, filled on a miss.
Entry* probe(const Position& pos, Table& table);

} // namespace Velloran::Pawns

#endif // #ifndef EVAL_PAWNS_H_INCLUDED
