#include "search/skill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "board/xorshift.h"
#include "misc.h"
#include "search/option_values.h"

namespace Velloran {

Skill::Skill(int skillLevel, bool limitStrength, int elo) {
    if (limitStrength && elo)
        level = std::clamp(std::pow((elo - 1346.6) / 143.4, 1.2406947890818858), 0.0, 20.0);
    else
        level = double(skillLevel);
}

Skill Skill::from_options() {
    const Search::OptionValues& o = Search::option_values();
    return Skill(o.skillLevel, o.limitStrength, o.elo);
}

Move Skill::pick_best(const Search::RootMoves& rootMoves, std::size_t multiPV) {
    // Seeded once per process from the clock, so games differ.
    static Xorshift64Star rng{[] {
        const std::uint64_t seed = std::uint64_t(now());
        return seed ? seed : 1;
    }()};
    if (multiPV == 0)
        return best;

    const Value top = rootMoves[0].score;
    const int delta = std::min(int(top - rootMoves[multiPV - 1].score), 126);
    const double weakness = 120 - 2 * level;
    const unsigned w = unsigned(weakness);
    int maxScore = -ValueInfinite;

    // Each line gets a deterministic and a random push; the line with the
    // highest pushed score is played.
    for (std::size_t i = 0; i < multiPV; ++i) {
        const int push = int((weakness * int(top - rootMoves[i].score)
                              + double(delta) * double(rng.rand<std::uint32_t>() % w)) / 128);
        if (rootMoves[i].score + push >= maxScore) {
            maxScore = rootMoves[i].score + push;
            best = rootMoves[i].pv[0];
        }
    }
    return best;
}

} // namespace Velloran
