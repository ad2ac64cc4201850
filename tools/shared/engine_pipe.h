#ifndef TOOLS_SHARED_ENGINE_PIPE_H_INCLUDED
#define TOOLS_SHARED_ENGINE_PIPE_H_INCLUDED

// Talks to an engine binary through POSIX pipes, line by line, so that a
// caller can send a command, watch the output for a while and send the next
// one (stop, ponderhit, quit) while the search runs. Shared by the tools and
// the tests (which find tools/ on their include path).

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Shared {

class EnginePipe {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the binary; its standard error goes to the file errPath when
    // one is named, else where the caller's goes.
    explicit EnginePipe(const std::string& bin, const std::string& errPath = "") {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            if (!errPath.empty()) {
                const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (err >= 0)
                    dup2(err, 2);
            }
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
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
    // True once the engine's output has ended (it closed it, or ended).
    bool ended() const { return outputEnded; }
    pid_t process() const { return pid; }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (in >= 0 && write(in, text.data(), text.size()) < 0) {
            // The engine is gone; later waits report it.
        }
    }

    // Reads lines until one starts with prefix (true, the line in *found) or
    // the time runs out or the output ends (false). Every line read is kept
    // in lines.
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
        if (n <= 0) {
            outputEnded = true;
            return false;
        }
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
    bool outputEnded = false;
    std::string partial;
};

} // namespace Shared

#endif // #ifndef TOOLS_SHARED_ENGINE_PIPE_H_INCLUDED
