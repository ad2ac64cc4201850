// Damaged-table fuzzer: copies a folder of Syzygy files, damages one file at
// random (a truncation, a truncation to a size that passes the size check,
// or overwritten bytes in the header, the index or the compressed data), and
// plays positions of that file's material through the engine binary:
// "position fen", "d", "go depth N", "isready", "quit". A session goes wrong
// when the engine crashes or a sanitizer reports, when it stops answering,
// when it ends before "quit", or when a "go" gets no "bestmove".
//
// The engine maps its files, and a read a few bytes past the end of a
// mapping stays inside its last page, unseen by any sanitizer. So each
// damaged file is also parsed and decoded (sampled indices of every
// sub-table) in a child process from a heap block of exactly the file's
// size, where the sanitizer build sees such a read; a crash or a decode that
// does not end counts against the session too.
//
//   tarnwick-tb-fuzz --engine BIN --tables DIR [--seed S] [--files N]
//                    [--first I] [--depth D] [--timeout SEC] [--work DIR]
//                    [--keep] [--verbose]
//
// Damaged file i of seed S is the same on every run, so one session can be
// repeated with --first i --files 1. Prints one line per kind and one per
// session that went wrong (its damaged file is kept in the work folder);
// exit status 0 when no session went wrong.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "syzygy/tbcore.h"
#include "shared/engine_pipe.h"
#include "shared/placement_fen.h"

namespace fs = std::filesystem;
using namespace Velloran;
using namespace Velloran::Tablebases::Detail;

namespace {

// Small deterministic generator (splitmix64), one stream per damaged file.
struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
};

enum Kind { Truncated, TruncatedPlausibly, HeaderBytes, IndexBytes, DataBytes, KindCount };
const char* const KindNames[KindCount] = {"truncated", "truncated-16-mod-64", "header-bytes", "index-bytes",
                                          "data-bytes"};

enum Outcome { Fine, Crashed, Hung, Ended, Unanswered, OutcomeCount };
const char* const OutcomeNames[OutcomeCount] = {"fine", "crashed", "hung", "ended", "go-unanswered"};

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Offsets of the parts of an intact table file: the header ends where the
// sparse index of the first sub-table begins, the index (sparse entries and
// block lengths) where its compressed data begins. Found by the engine's own
// parser on the original file.
struct Layout {
    uint64_t indexStart = 0, dataStart = 0;
};

// A table entry for the material code, with its keys, as the registry
// makes it.
template <TBType Type>
void prepare(TBTable<Type>& e, const std::string& code) {
    init_from_code(e, code);
    StateInfo st;
    Position pos;
    e.key = pos.set(code, WHITE, &st).material_key();
    e.mirrored_key = pos.set(code, BLACK, &st).material_key();
}

template <TBType Type>
Layout layout_of(const std::string& dir, const std::string& code) {
    TBTable<Type> e;
    prepare(e, code);
    TBFile::Paths = dir;
    Layout l;
    if (const auto* base = static_cast<const uint8_t*>(mapped(e))) {
        l.indexStart = uint64_t(e.get(0, 0)->sparse_index - base);
        l.dataStart = uint64_t(e.get(0, 0)->data - base);
    }
    return l;
}

// Parses a file's bytes as the engine does, from a 64-byte aligned heap
// block of exactly their size, and decodes sampled indices of every
// sub-table. Returns whether the headers were accepted.
template <TBType Type>
bool decode_sweep(const std::string& code, const std::string& bytes) {
    TBTable<Type> e;
    prepare(e, code);
    auto* base = static_cast<uint8_t*>(::operator new(bytes.size() + !bytes.size(), std::align_val_t(64)));
    std::memcpy(base, bytes.data(), bytes.size());
    e.base_address = base;
    e.mapping_length = bytes.size();
    const bool accepted = bytes.size() >= 4 && set(e, base + 4).empty();
    if (accepted)
        for (int f = 0; f < (e.has_pawns ? 4 : 1); ++f)
            for (int s = 0; s < e.sides(); ++s) {
                const PairsData* d = e.get(s, f);
                int n = 0;
                while (n < 7 && d->group_len[n])
                    ++n;
                const uint64_t size = d->group_idx[n];
                const uint64_t step = size > 4000 ? size / 4000 + 1 : 1;
                for (uint64_t idx = 0; idx < size; idx += step)
                    decompress_pairs(d, idx);
                // All of the last indices: they lie in the last block.
                for (uint64_t idx = size > 512 ? size - 512 : 0; idx < size; ++idx)
                    decompress_pairs(d, idx);
            }
    e.base_address = nullptr; // not a mapping
    ::operator delete(base, std::align_val_t(64));
    return accepted;
}

// Runs the sweep in a child process, its standard error into errPath.
Outcome decode_in_child(const std::string& name, const std::string& bytes, const std::string& errPath,
                        int timeoutMs) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0)
            dup2(err, 2);
        const std::string code = name.substr(0, name.size() - 5);
        if (name.back() == 'w')
            decode_sweep<WDL>(code, bytes);
        else
            decode_sweep<DTZ>(code, bytes);
        std::fflush(nullptr);
        _exit(0);
    }
    if (pid < 0)
        return Crashed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return Hung;
        }
        usleep(2000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Fine : Crashed;
}

