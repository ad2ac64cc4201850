// tarnwick-datatool: small jobs on training data files.
//   tarnwick-datatool stats FILE...          counts, results, score and ply spread, and the share of
//                                            positions seen before in the file (same pieces and side
//                                            to move): the repeats that waste self-play
//   tarnwick-datatool dump FILE [N]          first N records as FEN, score, result
//   tarnwick-datatool synthetic N OUT [SEED] N random placements scored by material

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "train/synthetic.h"
#include "train/threadpool.h"
#include "train/trainingdata.h"

using namespace Velloran::Train;

namespace {

// One file's line of statistics; false with the reason in *line when the
// file cannot be read to its end.
bool file_stats(const char* path, std::string* line) {
    TrainingReader r;
    if (!r.open(path, line)) return false;
    TrainingPosition p;
    std::uint64_t n = 0, res[3] = {0, 0, 0}, pieces = 0, repeats = 0;
    double absScore = 0, ply = 0;
    std::unordered_set<std::uint64_t> seen;
    while (r.next(p)) {
        ++n, ++res[p.result + 1], pieces += std::uint64_t(p.piece_count());
        absScore += std::abs(p.score), ply += p.ply;
        // FNV-1a of the board and the side to move.
        std::uint64_t h = 1469598103934665603ull ^ std::uint64_t(p.sideToMove);
        for (std::uint8_t pc : p.board) h = (h ^ pc) * 1099511628211ull;
        repeats += !seen.insert(h).second;
    }
    if (n != r.size()) { *line = std::string(path) + ": " + r.error(); return false; }
    double k = n ? double(n) : 1.0;
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  ": %llu positions; white wins %.1f%%, draws %.1f%%, black wins %.1f%%;"
                  " mean |score| %.1f, mean pieces %.1f, mean ply %.1f; repeated positions %.2f%%",
                  (unsigned long long)n, 100.0 * double(res[2]) / k, 100.0 * double(res[1]) / k,
                  100.0 * double(res[0]) / k, absScore / k, double(pieces) / k, ply / k, 100.0 * double(repeats) / k);
    *line = path + std::string(buf);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "stats" && argc > 2) {
        // Files are read in parallel (a training set is dozens of files of
        // millions of positions) and reported in the order given, up to the
        // first that cannot be read. Each worker holds one file's position
        // hashes, so the workers are few.
        const int files = argc - 2;
        std::vector<std::string> lines(std::size_t(files), "");
        std::vector<char> ok(std::size_t(files), 0);
        std::atomic<int> next{0};
        const int threads = std::max(1, std::min({files, 8, int(std::thread::hardware_concurrency())}));
        WorkerPool pool(threads);
        pool.run([&](int) {
            for (int i; (i = next++) < files;)
                ok[std::size_t(i)] = file_stats(argv[i + 2], &lines[std::size_t(i)]);
        });
        for (int i = 0; i < files; ++i) {
            if (!ok[std::size_t(i)]) { std::cerr << lines[std::size_t(i)] << "\n"; return 1; }
            std::printf("%s\n", lines[std::size_t(i)].c_str());
        }
        return 0;
    }
    if (cmd == "dump" && argc > 2) {
        TrainingReader r;
        std::string err;
        if (!r.open(argv[2], &err)) { std::cerr << err << "\n"; return 1; }
        long long n = argc > 3 ? std::atoll(argv[3]) : 20;
        TrainingPosition p;
        for (long long i = 0; i < n && r.next(p); ++i)
            std::printf("%s | score %d | result %d\n", p.fen().c_str(), p.score, p.result);
        if (!r.error().empty()) { std::cerr << r.error() << "\n"; return 1; }
        return 0;
    }
    if (cmd == "synthetic" && argc > 3) {
        long long n = std::atoll(argv[2]);
        std::mt19937_64 rng(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
        TrainingWriter w;
        if (!w.open(argv[3], true)) { std::cerr << "cannot write " << argv[3] << "\n"; return 1; }
        for (long long i = 0; i < n; ++i) w.write(random_position(rng, 2 + int(rng() % 31)));
        if (!w.close()) { std::cerr << "write failed\n"; return 1; }
        return 0;
    }
    std::cerr << "usage: tarnwick-datatool stats FILE... | dump FILE [N] | synthetic N OUT [SEED]\n";
    return 2;
}
