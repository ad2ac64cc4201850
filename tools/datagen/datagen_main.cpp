// tarnwick-datagen: self-play training data with the engine's own search.
// Runs one worker process per core (each with its own search state: the
// engine's search keeps its state in process-wide tables), then joins the
// workers' files into one (written under a temporary name and renamed, so
// that OUT is either absent or whole), printing one progress line for the
// whole run every few seconds. Run with --help for the options.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "datagen/runinfo.h"
#include "datagen/selfplay.h"
#include "train/duration.h"
#include "train/trainingdata.h"

using namespace Velloran;
using Velloran::Datagen::GameStats;

namespace {

// Goes to standard error even for --help, so standard output carries only the version, the --check
// result and the final summary. The defaults quoted here are plain text and have to be kept in
// step with SelfPlayOptions and main by hand.
void usage() {
    std::cerr <<
        "usage: tarnwick-datagen --out FILE (--positions N | --games N) [options]\n"
        "  --workers N         worker processes, one search thread each (default: all cores)\n"
        "  --nodes N           nodes per move (default 5000)\n"
        "  --seed N            random seed (default 1)\n"
        "  --random-plies A B  random plies after the start position (default 8 9)\n"
        "  --frc-fraction X    share of games from Chess960 start positions, drawn from all 960 (default 0)\n"
        "  --frc-random-plies A B  random plies after a Chess960 start position (default 4 5)\n"
        "  --opening-depth N   depth of the search that checks an opening (default 6)\n"
        "  --opening-limit V   largest |score| of a kept opening, internal units (default 416)\n"
        "  --openings FILE     FEN/EPD lines to start from instead of the start position, each once\n"
        "                      before any comes back (in an order drawn from the seed)\n"
        "  --min-ply N         first game ply that is recorded (default 16)\n"
        "  --win V N           adjudicate a win after N plies at |score| >= V (default 2500 4)\n"
        "  --draw V N P        adjudicate a draw after N plies at |score| <= V from ply P (default 10 10 80)\n"
        "  --max-plies N       games longer than this are draws (default 400)\n"
        "  --hash MB           transposition table per worker (default 1 up to 1000 nodes, else 16)\n"
        "  --eval E            classical (default) or hybrid: the engine's network and classical evaluation\n"
        "  --network FILE      the hybrid evaluation with this network instead of the engine's own\n"
        "  --progress S        seconds between progress lines on standard error, 0 = none (default 10)\n"
        "  --info              also write OUT.info: build, seed, workers, settings, record count, hash of OUT\n"
        "  --check             play nothing: check OUT and OUT.info against these options (the workers\n"
        "                      only when --workers is given); exit status 1 with the reason when they differ\n"
        "  --version           print the build: source revision and a hash of this program\n";
}

// A forked worker's GameStats live in its own memory, so they reach the parent through this small
// text file beside the part. The eleven numbers have no labels: their order is the format, and
// read_stats must extract them in the same order.
bool write_stats(const std::string& path, const GameStats& s) {
    std::ofstream os(path);
    os << s.games << ' ' << s.positions << ' ' << s.nodes << ' ' << s.whiteWins << ' ' << s.draws << ' '
       << s.blackWins << ' ' << s.byRule << ' ' << s.byScore << ' ' << s.byLength << ' ' << s.openingsDropped
       << ' ' << s.chess960Games << '\n';
    // The stream buffers, so a full disk may show only when the data is pushed out. Flushing
    // before the test lets the result cover that; the destructor would close the file without
    // reporting anything.
    return bool(os.flush());
}

// Mirrors write_stats field for field. A missing, short or malformed file makes one extraction
// fail, and the whole chain then yields false.
bool read_stats(const std::string& path, GameStats& s) {
    std::ifstream is(path);
    return bool(is >> s.games >> s.positions >> s.nodes >> s.whiteWins >> s.draws >> s.blackWins >> s.byRule
                   >> s.byScore >> s.byLength >> s.openingsDropped >> s.chess960Games);
}

// One line for the whole run: what the workers have done, the rate since
// the start and the time left at that rate.
void print_progress(const Datagen::WorkerProgress* slots, int workers, std::uint64_t targetPositions,
                    std::uint64_t targetGames, double secs) {
    // The workers keep counting while this runs, so the three sums may belong to slightly
    // different moments. Relaxed loads are enough, because the figures are only displayed and no
    // other data depends on them.
    std::uint64_t games = 0, positions = 0, nodes = 0;
    for (int w = 0; w < workers; ++w) {
        games += slots[w].games.load(std::memory_order_relaxed);
        positions += slots[w].positions.load(std::memory_order_relaxed);
        nodes += slots[w].nodes.load(std::memory_order_relaxed);
    }
    // The floor of a millisecond keeps the division defined when hardly any time has passed.
    const double rate = double(positions) / std::max(secs, 1e-3);
    // A position target takes precedence when both targets are given; the share of games counts
    // only when targetPositions is 0. The inner max keeps the divisor from being 0.
    const double done = targetPositions ? double(positions) / double(targetPositions)
                                        : double(games) / double(std::max<std::uint64_t>(1, targetGames));
    std::string left = "--";
    // Time left is the elapsed time scaled by remaining over done: 30 s at 25% gives 30 * 0.75 /
    // 0.25 = 90 s. Workers can overshoot their target, so done is capped at 1 to keep the result
    // from going negative. With nothing done yet the text stays "--".
    if (done > 0) left = Train::duration_text(secs * (1.0 - std::min(done, 1.0)) / done);
    std::fprintf(stderr, "progress: %llu positions, %llu games (%.1f%% of %llu %s), %.0f positions/s, %.0f nodes/s,"
                 " %s elapsed, %s left\n",
                 (unsigned long long)positions, (unsigned long long)games, 100.0 * std::min(done, 1.0),
                 (unsigned long long)(targetPositions ? targetPositions : targetGames),
                 targetPositions ? "positions" : "games", rate, double(nodes) / std::max(secs, 1e-3),
                 Train::duration_text(secs).c_str(), left.c_str());
}

} // namespace

