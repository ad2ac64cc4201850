#ifndef UCI_H_INCLUDED
#define UCI_H_INCLUDED

#include <string>

#include "board/types.h"

namespace Velloran {

class Position;

namespace UCI {

// Reads commands from standard input until "quit" or the end of input. With
// command-line arguments, executes them once as a single command instead.
void loop(int argc, char* argv[]);

// Protocol text forms.
std::string square(Square s);                 // "e4"
std::string move(Move m, bool chess960);      // "e2e4", "e7e8q", "(none)", "0000"
std::string value(Value v);                   // "cp 31", "mate -2"
std::string wdl(Value v, int ply);            // " wdl 41 918 41"

// Expected result per mille for the side to move with value v at game ply
// ply, from a model fitted to self-play games.
int win_rate_model(Value v, int ply);

// The legal move whose text form is str, or NO_MOVE. A five-character text
// has its promotion letter lower-cased in place first.
Move to_move(const Position& pos, std::string& str);

} // namespace UCI
} // namespace Velloran

#endif // #ifndef UCI_H_INCLUDED
