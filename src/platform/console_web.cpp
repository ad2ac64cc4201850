// The console of the web build. In a browser nothing can block on standard
// input: the page's thread must not wait, and it is the page that has the
// commands. main() runs on a thread of its own (a Web Worker) and reads
// std::cin as everywhere; here std::cin reads from a queue of text that the
// page fills through tarnwick_post(), which it calls on its own thread. The
// loop waits on the queue while it is empty.
//
// Output goes the other way: each complete line of std::cout and std::cerr
// is handed to the page's thread without waiting for it (the runtime's own
// standard output would stop the writing thread, a searching one too, until
// the page has taken the line). web_api.js passes the lines on to the
// page's listeners, in the order they were written.

#include "platform/console.h"

#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include <emscripten/em_asm.h>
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

// A write-only stream buffer that collects text and hands each complete
// line, without its newline, to the page's thread: to the runtime's out()
// (standard output) or err() (standard error). Writers on several threads
// take turns; a line is never split.
class LineSink : public std::streambuf {
public:
    explicit LineSink(bool toError) : error(toError) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        std::lock_guard<std::mutex> lk(mutex);
        add(&ch, 1);
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lk(mutex);
        add(s, n);
        return n;
    }

private:
    void add(const char* s, std::streamsize n) {
        for (std::streamsize i = 0; i < n; ++i) {
            if (s[i] != '\n') {
                line += s[i];
                continue;
            }
            // The page's thread frees the copy once it has passed it on.
            char* text = strdup(line.c_str());
            line.clear();
            if (!text)
                continue;
            if (error)
                MAIN_THREAD_ASYNC_EM_ASM({ err(UTF8ToString($0)); _free($0); }, text);
            else
                MAIN_THREAD_ASYNC_EM_ASM({ out(UTF8ToString($0)); _free($0); }, text);
        }
    }

    const bool error;
    std::mutex mutex;
    std::string line;
};

// The buffers are made on first use (text posted before the loop starts
// waits in the queue) and never destroyed: the standard streams point to
// them to the end of the program, and they are flushed at exit after every
// static object has been destroyed.
CommandQueue& commands() {
    static CommandQueue* const queue = new CommandQueue;
    return *queue;
}

} // namespace

void init() {
    static LineSink* const output = new LineSink(false);
    static LineSink* const errors = new LineSink(true);
    std::cin.rdbuf(&commands());
    std::cout.rdbuf(output);
    std::cerr.rdbuf(errors);
}

} // namespace Velloran::Console

// Appends text and a newline to the engine's input: one or more command
// lines (separated by newlines), as typed at a console.
extern "C" EMSCRIPTEN_KEEPALIVE void tarnwick_post(const char* text) { Velloran::Console::commands().post(text); }
