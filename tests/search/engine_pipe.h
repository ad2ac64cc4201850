#ifndef TESTS_SEARCH_ENGINE_PIPE_H_INCLUDED
#define TESTS_SEARCH_ENGINE_PIPE_H_INCLUDED

// Talks to the real engine binary through pipes, line by line, so that a
// test can send a command, watch the output for a while and send the next
// one (stop, ponderhit, quit) while the search runs.

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace TestSupport {

class EnginePipe {
public:
    using Clock = std::chrono::steady_clock;

    EnginePipe() {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            execl(TARNWICK_BIN, TARNWICK_BIN, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
        signal(SIGPIPE, SIG_IGN);
    }

    ~EnginePipe() {
        if (pid > 0 && exitCode < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
    }

    bool started() const { return pid > 0; }
    pid_t process() const { return pid; }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (in >= 0 && write(in, text.data(), text.size()) < 0) {
            // The engine is gone; later waits report it.
        }
    }

    // Reads lines until one starts with prefix (true, the line in *found) or
    // the time runs out (false). Every line read is kept in lines.
    bool wait_for(const std::string& prefix, int timeoutMs, std::string* found = nullptr) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            while (scanned < lines.size())
                if (lines[scanned++].compare(0, prefix.size(), prefix) == 0) {
                    if (found)
                        *found = lines[scanned - 1];
                    return true;
                }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !read_some(int(left.count())))
                return false;
        }
    }

    // Collects output for the given time without waiting for anything.
    void drain(int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !read_some(int(left.count())))
                return;
        }
    }

    // Lines read so far that start with prefix.
    std::vector<std::string> lines_starting(const std::string& prefix) const {
        std::vector<std::string> r;
        for (const std::string& l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                r.push_back(l);
        return r;
    }

    // Waits for the process to end; its exit status, or -1 after the time
    // limit (the process is then killed).
    int wait_exit(int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (Clock::now() < deadline) {
            drain(5);
            if (waitpid(pid, &status, WNOHANG) == pid) {
                drain(0);
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exitCode;
            }
        }
        return -1;
    }

    // Forgets the lines read so far.
    void forget() {
        lines.clear();
        scanned = 0;
    }

    std::vector<std::string> lines;

private:
    // Reads what is available within ms milliseconds; false on timeout or
    // end of output.
    bool read_some(int ms) {
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = read(out, buf, sizeof buf);
        if (n <= 0)
            return false;
        partial.append(buf, size_t(n));
        size_t nl;
        while ((nl = partial.find('\n')) != std::string::npos) {
            lines.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
        return true;
    }

    pid_t pid = -1;
    int in = -1, out = -1;
    int exitCode = -1;
    size_t scanned = 0;
    std::string partial;
};

// The value after a word in an info line ("nodes 1234" -> 1234), or -1.
inline long long info_field(const std::string& line, const std::string& word) {
    const std::string key = " " + word + " ";
    const size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + key.size());
}

} // namespace TestSupport

#endif // #ifndef TESTS_SEARCH_ENGINE_PIPE_H_INCLUDED
