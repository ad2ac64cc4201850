#ifndef TESTS_ENGINE_PROCESS_H_INCLUDED
#define TESTS_ENGINE_PROCESS_H_INCLUDED

// Runs the real engine binary as a child process: feeds it a text on
// standard input and collects what it writes, with a time limit so that a
// hanging engine fails the test instead of the suite.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TestSupport {

struct EngineRun {
    std::string out;      // standard output
    std::string err;      // standard error
    int exitCode = -1;    // exit status, or -1 when it did not exit normally
    int signal = 0;       // terminating signal, 0 if none
    bool timedOut = false;
};

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::string temp_dir() {
    char tmpl[] = "/tmp/tarnwick-test-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

// Starts the engine with the given arguments in directory cwd (the
// current one when empty), writes input to its standard input and waits
// at most timeoutSec seconds for it to end. Another program may be named
// (one that starts the engine in a setting of its own, for instance).
inline EngineRun run_engine(const std::string& input, const std::vector<std::string>& args = {},
                            const std::string& cwd = "", int timeoutSec = 60,
                            const std::string& program = TARNWICK_BIN) {
    EngineRun r;
    std::string dir = temp_dir();
    std::string inPath = dir + "/in.txt", outPath = dir + "/out.txt", errPath = dir + "/err.txt";
    {
        std::ofstream f(inPath, std::ios::binary);
        f << input;
    }

    pid_t pid = fork();
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        std::vector<char*> argv;
        std::string bin = program;
        argv.push_back(bin.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }

    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    while (true) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);

    r.out = read_file(outPath);
    r.err = read_file(errPath);
    std::remove(inPath.c_str());
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    rmdir(dir.c_str());
    return r;
}

// Standard error without the warnings of the address sanitizer (its line
// for an allocation it refuses, where the plain allocator refuses
// silently), so that the sanitizer build is held to the same text.
inline std::string without_sanitizer_lines(const std::string& err) {
    std::istringstream in(err);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (!(line.rfind("==", 0) == 0 && line.find("AddressSanitizer") != std::string::npos))
            kept += line + "\n";
    return kept;
}

// The engine's output without its first line (the banner).
inline std::string after_banner(const std::string& out) {
    std::size_t nl = out.find('\n');
    return nl == std::string::npos ? "" : out.substr(nl + 1);
}

} // namespace TestSupport

#endif // #ifndef TESTS_ENGINE_PROCESS_H_INCLUDED
