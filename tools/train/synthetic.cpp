/*
 * Draws a random but storable training record, taking all its randomness from the caller's
 * generator, so the same seed and order of calls repeat the same positions.
 */
#include "train/synthetic.h"

#include <algorithm>
#include <cstdlib>

namespace Velloran::Train {

TrainingPosition random_position(std::mt19937_64& rng, int pieces) {
    static const int values[7] = {0, 208, 854, 915, 1380, 2682, 0};
    TrainingPosition pos;
    auto square = [&] { return int(rng() % 64); };
    int wk = square(), bk;
    do bk = square();
    while (std::max(std::abs((wk & 7) - (bk & 7)), std::abs((wk >> 3) - (bk >> 3))) < 2);
    pos.board[wk] = 6, pos.board[bk] = 14;
    int material = 0;
    pieces = std::clamp(pieces, 2, 32);
    for (int placed = 2; placed < pieces;) {
        int s = square();
        if (pos.board[s]) continue;
        int type = 1 + int(rng() % 5), color = int(rng() % 2);
        if (type == 1 && (s < 8 || s >= 56)) continue;
        pos.board[s] = std::uint8_t(8 * color + type);
        material += color ? -values[type] : values[type];
        ++placed;
    }
    pos.sideToMove = int(rng() % 2);
    // The score is seen from the side to move, the result from side 0: a lone extra piece of type
    // 5 for side 1, with side 1 to move, gives score 2682 and result -1.
    pos.score = std::clamp(pos.sideToMove ? -material : material, -32000, 32000);
    pos.result = material > 400 ? 1 : material < -400 ? -1 : 0;
    pos.ply = int(rng() % 200);
    pos.rule50 = int(rng() % 100);
    return pos;
}

} // namespace Velloran::Train
