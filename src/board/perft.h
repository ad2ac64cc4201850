#ifndef BOARD_PERFT_H_INCLUDED
#define BOARD_PERFT_H_INCLUDED

#include <cstdint>

#include "board/types.h"

namespace Velloran {

class Position;

// Number of move paths of the given depth from pos. The root form prints one
// line "<move>: <count>" per legal move, in generation order, under the
// console lock; the inner form prints nothing. The last ply is counted by the
// size of the legal move list.
std::uint64_t perft(Position& pos, Depth depth);
std::uint64_t perft_count(Position& pos, Depth depth);

} // namespace Velloran

#endif // #ifndef BOARD_PERFT_H_INCLUDED
