#ifndef SEARCH_EXPLOSION_H_INCLUDED
#define SEARCH_EXPLOSION_H_INCLUDED

#include <atomic>
#include <cstdint>

#include "search/thread.h"

namespace Velloran {

// Detects a search that keeps extending deeper than its parent; while it
// calms down, deep nodes may not go deeper than their parent. A side is
// explosive while more than 2% of its recent nodes went deeper than their
// parent (the running rate counts 1024 for each over about 4096 nodes); the
// state changes after ExplosionNodes nodes of the other kind.
constexpr std::int64_t ExplosiveRate = 8388608;
constexpr std::uint64_t ExplosionNodes = 6000000;

inline ExplosionState search_explosion(Thread* th) {
    const std::uint64_t nodesNow = th->nodes.load(std::memory_order_relaxed);
    const bool explosive = th->doubleExtensionRate[WHITE] * 100 > ExplosiveRate
                        || th->doubleExtensionRate[BLACK] * 100 > ExplosiveRate;

    if (explosive)
        th->nodesAtLastExplosive = nodesNow;
    else
        th->nodesAtLastNormal = nodesNow;

    if (explosive && th->explosionState == EXPLOSION_QUIET
        && nodesNow - th->nodesAtLastNormal > ExplosionNodes)
        th->explosionState = EXPLOSION_CALM_DOWN;

    if (th->explosionState == EXPLOSION_CALM_DOWN
        && nodesNow - th->nodesAtLastExplosive > ExplosionNodes)
        th->explosionState = EXPLOSION_QUIET;

    return th->explosionState;
}

} // namespace Velloran

#endif // #ifndef SEARCH_EXPLOSION_H_INCLUDED
