#ifndef MISC_H_INCLUDED
#define MISC_H_INCLUDED

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace Velloran {

// Identity text. With to_uci false this is the banner printed at start-up
// ("Tarnwick 3 <version> by <author>"); with to_uci true it is the text that
// follows "id name " in the reply to "uci" and carries the "id author" line.
std::string engine_info(bool to_uci = false);

// Build report of the "compiler" command: compiler, platform, the
// instruction-set features this binary was built with, the level it was
// built for (TARNWICK_ARCH) with the network's vector path (named by the
// caller, since the network sits above this file), and the licence.
std::string compiler_info(const std::string& networkArithmetic);

// Version digits DDMMYY derived from a build date in the compiler's
// "Mmm dd yyyy" form (the day may be blank-padded). Returns "" when the
// text is not such a date.
std::string version_digits(const std::string& buildDate);

// Milliseconds of a monotonic clock; only differences are meaningful.
using TimePoint = std::chrono::milliseconds::rep;
inline TimePoint now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Marker written to a stream to take or release the process-wide console
// lock. Every line that may coincide with search output is written as
//   sync_cout << ... << sync_endl;
// so that whole lines from different threads never interleave. The lock is
// not re-entrant: never start a locked line inside another one.
enum SyncCout { LOCK_CONSOLE, UNLOCK_CONSOLE };
std::ostream& operator<<(std::ostream&, SyncCout);

#define sync_cout std::cout << Velloran::LOCK_CONSOLE
#define sync_endl std::endl << Velloran::UNLOCK_CONSOLE

// Where the program was started from. Filled once at start-up and only read
// afterwards (the network loader looks for its file in binaryDirectory).
namespace CommandLine {

extern std::string argv0;            // the program path as given
extern std::string binaryDirectory;  // directory of the executable, ends in a separator
extern std::string workingDirectory; // current directory at start-up, "" if unknown

void init(const std::string& arg0);

// The directory part of a program path: everything up to and including the
// last '/' or '\'. A path without a directory gives "./"; a leading "./" is
// then expanded to workingDir followed by "/".
std::string binary_directory(const std::string& arg0, const std::string& workingDir);

} // namespace CommandLine

// Debug log: while open, every character read from standard input and
// written to standard output is also copied into the log file, each line
// marked ">> " (read) or "<< " (written).
struct Logger {
    // Closes any open log; then opens (truncating) the named file and starts
    // copying into it, unless the name is empty. An unopenable file ends the
    // program with status 1.
    static void start(const std::string& fileName);
};

} // namespace Velloran

#endif // #ifndef MISC_H_INCLUDED
