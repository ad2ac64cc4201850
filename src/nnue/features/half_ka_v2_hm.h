#ifndef NNUE_FEATURES_HALF_KA_V2_HM_H_INCLUDED
#define NNUE_FEATURES_HALF_KA_V2_HM_H_INCLUDED

// Input features HalfKAv2_hm: (king bucket, piece, square) seen from one
// perspective. The board is oriented so that the perspective's own pieces
// start on the low ranks and its king stands on files e-h (mirroring the
// board horizontally when the king is on files a-d); 32 king buckets times
// 11 piece kinds (both kings share one) times 64 squares.

#include <cstdint>

#include "board/position.h"
#include "board/types.h"
#include "nnue/nnue_common.h"

namespace Velloran {
class Position;
} // namespace Velloran

namespace Velloran::Eval::NNUE::Features {

class HalfKAv2_hm {
public:
    static constexpr int KingBucketCount = 32;
    static constexpr int PieceSquareCount = 11 * SQUARE_NB; // 704
    static constexpr int Dimensions = KingBucketCount * PieceSquareCount;
    static_assert(Dimensions == InputDimensions);

    // Offset of a piece kind within one king bucket, by perspective and piece
    // code: own pieces on even multiples of 64, the opponent's on odd ones,
    // both kings on 640.
    static constexpr int PieceSquareIndex[COLOR_NB][PIECE_NB] = {
        {0, 0, 128, 256, 384, 512, 640, 0, 0, 64, 192, 320, 448, 576, 640, 0},
        {0, 64, 192, 320, 448, 576, 640, 0, 0, 0, 128, 256, 384, 512, 640, 0}};

    // King bucket by oriented king square: (7 - rank) * 4 + (7 - file) on
    // files e-h; files a-d are never used after orientation.
    static constexpr int KingBuckets[SQUARE_NB] = {
        -1, -1, -1, -1, 31, 30, 29, 28,
        -1, -1, -1, -1, 27, 26, 25, 24,
        -1, -1, -1, -1, 23, 22, 21, 20,
        -1, -1, -1, -1, 19, 18, 17, 16,
        -1, -1, -1, -1, 15, 14, 13, 12,
        -1, -1, -1, -1, 11, 10,  9,  8,
        -1, -1, -1, -1,  7,  6,  5,  4,
        -1, -1, -1, -1,  3,  2,  1,  0};

    // XOR mask that orients squares for a perspective whose king is on ksq.
    static constexpr int orientation(Color perspective, Square ksq) {
        return (perspective == BLACK ? 56 : 0) | (file_of(ksq) < FILE_E ? 7 : 0);
    }

    static constexpr unsigned make_index(Color perspective, Square s, Piece pc, Square ksq) {
        const int orient = orientation(perspective, ksq);
        return unsigned((int(s) ^ orient) + PieceSquareIndex[perspective][pc]
                        + KingBuckets[int(ksq) ^ orient] * PieceSquareCount);
    }

    // Indices of every piece on the board, in increasing square order.
    static void append_active_indices(const Position& pos, Color perspective, IndexList& active);

    // Indices removed and added by one state's DirtyPiece record, in entry
    // order, all with the given king square. Inline: the update calls it for
    // every state it bridges.
    static void append_changed_indices(Square ksq, const DirtyPiece& dp, Color perspective, IndexList& removed,
                                       IndexList& added);
};

inline void HalfKAv2_hm::append_changed_indices(Square ksq, const DirtyPiece& dp, Color perspective,
                                                IndexList& removed, IndexList& added) {
    // The orientation and the king's bucket are the same for every entry.
    const int orient = orientation(perspective, ksq);
    const int bucketBase = KingBuckets[int(ksq) ^ orient] * PieceSquareCount;
    for (int i = 0; i < dp.count; ++i) {
        const int base = bucketBase + PieceSquareIndex[perspective][dp.piece[i]];
        if (dp.from[i] != SQUARE_NONE)
            removed.push_back(unsigned((int(dp.from[i]) ^ orient) + base));
        if (dp.to[i] != SQUARE_NONE)
            added.push_back(unsigned((int(dp.to[i]) ^ orient) + base));
    }
}

} // namespace Velloran::Eval::NNUE::Features

#endif // #ifndef NNUE_FEATURES_HALF_KA_V2_HM_H_INCLUDED