// A random legal position with exactly the pieces of the ending code, plus
// one more piece when extra is set (so that the search reaches the ending
// by a capture and probes it there). No castling, no en passant.
std::string random_position(Rng& rng, const std::string& code, bool extra) {
    std::vector<char> pieces;
    bool black = false;
    for (char c : code) {
        if (c == 'v')
            black = true;
        else
            pieces.push_back(black ? char(std::tolower(c)) : c);
    }
    if (extra) {
        static const char Extra[] = "NBRQnbrq";
        pieces.push_back(Extra[rng.below(8)]);
    }
    for (int attempt = 0; attempt < 10000; ++attempt) {
        char board[64];
        std::fill(std::begin(board), std::end(board), '.');
        bool ok = true;
        for (char p : pieces) {
            int sq = int(rng.below(64));
            if (board[sq] != '.' || ((p == 'P' || p == 'p') && (sq < 8 || sq >= 56))) {
                ok = false;
                break;
            }
            board[sq] = p;
        }
        if (!ok)
            continue;
        std::string fen = Shared::placement_fen(board);
        fen += rng.below(2) ? " b - - 0 1" : " w - - 0 1";
        if (Position::is_valid_fen(fen, false))
            return fen;
    }
    return "";
}

struct Options {
    std::string engine, tables, work;
    uint64_t seed = 1;
    int files = 20, first = 0, depth = 6, timeout = 60;
    bool keep = false, verbose = false;
};

struct Session {
    Kind kind;
    std::string file, damage;
    Outcome outcome = Fine;
    std::string detail;
    bool refused = false;
};

// Damages file `name` of the table folder into dir (which holds links to
// every other file) and says how.
std::string damage(Rng& rng, Kind kind, const Options& o, const std::string& name, const std::string& dir,
                   std::string* damaged) {
    std::string bytes = read_file(o.tables + "/" + name);
    const uint64_t size = bytes.size();
    std::ostringstream how;

    if (kind == Truncated || kind == TruncatedPlausibly) {
        uint64_t to;
        if (kind == Truncated)
            do
                to = rng.below(size);
            while (to % 64 == 16);
        else
            to = 64 * rng.below(size / 64) + 16;
        bytes.resize(to);
        how << "cut from " << size << " to " << to << " bytes";
    } else {
        const std::string code = name.substr(0, name.size() - 5);
        const Layout l = name.back() == 'w' ? layout_of<WDL>(o.tables, code) : layout_of<DTZ>(o.tables, code);
        uint64_t from = 0, to = l.indexStart;
        if (kind == IndexBytes)
            from = l.indexStart, to = l.dataStart;
        else if (kind == DataBytes) {
            from = l.dataStart, to = size - 16;
            // Often in the last blocks, where a decoder that runs on past
            // its block meets the end of the file.
            if (rng.below(3) == 0 && to - from > 512)
                from = to - 512;
        }
        if (to <= from) // a part this file does not have (single-value tables)
            from = 0, to = size - 16;
        // A few single bytes, or one run of bytes, set to random values or
        // to one of the extremes.
        const int count = 1 + int(rng.below(8));
        const bool run = rng.below(3) == 0;
        uint64_t at = from + rng.below(to - from);
        how << "bytes at";
        for (int k = 0; k < count; ++k) {
            if (!run)
                at = from + rng.below(to - from);
            else if (k)
                at = std::min(at + 1, to - 1);
            const uint64_t r = rng.below(4);
            const uint8_t v = r == 0 ? 0x00 : r == 1 ? 0xFF : uint8_t(rng.next());
            char b[32];
            std::snprintf(b, sizeof b, " %llu=%02x", static_cast<unsigned long long>(at), v);
            how << b;
            bytes[at] = char(v);
        }
    }
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    *damaged = bytes;
    return how.str();
}

