// Feeds the real engine thousands of random and mutated command lines:
// broken FENs and moves, huge numbers, empty tokens, binary junk. The engine
// must neither crash nor hang nor report a sanitizer error, and must still
// answer at the end. The seed and the number of lines can be changed with
// TARNWICK_FUZZ_SEED and TARNWICK_FUZZ_LINES (tools/fuzz-uci runs longer).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

using Rng = std::mt19937_64;

const std::vector<std::string> Fens = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
    "8/8/8/8/8/8/8/K6k w - - 0 1",
    "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2",
    "k7/4P3/8/8/8/8/8/4K3 w - - 0 1",
    "7k/8/8/8/8/8/8/K7 b - - 99 200",
    // Few pieces: the tablebases answer once SyzygyPath names them
    "8/8/8/8/8/3k4/8/3KQ3 w - - 0 1",
    "8/8/4k3/8/8/8/4P3/4K3 w - - 0 1",
    "8/2k5/8/8/3R4/8/8/4K1r1 b - - 0 1",
    "8/8/8/8/1p6/8/1P3k2/K7 w - - 0 1",
    // Broken on purpose
    "8/8/8/8/8/8/8/K7 w - - 0 1",
    "kk6/8/8/8/8/8/8/KK6 w - - 0 1",
    "k7/8/8/8/8/8/8/R6K w - - 0 1",
    "kp6/8/8/8/8/8/8/KP6 w - - 0 1",
    "qqqqqqqk/qqqqqqqq/qqqqqqqq/8/8/QQQQQQQQ/QQQQQQQQ/QQQQQQQK w - - 0 1",
    "4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1",
    "4k3/8/8/8/8/8/8/4K3 w ABCDEFGH e3 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -1 -1",
    "rnbqkbnr/pppppppp/99/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "////////",
    "8/8/8/8/8/8/8/8/8/8/8/8 w - - 0 1",
    "xyz w - - 0 1",
};

const std::vector<std::string> Moves = {
    "e2e4", "e7e5", "g1f3", "b8c6", "e1g1", "e1h1", "e8c8", "e8a8", "a7a8q", "a7a8Q", "b2a1r",
    "e5d6", "d5e6", "0000", "(none)", "e2e5", "a1a1", "h8h9", "i2i4", "e2", "e2e4e4", "E2E4",
    "g2g3", "d7d5", "f1c4", "h7h8n",
};

const std::vector<std::string> Numbers = {
    "0", "1", "2", "3", "-1", "-0", "+5", "3.5", "1e3", "1e400", "nan", "inf", "0x10", "007",
    "2147483647", "2147483648", "-2147483648", "-2147483649", "9223372036854775807",
    "9223372036854775808", "-9223372036854775809", "99999999999999999999999999", "",
};

const std::vector<std::string> Words = {
    "uci", "isready", "setoption", "name", "value", "position", "startpos", "fen", "moves",
    "go", "stop", "ponderhit", "ucinewgame", "flip", "d", "eval", "compiler", "export_net",
    "searchmoves", "wtime", "btime", "winc", "binc", "movestogo", "depth", "nodes", "movetime",
    "mate", "perft", "infinite", "ponder", "#", "Hash", "MultiPV", "UCI_Chess960", "Skill Level",
    "SyzygyPath", "Clear Hash", "true", "false", "True", "var", "<empty>", "\t", " ", "",
};

// Options that can take any value without starting heavy work or ending the
// program on purpose.
const std::vector<std::string> SafeOptions = {
    "Ponder", "MultiPV", "Skill Level", "Move Overhead", "Slow Mover", "nodestime", "UCI_Chess960",
    "UCI_AnalyseMode", "UCI_LimitStrength", "UCI_Elo", "UCI_ShowWDL", "SyzygyProbeDepth",
    "Syzygy50MoveRule", "SyzygyProbeLimit", "Clear Hash", "multipv", "uci_chess960", "Nope",
};

template <typename T>
const T& pick(Rng& rng, const std::vector<T>& v) {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
}

