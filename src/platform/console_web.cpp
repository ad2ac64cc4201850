// The console of the web build. In a browser nothing can block on standard
// input: the page's thread must not wait, and it is the page that has the
// commands. main() runs on a thread of its own (a Web Worker) and reads
// std::cin as everywhere; here std::cin reads from a queue of text that the
// page fills through tarnwick_post(), which it calls on its own thread. The
// loop waits on the queue while it is empty (console_buffers.h).
//
// Output goes the other way: each complete line of std::cout and std::cerr
// is handed to the page's thread without waiting for it (the runtime's own
// standard output would stop the writing thread, a searching one too, until
// the page has taken the line). web_api.js passes the lines on to the
// page's listeners, in the order they were written.

#include "platform/console.h"

#include <cstring>

#include <emscripten/em_asm.h>
#include <emscripten/emscripten.h>

#include "platform/console_buffers.h"

namespace Velloran::Console {

namespace {

// To the runtime's out() (standard output) or err() (standard error) on
// the page's thread, which frees the copy once it has passed it on.
void to_page(const char* line, bool error) {
    char* text = strdup(line);
    if (!text)
        return;
    if (error)
        MAIN_THREAD_ASYNC_EM_ASM({ err(UTF8ToString($0)); _free($0); }, text);
    else
        MAIN_THREAD_ASYNC_EM_ASM({ out(UTF8ToString($0)); _free($0); }, text);
}

} // namespace

void init() { install_buffers(to_page); }

} // namespace Velloran::Console

// Appends text and a newline to the engine's input: one or more command
// lines (separated by newlines), as typed at a console.
extern "C" EMSCRIPTEN_KEEPALIVE void tarnwick_post(const char* text) { Velloran::Console::post(text); }
