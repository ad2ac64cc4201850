#ifndef EVAL_TABLES_H_INCLUDED
#define EVAL_TABLES_H_INCLUDED

// The evaluation's view of the thread that owns a position: slots of its
// material and pawn hash tables and its evaluation biases. A position
// without an owning thread (a scratch position, a test) uses tables private
// to the operating-system thread and no bias.

#include "board/types.h"

namespace Velloran {

class Position;
namespace Material { struct Entry; }
namespace Pawns { struct Entry; }

Material::Entry* material_entry(const Position& pos, Key key);
Pawns::Entry* pawns_entry(const Position& pos, Key key);

// The owner's classical-evaluation bias (zero without an owner).
Score thread_trend(const Position& pos);
// The owner's optimism for colour c (zero without an owner).
Value thread_optimism(const Position& pos, Color c);
// Clears the owner's trend, optimism and last best value (for the trace).
void reset_thread_bias(const Position& pos);

} // namespace Velloran

#endif // #ifndef EVAL_TABLES_H_INCLUDED
