// tarnwick-datatool: small jobs on training data files.
//   tarnwick-datatool stats FILE...          counts, results, score and ply spread, and the share of
//                                            positions seen before in the file (same pieces and side
//                                            to move): the repeats that waste self-play
//   tarnwick-datatool dump FILE [N]          first N records as FEN, score, result
//   tarnwick-datatool synthetic N OUT [SEED] N random placements scored by material

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <unordered_set>

#include "train/synthetic.h"
#include "train/trainingdata.h"

using namespace Velloran::Train;

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "stats" && argc > 2) {
        for (int i = 2; i < argc; ++i) {
            TrainingReader r;
            std::string err;
            if (!r.open(argv[i], &err)) { std::cerr << err << "\n"; return 1; }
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
            if (n != r.size()) { std::cerr << argv[i] << ": " << r.error() << "\n"; return 1; }
            double k = n ? double(n) : 1.0;
            std::printf("%s: %llu positions; white wins %.1f%%, draws %.1f%%, black wins %.1f%%;"
                        " mean |score| %.1f, mean pieces %.1f, mean ply %.1f; repeated positions %.2f%%\n",
                        argv[i], (unsigned long long)n, 100.0 * double(res[2]) / k, 100.0 * double(res[1]) / k,
                        100.0 * double(res[0]) / k, absScore / k, double(pieces) / k, ply / k,
                        100.0 * double(repeats) / k);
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
