#include "nnue/features/half_ka_v2_hm.h"

#include "board/position.h"

namespace Velloran::Eval::NNUE::Features {

void HalfKAv2_hm::append_active_indices(const Position& pos, Color perspective, IndexList& active) {
    const Square ksq = pos.square<KING>(perspective);
    Bitboard bb = pos.pieces();
    while (bb) {
        const Square s = pop_lsb(bb);
        active.push_back(make_index(perspective, s, pos.piece_on(s), ksq));
    }
}

void HalfKAv2_hm::append_changed_indices(Square ksq, const DirtyPiece& dp, Color perspective, IndexList& removed,
                                         IndexList& added) {
    for (int i = 0; i < dp.count; ++i) {
        const Piece pc = dp.piece[i];
        if (dp.from[i] != SQUARE_NONE)
            removed.push_back(make_index(perspective, dp.from[i], pc, ksq));
        if (dp.to[i] != SQUARE_NONE)
            added.push_back(make_index(perspective, dp.to[i], pc, ksq));
    }
}

} // namespace Velloran::Eval::NNUE::Features
