#ifndef SEARCH_SKILL_H_INCLUDED
#define SEARCH_SKILL_H_INCLUDED

#include <cstddef>

#include "board/types.h"
#include "search/search.h"

namespace Velloran {

// The strength limiter: below level 20 the search looks at several lines
// and plays a weaker one, chosen with a push that grows with the weakness
// and a random part.
struct Skill {
    // The level is the skill level, or the one that the requested rating
    // maps to when the strength is limited.
    Skill(int skillLevel, bool limitStrength, int elo);
    // The limiter the options asked for at the start of the search.
    static Skill from_options();

    bool enabled() const { return level < 20.0; }
    // The move is picked once, at the iteration of depth 1 + level.
    bool time_to_pick(int depth) const { return depth == 1 + int(level); }
    // Picks among the first multiPV root moves and remembers the choice.
    Move pick_best(const Search::RootMoves& rootMoves, std::size_t multiPV);

    double level;
    Move best = NO_MOVE;
};

} // namespace Velloran

#endif // #ifndef SEARCH_SKILL_H_INCLUDED
