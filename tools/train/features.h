#ifndef TRAIN_FEATURES_H_INCLUDED
#define TRAIN_FEATURES_H_INCLUDED

// Input features of the network as the trainer sees them: HalfKAv2_hm, one
// (king bucket, piece, square) index per piece and perspective, with the
// board mirrored so that the perspective's king stands on files e-h.
// The engine's own indexing must give the same numbers; a test compares them.

#include <cstdint>

#include "train/trainingdata.h"

namespace Velloran::Train {

constexpr int FeatureCount = 22528;   // 32 king buckets x 11 piece kinds x 64
constexpr int PieceSquares = 704;     // 11 x 64, one king bucket's block
constexpr int MaxActive = 32;

// King bucket of an oriented king square (files e-h only; -1 elsewhere).
constexpr int king_bucket(int orientedKsq) {
    return (orientedKsq & 7) < 4 ? -1 : (7 - (orientedKsq >> 3)) * 4 + (7 - (orientedKsq & 7));
}

// Offset of a piece's 64-square block for a perspective: own pieces on even
// blocks, the opponent's on odd ones, both kings share block 10.
constexpr int piece_square_index(int perspective, int piece) {
    int type = piece & 7, color = piece >> 3;
    if (piece == 0 || type == 0 || type == 7) return 0;
    if (type == 6) return 640;
    return (type - 1) * 128 + (color == perspective ? 0 : 64);
}

constexpr int orientation(int perspective, int ksq) {
    return (perspective ? 56 : 0) | ((ksq & 7) < 4 ? 7 : 0);
}

constexpr int feature_index(int perspective, int piece, int sq, int ksq) {
    int o = orientation(perspective, ksq);
    return (sq ^ o) + piece_square_index(perspective, piece) + king_bucket(ksq ^ o) * PieceSquares;
}

// Active features of a position for both perspectives, side to move first,
// in increasing square order; bucket of the layer stack by piece count.
struct ActiveFeatures {
    std::uint16_t index[2][MaxActive];  // [0] side to move, [1] the other side
    int count = 0;
    int bucket = 0;
};

inline void active_features(const TrainingPosition& pos, ActiveFeatures& af) {
    int stm = pos.sideToMove;
    int ksq[2] = {pos.king_square(stm), pos.king_square(stm ^ 1)};
    int persp[2] = {stm, stm ^ 1};
    af.count = 0;
    for (int s = 0; s < 64; ++s) {
        int pc = pos.board[s];
        if (!pc || af.count == MaxActive) continue;
        for (int p = 0; p < 2; ++p)
            af.index[p][af.count] = std::uint16_t(feature_index(persp[p], pc, s, ksq[p]));
        ++af.count;
    }
    af.bucket = (af.count - 1) / 4;
}

} // namespace Velloran::Train

#endif // #ifndef TRAIN_FEATURES_H_INCLUDED