Session run_session(const Options& o, int index, const std::vector<std::string>& names) {
    Rng rng{o.seed * 0x100000001B3ULL + uint64_t(index)};
    Session s;
    s.kind = Kind(index % KindCount);
    s.file = names[rng.below(names.size())];

    const std::string dir = o.work + "/s" + std::to_string(o.seed) + "-" + std::to_string(index);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& n : names)
        if (n != s.file)
            fs::create_symlink(fs::absolute(o.tables + "/" + n), dir + "/" + n);
    std::string bytes;
    s.damage = damage(rng, s.kind, o, s.file, dir, &bytes);

    const std::string code = s.file.substr(0, s.file.size() - 5);
    const int threads = 1 + int(rng.below(3));
    const int ms = 1000 * o.timeout;

    Shared::EnginePipe e(o.engine, dir + "/stderr.txt");
    auto fail = [&](Outcome what, const std::string& detail) {
        s.outcome = what;
        s.detail = detail;
    };
    if (!e.started())
        fail(Crashed, "could not start the engine");
    else {
        e.send("setoption name Threads value " + std::to_string(threads));
        e.send("setoption name SyzygyPath value " + dir);
        e.send("isready");
        if (!e.wait_for("readyok", ms))
            fail(e.ended() ? Ended : Hung, "no readyok after SyzygyPath");
        for (int p = 0; p < 4 && s.outcome == Fine; ++p) {
            const std::string fen = random_position(rng, code, p >= 2);
            if (fen.empty())
                continue;
            e.send("position fen " + fen);
            e.send("d");
            e.send("go depth " + std::to_string(o.depth));
            if (!e.wait_for("bestmove", ms)) {
                if (e.ended())
                    fail(Ended, "ended during: " + fen);
                else {
                    // Alive but silent: a lost "go" if it still answers.
                    e.send("stop");
                    e.send("isready");
                    fail(e.wait_for("readyok", ms) ? Unanswered : Hung, "no bestmove for: " + fen);
                }
            }
        }
        if (s.outcome == Fine) {
            e.send("quit");
            const int rc = e.wait_exit(ms);
            if (rc == -1)
                fail(Hung, "did not end after quit");
            else if (rc != 0)
                fail(Crashed, "exit status " + std::to_string(rc));
        }
    }
    if (s.outcome == Fine) {
        const Outcome decoded = decode_in_child(s.file, bytes, dir + "/decode-stderr.txt", ms);
        if (decoded != Fine)
            fail(decoded, "in the decode sweep of the file");
    }
    const std::string err = read_file(dir + "/stderr.txt") + read_file(dir + "/decode-stderr.txt");
    if (s.outcome == Fine && !err.empty())
        fail(Crashed, "standard error: " + err.substr(0, 2000));
    else if (!err.empty())
        s.detail += "; standard error: " + err.substr(0, 2000);
    s.refused = !e.lines_starting("info string Syzygy file " + dir + "/" + s.file).empty();

    if (s.outcome == Fine && !o.keep)
        fs::remove_all(dir);
    else {
        std::ofstream out(dir + "/stdout.txt");
        for (const std::string& line : e.lines)
            out << line << "\n";
    }
    return s;
}

int usage() {
    std::cerr << "usage: tarnwick-tb-fuzz --engine BIN --tables DIR [--seed S] [--files N] [--first I]\n"
                 "                        [--depth D] [--timeout SEC] [--work DIR] [--keep] [--verbose]\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--engine")
            o.engine = value();
        else if (a == "--tables")
            o.tables = value();
        else if (a == "--work")
            o.work = value();
        else if (a == "--seed")
            o.seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--files")
            o.files = std::atoi(value().c_str());
        else if (a == "--first")
            o.first = std::atoi(value().c_str());
        else if (a == "--depth")
            o.depth = std::atoi(value().c_str());
        else if (a == "--timeout")
            o.timeout = std::atoi(value().c_str());
        else if (a == "--keep")
            o.keep = true;
        else if (a == "--verbose")
            o.verbose = true;
        else
            return usage();
    }
    if (o.engine.empty() || o.tables.empty() || o.files < 0 || o.depth < 1 || o.timeout < 1)
        return usage();

    bool ownWork = false;
    if (o.work.empty()) {
        char tmpl[] = "/tmp/tarnwick-tb-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 2;
        }
        o.work = tmpl;
        ownWork = true;
    }
    o.work = fs::absolute(o.work).string();
    fs::create_directories(o.work);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(o.tables)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".rtbw" || ext == ".rtbz")
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        std::cerr << "no table files in " << o.tables << "\n";
        return 2;
    }

    PSQT::init();
    Bitboards::init();
    Position::init();
    init_indices();
    signal(SIGPIPE, SIG_IGN);

    int files[KindCount] = {}, refused[KindCount] = {}, wrong[KindCount][OutcomeCount] = {};
    int wrongTotal = 0;
    for (int i = o.first; i < o.first + o.files; ++i) {
        const Session s = run_session(o, i, names);
        ++files[s.kind];
        refused[s.kind] += s.refused;
        if (s.outcome != Fine) {
            ++wrong[s.kind][s.outcome];
            ++wrongTotal;
            std::cout << "WRONG seed " << o.seed << " file " << i << ": " << s.file << " " << KindNames[s.kind] << " ("
                      << s.damage << "): " << OutcomeNames[s.outcome] << ", " << s.detail << "\n"
                      << "  kept in " << o.work << "/s" << o.seed << "-" << i << std::endl;
        } else if (o.verbose)
            std::cout << "seed " << o.seed << " file " << i << ": " << s.file << " " << KindNames[s.kind] << " ("
                      << s.damage << "): " << (s.refused ? "refused" : "used") << std::endl;
    }

    for (int k = 0; k < KindCount; ++k) {
        std::cout << "kind " << KindNames[k] << " files " << files[k] << " refused " << refused[k];
        for (int w = Crashed; w < OutcomeCount; ++w)
            std::cout << " " << OutcomeNames[w] << " " << wrong[k][w];
        std::cout << "\n";
    }
    std::cout << "sessions " << o.files << " wrong " << wrongTotal << std::endl;

    if (ownWork && wrongTotal == 0)
        fs::remove_all(o.work);
    return wrongTotal ? 1 : 0;
}
