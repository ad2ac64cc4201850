#ifndef PLATFORM_CONSOLE_BUFFERS_H_INCLUDED
#define PLATFORM_CONSOLE_BUFFERS_H_INCLUDED

// Stream buffers for a console that is not a pair of standard streams: the
// web build's, where the page posts the commands and takes the lines
// (console_web.cpp). Nothing here depends on the platform, so that the same
// code runs natively under the tests and the sanitizers.

namespace Velloran::Console {

// Takes one complete line that the engine wrote, without its newline: a
// line of std::cerr when error is true, else of std::cout. Writers on
// several threads take turns, each call's text whole: a line written in one
// call, or under the console's lock as sync_cout writes, is never split.
using LineHandler = void (*)(const char* line, bool error);

// Points std::cin at a queue of posted text (a read that finds it used up
// waits for more; it never reports the end of input), and std::cout and
// std::cerr at buffers that hand each complete line to handler. Called once.
// The buffers are made here and never destroyed: the streams point at them
// to the end of the program, are flushed at exit after every static object
// has been destroyed, and a static object's destructor may still write.
void install_buffers(LineHandler handler);

// Appends text and a newline to the queue std::cin reads (before or after
// install_buffers).
void post(const char* text);

} // namespace Velloran::Console

#endif // #ifndef PLATFORM_CONSOLE_BUFFERS_H_INCLUDED
