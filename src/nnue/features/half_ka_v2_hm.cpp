/*
 * Rebuilds one perspective's feature list from scratch, appending one index per occupied square,
 * kings included, all relative to that side's own king.
 */
#include "nnue/features/half_ka_v2_hm.h"

#include "board/position.h"

namespace Velloran::Eval::NNUE::Features {

void HalfKAv2_hm::append_active_indices(const Position& pos, Color perspective, IndexList& active) {
    const Square ksq = pos.square<KING>(perspective);
    const int orient = orientation(perspective, ksq);
    // Orienting first keeps the king on files e-h, so the lookup never yields -1; a white king on
    // e1 gives 31 * 704 = 21824.
    const int bucketBase = KingBuckets[int(ksq) ^ orient] * PieceSquareCount;
    Bitboard bb = pos.pieces();
    while (bb) {
        const Square s = pop_lsb(bb);
        active.push_back(unsigned((int(s) ^ orient) + PieceSquareIndex[perspective][pos.piece_on(s)] + bucketBase));
    }
}

} // namespace Velloran::Eval::NNUE::Features
