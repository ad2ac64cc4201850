#include "misc.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <vector>

#include "platform/cpu_features.h"
#include "platform/platform.h"

// Build settings: a release may set its version text; otherwise the banner
// shows digits made from the build date.
#ifndef TARNWICK_VERSION
#define TARNWICK_VERSION ""
#endif
#ifndef TARNWICK_AUTHOR
#define TARNWICK_AUTHOR "the Tarnwick developers"
#endif

namespace Velloran {

namespace {

// Plain character arrays, so the identity text is usable even while other
// static objects are being constructed.
constexpr const char* Version = TARNWICK_VERSION;
constexpr const char* Author = TARNWICK_AUTHOR;

} // namespace

std::string version_digits(const std::string& buildDate) {
    static const std::string Months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";

    std::istringstream ss(buildDate);
    std::string month, day, year, extra;
    if (!(ss >> month >> day >> year) || (ss >> extra))
        return "";

    auto digits = [](const std::string& s) {
        for (char c : s)
            if (c < '0' || c > '9')
                return false;
        return !s.empty();
    };
    std::size_t at = Months.find(month);
    if (month.size() != 3 || at == std::string::npos || at % 4 != 0 || day.size() > 2
        || !digits(day) || year.size() != 4 || !digits(year))
        return "";

    auto two = [](const std::string& s) { return s.size() < 2 ? "0" + s : s; };
    return two(day) + two(std::to_string(1 + at / 4)) + year.substr(2);
}

std::string engine_info(bool to_uci) {
    return "Tarnwick 3 " + (*Version ? std::string(Version) : version_digits(__DATE__))
           + (to_uci ? "\nid author " : " by ") + Author;
}

std::string compiler_info(const std::string& networkArithmetic) {
    std::string compiler = "\nCompiled by ";
    compiler += Platform::BuildCompiler;
    compiler += " ";
    compiler += Platform::BuildSystem;

    compiler += "\nCompilation settings include: ";
    if (sizeof(void*) == 8)
        compiler += " 64bit";
    compiler += Cpu::build_set_words();

    compiler += "\n__VERSION__ macro expands to: ";
    compiler += Platform::BuildCompilerVersion;
    compiler += "\nBuilt for: ";
    compiler += Cpu::BuildArch;
    compiler += " (network arithmetic: ";
    compiler += networkArithmetic;
    compiler += ")\nLicence: GPL-3.0-or-later\n";
    return compiler;
}

std::ostream& operator<<(std::ostream& os, SyncCout sc) {
    static std::mutex consoleMutex;
    if (sc == LOCK_CONSOLE)
        consoleMutex.lock();
    if (sc == UNLOCK_CONSOLE)
        consoleMutex.unlock();
    return os;
}

namespace CommandLine {

std::string argv0;
std::string binaryDirectory;
std::string workingDirectory;

std::string binary_directory(const std::string& arg0, const std::string& workingDir) {
    std::size_t sep = arg0.find_last_of("\\/");
    std::string dir = sep == std::string::npos ? "./" : arg0.substr(0, sep + 1);

    // A directory relative to the current one is made absolute, so that it
    // stays right whatever the working directory is when it is used.
    if (dir.compare(0, 2, "./") == 0)
        dir.replace(0, 1, workingDir);
    return dir;
}

void init(const std::string& arg0) {
    argv0 = arg0;

    workingDirectory = Platform::current_directory();
    binaryDirectory = binary_directory(Platform::program_path(argv0), workingDirectory);
}

} // namespace CommandLine

namespace {

// A stream buffer that passes everything through to the console buffer and
// copies each character into the log buffer, starting every log line with
// the direction prefix.
class Tie : public std::streambuf {
public:
    Tie(std::streambuf* b, std::streambuf* l) : buf(b), logBuf(l) {}

    std::streambuf* buf;
    std::streambuf* logBuf;

protected:
    int sync() override { return logBuf->pubsync(), buf->pubsync(); }
    int underflow() override { return buf->sgetc(); }
    // Input is read on the command thread while a search may be writing its
    // lines (under the console lock) into the same log: the character is
    // read first, outside the lock (reading may wait for input), then
    // logged under it.
    int uflow() override {
        const int c = buf->sbumpc();
        std::cout << LOCK_CONSOLE;
        log(c, ">> ");
        std::cout << UNLOCK_CONSOLE;
        return c;
    }
    int overflow(int c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        return log(buf->sputc(traits_type::to_char_type(c)), "<< ");
    }

private:
    // Shared by both tees, so a line that switches direction midway gets no
    // second prefix before the next newline.
    static int last;

    int log(int c, const char* prefix) {
        // End of input or a failed write is passed on but not logged.
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return c;
        if (last == '\n')
            logBuf->sputn(prefix, 3);
        return last = logBuf->sputc(traits_type::to_char_type(c));
    }
};

int Tie::last = '\n';

// Created on first use; its destructor closes the log and gives the console
// streams their own buffers back at program exit.
struct LogState {
    std::ofstream file;
    Tie in;
    Tie out;

    LogState() : in(std::cin.rdbuf(), file.rdbuf()), out(std::cout.rdbuf(), file.rdbuf()) {}
    ~LogState() { close(); }

    void close() {
        if (file.is_open()) {
            std::cout.rdbuf(out.buf);
            std::cin.rdbuf(in.buf);
            std::cin.tie(&std::cout);
            file.close();
        }
    }
};

} // namespace

void Logger::start(const std::string& fileName) {
    static LogState l;

    // A running search writes its lines through the console's buffer: the
    // buffer and the log file change only under the console lock, between
    // two of its lines.
    std::cout << LOCK_CONSOLE;
    l.close();
    bool opened = true;
    if (!fileName.empty()) {
        l.file.open(fileName, std::ios::out | std::ios::trunc);
        opened = l.file.is_open();
        if (opened) {
            std::cin.rdbuf(&l.in);
            std::cout.rdbuf(&l.out);
            // Reading would flush the console first, outside the lock; every
            // line written is flushed at its end anyway.
            std::cin.tie(nullptr);
        }
    }
    std::cout << UNLOCK_CONSOLE;

    if (!opened) {
        std::cerr << "Unable to open debug log file " << fileName << std::endl;
        std::exit(EXIT_FAILURE);
    }
}

} // namespace Velloran
