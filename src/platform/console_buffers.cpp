#include "platform/console_buffers.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace Velloran::Console {

namespace {

// A read-only stream buffer over the text posted so far. A read that finds
// it used up takes all that was posted since, waiting for some if there is
// none.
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
// line, without its newline, to the handler.
class LineSink : public std::streambuf {
public:
    LineSink(LineHandler handler, bool toError) : handler(handler), error(toError) {}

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
            handler(line.c_str(), error);
            line.clear();
        }
    }

    const LineHandler handler;
    const bool error;
    std::mutex mutex;
    std::string line;
};

// Made on first use, so that text posted before the loop starts waits in
// the queue; never destroyed (install_buffers says why).
CommandQueue& commands() {
    static CommandQueue* const queue = new CommandQueue;
    return *queue;
}

} // namespace

void install_buffers(LineHandler handler) {
    static LineSink* const output = new LineSink(handler, false);
    static LineSink* const errors = new LineSink(handler, true);
    std::cin.rdbuf(&commands());
    std::cout.rdbuf(output);
    std::cerr.rdbuf(errors);
}

void post(const char* text) { commands().post(text); }

} // namespace Velloran::Console
