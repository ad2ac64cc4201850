// The console of the web build. In a browser nothing can block on standard
// input: the page's thread must not wait, and it is the page that has the
// commands. main() runs on a thread of its own (a Web Worker) and reads
// std::cin as everywhere; here std::cin reads from a queue of text that the
// page fills through tarnwick_post(), which it calls on its own thread. The
// loop waits on the queue while it is empty.
//
// Output needs nothing of its own: the runtime hands every line of standard
// output and standard error to the page (see web_api.js).

#include "platform/console.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include <emscripten/emscripten.h>

namespace Velloran::Console {

namespace {

// A read-only stream buffer over the text posted so far. A read that finds
// it used up takes all that was posted since, waiting for some if there is
// none; it never reports the end of input.
class CommandQueue : public std::streambuf {
public:
    void post(const char* text) {
        {
            std::lock_guard<std::mutex> lk(mutex);
            pending += text;
            pending += '\n';
        }
        posted.notify_one();
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        std::unique_lock<std::mutex> lk(mutex);
        posted.wait(lk, [this] { return !pending.empty(); });
        current.swap(pending);
        pending.clear();
        setg(current.data(), current.data(), current.data() + current.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    std::mutex mutex;
    std::condition_variable posted;
    std::string pending;  // posted, not yet read
    std::string current;  // the text the get area points into
};

// Built before main() runs, so text posted before the loop starts waits
// here.
CommandQueue commands;

} // namespace

void init() { std::cin.rdbuf(&commands); }

} // namespace Velloran::Console

// Appends text and a newline to the engine's input: one or more command
// lines (separated by newlines), as typed at a console.
extern "C" EMSCRIPTEN_KEEPALIVE void tarnwick_post(const char* text) { Velloran::Console::commands.post(text); }
