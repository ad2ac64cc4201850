#ifndef NOTATION_H_INCLUDED
#define NOTATION_H_INCLUDED

// Text forms of squares, moves and scores used by the protocol, and the
// win/draw/loss estimate of a score. They need nothing but the board's
// types, so every layer may print with them.

#include <string>

#include "board/types.h"

namespace Velloran::UCI {

std::string square(Square s);                 // "e4"
std::string move(Move m, bool chess960);      // "e2e4", "e7e8q", "(none)", "0000"
std::string value(Value v);                   // "cp 31", "mate -2"
std::string wdl(Value v, int ply);            // " wdl 41 918 41"

// Expected result per mille for the side to move with value v at game ply
// ply, from a model fitted to self-play games.
int win_rate_model(Value v, int ply);

} // namespace Velloran::UCI

#endif // #ifndef NOTATION_H_INCLUDED
