#ifndef PLATFORM_CONSOLE_H_INCLUDED
#define PLATFORM_CONSOLE_H_INCLUDED

// Where the command loop's lines come from. The loop reads std::cin line by
// line everywhere; a platform without a standard input that can block (the
// web build, which runs in a browser) gives std::cin a source of its own
// here. Each platform's form lives in a file of its own: console_stdin.cpp
// (standard input as it is) and console_web.cpp.

namespace Velloran::Console {

// Called once by main before anything reads a command.
void init();

} // namespace Velloran::Console

#endif // #ifndef PLATFORM_CONSOLE_H_INCLUDED
