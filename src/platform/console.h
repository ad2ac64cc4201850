#ifndef PLATFORM_CONSOLE_H_INCLUDED
#define PLATFORM_CONSOLE_H_INCLUDED

// Where the command loop's lines come from and where the engine's lines go.
// The engine reads std::cin and writes std::cout and std::cerr everywhere; a
// platform without a standard input that can block and without a standard
// output that any thread may write to at its own pace (the web build, which
// runs in a browser) gives them buffers of its own here. Each platform's
// form lives in a file of its own: console_stdin.cpp (the standard streams
// as they are) and console_web.cpp (with the buffers of console_buffers.h).

namespace Velloran::Console {

// Called once by main before anything reads a command or writes a line.
void init();

} // namespace Velloran::Console

#endif // #ifndef PLATFORM_CONSOLE_H_INCLUDED