int roll(Rng& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

std::vector<std::string> split(const std::string& line) {
    std::istringstream ss(line);
    std::vector<std::string> t;
    for (std::string w; ss >> w;)
        t.push_back(w);
    return t;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string mutate(Rng& rng, std::string line) {
    int n = 1 + roll(rng, 4);
    while (n--) {
        std::size_t at = line.empty() ? 0 : std::size_t(roll(rng, int(line.size())));
        switch (roll(rng, 8)) {
        case 0: // replace a byte with any byte but a newline
            if (!line.empty())
                line[at] = char(1 + roll(rng, 255));
            if (line[at] == '\n')
                line[at] = '\0';
            break;
        case 1: // insert a byte
            line.insert(at, 1, char(roll(rng, 256) == '\n' ? '\r' : roll(rng, 256)));
            break;
        case 2: // delete a run
            if (!line.empty())
                line.erase(at, std::size_t(1 + roll(rng, 8)));
            break;
        case 3: // extra blanks and tabs
            line.insert(at, roll(rng, 2) ? "   " : "\t \t");
            break;
        case 4: // duplicate the line's tail
            line += " " + line.substr(at);
            break;
        case 5: // truncate
            line.resize(at);
            break;
        case 6: // a long run of junk
            line.insert(at, std::string(std::size_t(100 + roll(rng, 4000)), char('!' + roll(rng, 90))));
            break;
        default: // swap in a number
            line.insert(at, " " + pick(rng, Numbers) + " ");
            break;
        }
    }
    return line;
}

// Keeps a line from asking for work that is legitimately long (deep perft,
// the benchmark) or for an exit on purpose (an unopenable debug log, a
// missing network, a hash table too big to allocate), and lets every search
// be stopped at once. Appends what remains to out.
void tame(std::vector<std::string>& out, const std::string& line) {
    std::vector<std::string> t = split(line);
    if (t.empty()) {
        out.push_back(line);
        return;
    }
    const std::string l = lower(line);
    if (t[0] == "bench" || t[0] == "quit")
        return;
    if (t[0] == "setoption"
        && (l.find("debug") != std::string::npos || l.find("evalfile") != std::string::npos
            || l.find("nnue") != std::string::npos || l.find("hash") != std::string::npos
            || l.find("threads") != std::string::npos))
        return;

    if (t[0] != "go") {
        out.push_back(line);
        return;
    }

    // Perft cannot be interrupted: keep its depth small, or so large that
    // the engine refuses it at once. Everything else stays as it is.
    std::string rebuilt = "go";
    for (std::size_t i = 1; i < t.size(); ++i) {
        rebuilt += " " + t[i];
        if (t[i] == "perft" && i + 1 < t.size()) {
            char* end = nullptr;
            long long n = std::strtoll(t[i + 1].c_str(), &end, 10);
            if (end != t[i + 1].c_str() && n > 3 && n < 1000000) {
                rebuilt += " 3";
                ++i;
            }
        }
    }
    out.push_back(rebuilt);
    out.push_back("stop");
}

std::string random_words(Rng& rng) {
    std::string line;
    for (int n = roll(rng, 8); n >= 0; --n) {
        switch (roll(rng, 4)) {
        case 0: line += pick(rng, Numbers); break;
        case 1: line += pick(rng, Moves); break;
        default: line += pick(rng, Words); break;
        }
        line += roll(rng, 5) ? " " : "  ";
    }
    return line;
}

std::string some_moves(Rng& rng) {
    std::string m;
    for (int n = roll(rng, 6); n > 0; --n)
        m += " " + pick(rng, Moves);
    return m;
}

// One command line, well formed or nearly so before any mutation.
std::string command(Rng& rng) {
    switch (roll(rng, 10)) {
    case 0: return "position fen " + pick(rng, Fens) + (roll(rng, 2) ? " moves" + some_moves(rng) : "");
    case 1: return "position startpos moves" + some_moves(rng);
    case 2: return "position " + random_words(rng);
    case 3: return "setoption name " + pick(rng, SafeOptions) + " value " + pick(rng, Numbers);
    case 4:
        return "setoption name " + pick(rng, SafeOptions) + (roll(rng, 2) ? " value " : " ")
               + random_words(rng);
    case 5: return "go " + random_words(rng);
    case 6: return "go perft " + std::to_string(roll(rng, 4)) + (roll(rng, 4) ? "" : " " + random_words(rng));
    case 7: return pick(rng, Words) + " " + pick(rng, Words);
    case 8:
        // Tables on, off, or a directory list with junk in it.
        switch (roll(rng, 4)) {
        case 0: return std::string("setoption name SyzygyPath value ") + TARNWICK_TEST_TABLES;
        case 1: return "setoption name SyzygyPath value <empty>";
        case 2: return std::string("setoption name SyzygyPath value /nonexistent:") + TARNWICK_TEST_TABLES + "::";
        default: return "setoption name SyzygyProbeLimit value " + pick(rng, Numbers);
        }
    default: return random_words(rng);
    }
}

long env_or(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

} // namespace

TEST(Fuzz, RandomAndMutatedCommandLinesNeverBreakTheEngine) {
    const long seed = env_or("TARNWICK_FUZZ_SEED", 20261222);
    const long total = env_or("TARNWICK_FUZZ_LINES", 4000);
    constexpr long PerRun = 500;

    Rng rng{std::uint64_t(seed)};
    for (long done = 0, run = 0; done < total; done += PerRun, ++run) {
        // The classical evaluation keeps the runs fast, and eval and go from
        // ending the engine on purpose when the build has no network.
        std::vector<std::string> lines = {"setoption name Use NNUE value false"};
        for (long i = 0; i < PerRun; ++i) {
            std::string line = command(rng);
            if (roll(rng, 3) == 0)
                line = mutate(rng, line);
            tame(lines, line);
        }
        // The engine must still be alive and answering at the end. A search
        // or perft runs on the search threads and may print after a later
        // command; ucinewgame waits for them, so readyok comes last.
        lines.push_back("stop");
        lines.push_back("ucinewgame");
        lines.push_back("isready");

        std::string input;
        for (const auto& l : lines)
            input += l + "\n";

        // The engine runs in a directory of its own: export_net and the
        // debug log write files there, and all of it goes afterwards.
        const std::string cwd = TestSupport::temp_dir();
        auto r = TestSupport::run_engine(input, {}, cwd, 120);
        std::filesystem::remove_all(cwd);
        const bool ok = !r.timedOut && r.signal == 0 && r.exitCode == 0 && r.err.empty()
                        && r.out.size() >= 8 && r.out.compare(r.out.size() - 8, 8, "readyok\n") == 0;
        if (!ok) {
            const std::string saved = "/tmp/tarnwick-fuzz-" + std::to_string(seed) + "-" + std::to_string(run) + ".txt";
            std::ofstream(saved, std::ios::binary) << input;
            std::ofstream(saved + ".out", std::ios::binary) << r.out;
            ADD_FAILURE() << "run " << run << " of seed " << seed << " failed (input saved in " << saved
                          << "): timed out " << r.timedOut << ", signal " << r.signal << ", exit "
                          << r.exitCode << ", " << r.err.size() << " bytes on standard error:\n" << r.err.substr(0, 4000) << "\nend of output:\n"
                          << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
            return;
        }
    }
}
