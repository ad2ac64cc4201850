#ifndef TRAIN_FEATURES_H_INCLUDED
#define TRAIN_FEATURES_H_INCLUDED

// Input features of the network as the trainer sees them: the engine's own
// HalfKAv2_hm indexing, one (king bucket, piece, square) index per piece and
// perspective, applied to the trainer's unpacked positions.

#include <cstdint>

#include "nnue/features/half_ka_v2_hm.h"
#include "train/trainingdata.h"

namespace Velloran::Train {

using EngineFeatures = Eval::NNUE::Features::HalfKAv2_hm;

constexpr int FeatureCount = EngineFeatures::Dimensions;        // 22528
constexpr int PieceSquares = EngineFeatures::PieceSquareCount;  // 704, one king bucket's block
constexpr int MaxActive = 32;

// King bucket of an oriented king square (files e-h only; -1 elsewhere).
constexpr int king_bucket(int orientedKsq) { return EngineFeatures::KingBuckets[orientedKsq]; }

// Offset of a piece's 64-square block for a perspective.
constexpr int piece_square_index(int perspective, int piece) {
    return EngineFeatures::PieceSquareIndex[perspective][piece];
}

constexpr int feature_index(int perspective, int piece, int sq, int ksq) {
    return int(EngineFeatures::make_index(Color(perspective), Square(sq), Piece(piece), Square(ksq)));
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