// Runs in stages: parse and check the options, load the openings, answer --check, map the counters
// and load the network, fork the workers, wait for them, join their parts, and report. What
// workers need must be ready before the fork, since they get it by inheritance. Exit status 2
// means a bad command line, 1 a failure or a --check mismatch.
int main(int argc, char** argv) {
    Datagen::SelfPlayOptions opt;
    std::string out, openingsFile;
    long long positions = 0, games = 0;
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one
    // worker.
    int workers = int(std::max(1u, std::thread::hardware_concurrency()));
    std::uint64_t seed = 1;
    double progressSeconds = 10;
    std::string eval = "classical";
    bool info = false, check = false, workersGiven = false, hashGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and advances i, so the loop doesn't see the value as an option
        // of its own. The number and fraction helpers below go through it, which is why calling
        // one twice reads two consecutive arguments.
        auto text = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value for " << a << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&]() -> long long {
            const std::string v = text();
            char* end = nullptr;
            const long long n = std::strtoll(v.c_str(), &end, 10);
            // The first test catches text without any leading number, the second trailing
            // characters: "5x" stops at the x and is refused rather than read as 5.
            if (end == v.c_str() || *end) {
                std::cerr << "bad number for " << a << ": " << v << "\n";
                std::exit(2);
            }
            return n;
        };
        auto fraction = [&](double hi = 1.0) -> double {
            const std::string v = text();
            char* end = nullptr;
            const double x = std::strtod(v.c_str(), &end);
            // Written as a negated range test so that NaN, which strtod accepts as text, is
            // refused too: both comparisons are false for it.
            if (end == v.c_str() || *end || !(x >= 0 && x <= hi)) {
                std::cerr << "bad value for " << a << ": " << v << "\n";
                std::exit(2);
            }
            return x;
        };
        // In the branches with several values the comma operator fixes left-to-right evaluation,
        // so "--draw 10 8 80" fills score, plies and first ply in that order. --network also
        // switches eval to hybrid, so of --eval and --network the later one on the command line
        // decides.
        if (a == "--out") out = text();
        else if (a == "--positions") positions = number();
        else if (a == "--games") games = number();
        else if (a == "--workers") workers = int(number()), workersGiven = true;
        else if (a == "--nodes") opt.nodes = number();
        else if (a == "--seed") seed = std::uint64_t(number());
        else if (a == "--random-plies") opt.randomPliesMin = int(number()), opt.randomPliesMax = int(number());
        else if (a == "--frc-fraction") opt.chess960Fraction = fraction();
        else if (a == "--frc-random-plies") opt.chess960PliesMin = int(number()), opt.chess960PliesMax = int(number());
        else if (a == "--opening-depth") opt.openingDepth = int(number());
        else if (a == "--opening-limit") opt.openingLimit = int(number());
        else if (a == "--openings") openingsFile = text();
        else if (a == "--min-ply") opt.minPly = int(number());
        else if (a == "--win") opt.winScore = int(number()), opt.winPlies = int(number());
        else if (a == "--draw") opt.drawScore = int(number()), opt.drawPlies = int(number()), opt.drawMinPly = int(number());
        else if (a == "--max-plies") opt.maxPlies = int(number());
        else if (a == "--hash") opt.hashMb = int(number()), hashGiven = true;
        else if (a == "--eval") eval = text();
        else if (a == "--network") opt.network = text(), eval = "hybrid";
        else if (a == "--progress") progressSeconds = fraction(1e9);
        else if (a == "--info") info = true;
        else if (a == "--check") check = true;
        else if (a == "--version") { std::printf("%s\n", Datagen::build_id().c_str()); return 0; }
        else if (a == "--help" || a == "-h") { usage(); return 0; }
        else { std::cerr << "unknown option " << a << "\n"; usage(); return 2; }
    }
    // Has to wait until the loop is over, because --nodes may follow other options and the default
    // table size depends on its final value.
    if (!hashGiven) opt.hashMb = Datagen::default_hash_mb(opt.nodes);
    // At least one target must be positive and neither may be negative. This holds for --check as
    // well, as the targets are part of what is compared.
    if (out.empty() || (positions <= 0 && games <= 0) || positions < 0 || games < 0 || workers < 1
        || opt.nodes < 1 || opt.randomPliesMin < 0 || opt.randomPliesMax < opt.randomPliesMin
        || opt.chess960PliesMin < 0 || opt.chess960PliesMax < opt.chess960PliesMin
        || opt.openingDepth < 1 || opt.winPlies < 1 || opt.drawPlies < 1 || opt.hashMb < 1
        || (eval != "classical" && eval != "hybrid")) {
        usage();
        return 2;
    }
    if (!openingsFile.empty()) {
        // Checking a FEN sets it up, which needs the attack tables and keys.
        Bitboards::init();
        Position::init();
        std::ifstream is(openingsFile);
        if (!is) { std::cerr << "cannot open " << openingsFile << "\n"; return 1; }
        std::string line;
        std::size_t bad = 0;
        while (std::getline(is, line)) {
            // Blank lines and # comments are skipped without being counted as bad.
            if (line.empty() || line[0] == '#') continue;
            // EPD lines may carry operations after the four FEN fields.
            std::istringstream ls(line);
            std::string f[4], fen;
            // Only board, side to move, castling rights and en passant square are kept; whatever
            // follows them is dropped, including the move counters of a full FEN. A line with
            // fewer than four fields counts as bad.
            if (!(ls >> f[0] >> f[1] >> f[2] >> f[3])) { ++bad; continue; }
            fen = f[0] + ' ' + f[1] + ' ' + f[2] + ' ' + f[3];
            if (Position::is_valid_fen(fen, false)) opt.openings.push_back(fen);
            else ++bad;
        }
        // A file that yields nothing ends the run, while single bad lines only lead to a warning
        // with their count.
        if (opt.openings.empty()) { std::cerr << openingsFile << ": no usable opening\n"; return 1; }
        if (bad) std::cerr << openingsFile << ": skipped " << bad << " lines that are not valid positions\n";
    }
    opt.useNetwork = eval == "hybrid";
    // The temporary stream only tests that the file can be opened, so a mistyped path is reported
    // before any other work. An empty name stands for the engine's own network and is not tested.
    if (!opt.network.empty() && !std::ifstream(opt.network)) {
        std::cerr << "cannot open network " << opt.network << "\n";
        return 1;
    }

    Datagen::RunInfo run;
    if (info || check) {
        run.build = Datagen::build_id();
        // For --check without --workers the count is set to 0, which leaves it open; otherwise the
        // real number is recorded or compared.
        run.seed = seed, run.workers = workersGiven || !check ? workers : 0;
        run.positions = positions, run.games = games;
        // Built after the defaults are resolved, so the text holds the table size really used even
        // when --hash was not given.
        run.settings = Datagen::settings_text(opt);
    }
    if (check) {
        Datagen::RunInfo found;
        // An empty string means that everything agrees; otherwise it is the reason to print. found
        // receives what was read, for the summary line. This branch returns before anything is
        // mapped, forked or written.
        const std::string why = Datagen::check_run(out, run, found);
        if (!why.empty()) { std::cerr << why << "\n"; return 1; }
        std::printf("%s: %llu positions, seed %llu, %d workers: as asked\n", out.c_str(),
                    (unsigned long long)found.records, (unsigned long long)found.seed, found.workers);
        return 0;
    }

    // The workers' counters, in memory the forked processes share.
    void* shared = mmap(nullptr, sizeof(Datagen::WorkerProgress) * std::size_t(workers), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) { std::perror("mmap"); return 1; }
    auto* slots = static_cast<Datagen::WorkerProgress*>(shared);
    // The mapping is raw memory, so the counters are constructed in place, and before the fork so
    // that parent and workers see the same initialized objects. The mapping stays until the
    // process ends.
    for (int w = 0; w < workers; ++w) new (&slots[w]) Datagen::WorkerProgress;
    // Rounded up so that the shares cover the target: 1000 positions for 3 workers give 334 each,
    // 1002 in all. It is 0 when only games were asked for.
    const std::uint64_t perWorker = positions ? std::uint64_t((positions + workers - 1) / workers) : 0;

    // One copy of the network for all workers: loaded here, the forked
    // workers share its pages (nothing writes to them), instead of fourteen
    // copies competing for the caches.
    if (!Datagen::load_network(opt)) {
        std::cerr << "cannot load network " << (opt.network.empty() ? "(the engine's own)" : opt.network) << "\n";
        return 1;
    }

    // Taken after the network is loaded, so the loading time does not lower the reported rates.
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    std::vector<std::string> parts;
    for (int w = 0; w < workers; ++w) {
        const std::string part = out + ".part" + std::to_string(w);
        parts.push_back(part);
        // A fork copies unwritten stdio buffers as well; without this flush, pending text could
        // come out once from the parent and again from each worker.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) { std::perror("fork"); return 1; }
        if (pid == 0) {
            // Each worker takes its share of the target and its own seed.
            const std::uint64_t wp = perWorker;
            // The remainder goes to the first workers, one game each: 10 games for 4 workers
            // become 3, 3, 2 and 2.
            const std::uint64_t wg = games ? std::uint64_t(games / workers + (w < games % workers)) : 0;
            GameStats stats;
            bool ok = true;
            // The seed passed on is seed * 1000003 + w, which keeps the workers of neighbouring
            // run seeds apart: seed 1 starts at 1000003, seed 2 at 2000006. The last argument is
            // this worker's slot in the shared counters.
            if (wp || wg)
                ok = Datagen::run_worker_process(opt, seed * 1000003 + std::uint64_t(w), wp, wg, part, stats,
                                                 &slots[w]);
            else {
                // With fewer games than workers some shares are 0. Such a worker still writes a
                // valid empty part and its statistics, because the join expects both from
                // everyone.
                Train::TrainingWriter empty;
                ok = empty.open(part, true) && empty.close();
            }
            ok = ok && write_stats(part + ".stats", stats);
            std::fflush(nullptr);
            // Leaves without running the exit handlers and static destructors copied from the
            // parent. It doesn't flush stdio either, hence the flush just before. The status is
            // how the parent learns of a failure.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Wait for the workers, reporting the whole run's progress meanwhile.
    bool failed = false;
    std::size_t running = children.size();
    double nextReport = progressSeconds;
    while (running) {
        int status = 0;
        // WNOHANG returns 0 at once while no worker has ended, which leaves the loop free to print
        // progress. Ended workers are collected one after another without sleeping in between.
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            --running;
            // A worker killed by a signal has no exit status and counts as failed too. The others
            // are still waited for, so none is running when the failure is reported.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
            continue;
        }
        if (pid < 0) { std::perror("waitpid"); return 1; }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (progressSeconds > 0 && secs >= nextReport) {
            print_progress(slots, workers, perWorker * std::uint64_t(workers), std::uint64_t(games), secs);
            // Counted from the current time rather than the planned one, so a delayed report is
            // not followed by a burst of others.
            nextReport = secs + progressSeconds;
        }
    }
    if (failed) { std::cerr << "a worker failed; its partial files are left in place\n"; return 1; }

    // Join the parts, each removed once copied, so that the disk holds little
    // more than the run. A failed write says which file and why (a full disk).
    auto cannot = [](const std::string& what, const std::string& file) {
        std::cerr << file << ": " << what << ": " << std::strerror(errno) << "\n";
        return 1;
    };
    GameStats total;
    const std::string joined = out + ".tmp";
    Train::TrainingWriter writer;
    if (!writer.open(joined, true)) return cannot("cannot write", joined);
    // Parts are joined in worker order, not in the order the workers finished, so timing has no
    // influence on the sequence of records.
    for (const std::string& part : parts) {
        GameStats s;
        if (!read_stats(part + ".stats", s)) { std::cerr << "missing statistics of " << part << "\n"; return 1; }
        total.add(s);
        Train::TrainingReader reader;
        std::string error;
        if (!reader.open(part, &error)) { std::cerr << error << "\n"; return 1; }
        Train::TrainingPosition p;
        while (reader.next(p))
            if (!writer.write(p)) return cannot("write failed", joined);
        // next returns false at the end of the file and on damaged data alike; only the error text
        // tells them apart. It is checked before the part is removed, so an unreadable part stays
        // on disk.
        if (!reader.error().empty()) { std::cerr << part << ": " << reader.error() << "\n"; return 1; }
        std::remove(part.c_str());
        std::remove((part + ".stats").c_str());
    }
    if (!writer.close()) return cannot("write failed", joined);
    // The rename comes only after a successful close, and replaces an existing OUT in one step.
    if (std::rename(joined.c_str(), out.c_str()) != 0) return cannot("cannot rename to " + out, joined);
    if (info) {
        run.records = writer.written();
        // The hash is taken from the file under its final name. If this step fails, OUT itself is
        // already complete and stays.
        if (!Datagen::hash_file(out, run.data) || !Datagen::write_info(out + ".info", run)) {
            std::cerr << "cannot write " << out << ".info\n";
            return 1;
        }
    }
    // Measured again here, so the final rates include the time spent joining the parts.
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Keeps the percentages defined when no game was counted.
    const double g = std::max<double>(1.0, double(total.games));
    std::printf("%llu games, %llu positions in %.1f s with %d workers: %.0f positions/s, %.1f games/s, %.0f nodes/s\n",
                (unsigned long long)total.games, (unsigned long long)total.positions, secs, workers,
                double(total.positions) / secs, double(total.games) / secs, double(total.nodes) / secs);
    std::printf("results: white %.1f%%, draws %.1f%%, black %.1f%%; ended by rule %llu, by score %llu, by length %llu;"
                " openings drawn again %llu%s\n",
                100.0 * double(total.whiteWins) / g, 100.0 * double(total.draws) / g, 100.0 * double(total.blackWins) / g,
                (unsigned long long)total.byRule, (unsigned long long)total.byScore, (unsigned long long)total.byLength,
                (unsigned long long)total.openingsDropped,
                total.chess960Games ? ("; Chess960 games " + std::to_string(total.chess960Games)).c_str() : "");
    return 0;
}
