#ifndef UCI_H_INCLUDED
#define UCI_H_INCLUDED

#include <string>

namespace Velloran {
namespace UCI {

// Reads commands from standard input until "quit" or the end of input. With
// command-line arguments, executes them once as a single command instead.
void loop(int argc, char* argv[]);

} // namespace UCI
} // namespace Velloran

#endif // #ifndef UCI_H_INCLUDED
