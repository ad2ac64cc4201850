// Network helper for development:
//
//   tarnwick-nnue random FILE [SEED]   write a random network of realistic
//                                      scale (the generator the tests use)
//   tarnwick-nnue speed [FILE]         network evaluations per second, from
//                                      scratch and incrementally after one
//                                      move, on a random network or FILE
//   tarnwick-nnue checksum [FILE]      evaluates every position of fixed
//                                      pseudo-random games (incremental
//                                      updates, vector and scalar path) and
//                                      prints a checksum of all values, to
//                                      compare builds for different targets
//   tarnwick-nnue refresh-counts [ARGS]  runs the engine's bench (with the
//                                      bench command's ARGS) and prints what
//                                      the refreshes through the search
//                                      threads' caches cost, per 1000
//                                      network evaluations
//
// The speed figures use the vector path of this build and, for comparison,
// the scalar reference.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "nnue/evaluate_nnue.h"
#include "nnue/network_image.h"
#include "nnue/nnue_network.h"
#include "nnue/simd.h"
#include "search/thread.h"
#include "startup.h"
#include "uci.h"

using namespace Velloran;
using namespace Velloran::Eval::NNUE;

namespace {

// Shared root positions for the speed and checksum commands. The checksum command picks its root
// by game number modulo the array size, so adding, removing or reordering entries changes the
// printed checksum, and builds can only be compared when they use the same list.
const char* Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/8 b - - 3 54",
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Leaves the global network ready for use, or ends the process with status 1, so callers need no
// check of their own. A null file means a generated network with seed 1.
void load_or_generate(const char* file) {
    bool ok;
    if (file) {
        std::ifstream in(file, std::ios::binary);
        ok = load_eval(file, in);
    } else {
        // The generated network is serialised into memory and read back, so it passes through the
        // same loader as a network file; the stream needs both directions for that.
        std::stringstream bytes(std::ios::in | std::ios::out | std::ios::binary);
        write_network(bytes, random_network(1));
        ok = load_eval("random", bytes);
    }
    if (!ok) {
        std::cerr << "cannot load the network" << std::endl;
        std::exit(1);
    }
}

// Sets the positions up once and then evaluates them again and again, so the timed part holds no
// move making or FEN parsing. With ten roots, 20000 rounds make 200000 evaluations.
template <typename K>
double refresh_rate(int rounds) {
    // Each position is given a pointer to its entry here, so this vector is sized up front and
    // must neither grow nor go away while the positions are in use.
    std::vector<StateInfo> states(std::size(Fens));
    std::vector<Position> positions(std::size(Fens));
    for (std::size_t i = 0; i < std::size(Fens); ++i)
        positions[i].set(Fens[i], false, &states[i], nullptr);
    alignas(64) std::uint8_t out[FeatureTransformer::OutputDimensions];
    alignas(64) char buffer[LayerStack::BufferSize];
    std::int64_t sink = 0, evals = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < positions.size(); ++i) {
            // Marks the sums of both perspectives as stale. Without this, rounds after the first
            // would find them already computed and the loop would no longer measure a rebuild.
            states[i].accumulator.computed[WHITE] = states[i].accumulator.computed[BLACK] = false;
            const int bucket = layer_stack_bucket(positions[i]);
            sink += featureTransformer->transform<K>(positions[i], out, bucket);
            sink += network[bucket]->propagate<K>(out, buffer)[0];
            ++evals;
        }
    const double rate = double(evals) / seconds_since(t0);
    // Reading the sum in a branch keeps the evaluations from being optimised away as unused; the
    // output is the same either way.
    if (sink == 42)
        std::cout << "";
    return rate;
}

// Each root is evaluated, then every legal move is made, the child
// evaluated (an update from the parent's sums) and taken back: the pattern
// of a search expanding a node.
template <typename K>
double incremental_rate(int rounds) {
    alignas(64) std::uint8_t out[FeatureTransformer::OutputDimensions];
    alignas(64) char buffer[LayerStack::BufferSize];
    std::int64_t sink = 0, evals = 0;
    double elapsed = 0;
    for (int r = 0; r < rounds; ++r)
        for (const char* fen : Fens) {
            // One child state serves all moves of a root, because each move is taken back before
            // the next one is made.
            StateInfo root, child;
            Position pos;
            pos.set(fen, false, &root, nullptr);
            const MoveList<GEN_LEGAL> moves(pos);
            // The clock starts after the position is set up and its moves are generated. Making
            // and undoing moves is timed, so this rate covers more than network work.
            const auto t0 = std::chrono::steady_clock::now();
            // Computes the root's sums first, so that the children have something to update from.
            // Its time is included, but it is not counted as an evaluation.
            sink += featureTransformer->transform<K>(pos, out, 0);
            for (const auto& m : moves) {
                pos.do_move(m.move, child);
                const int bucket = layer_stack_bucket(pos);
                sink += featureTransformer->transform<K>(pos, out, bucket);
                sink += network[bucket]->propagate<K>(out, buffer)[0];
                pos.undo_move(m.move);
                ++evals;
            }
            elapsed += seconds_since(t0);
        }
    if (sink == 42)
        std::cout << "";
    return double(evals) / elapsed;
}

// Plays fixed pseudo-random games and folds every evaluation into a hash.
template <typename K>
std::uint64_t checksum(int games, int plies, int& count) {
    // Fixed seed, and raw generator values reduced with % below: the standard fixes this engine's
    // sequence but not the algorithms of its distributions, so the same games come up with every
    // standard library.
    std::mt19937_64 rng(12345);
    std::uint64_t hash = 1469598103934665603ull;
    alignas(64) std::uint8_t out[FeatureTransformer::OutputDimensions];
    alignas(64) char buffer[LayerStack::BufferSize];
    // Each step depends on the hash so far, so the order of the values matters as well as the
    // values. Unsigned arithmetic wraps modulo 2^64 on every target.
    auto fold = [&](std::int64_t v) { hash = (hash ^ std::uint64_t(v)) * 1099511628211ull; };
    for (int g = 0; g < games; ++g) {
        // Moves are never taken back here, so every ply needs a state of its own: states[0] for
        // the root and states[ply + 1] after each move.
        std::vector<StateInfo> states(plies + 1);
        Position pos;
        pos.set(Fens[g % std::size(Fens)], false, &states[0], nullptr);
        for (int ply = 0; ply < plies; ++ply) {
            const MoveList<GEN_LEGAL> moves(pos);
            // Mate or stalemate ends the game early; this also keeps the modulo below from
            // dividing by zero.
            if (moves.size() == 0)
                break;
            pos.do_move(moves.begin()[rng() % moves.size()].move, states[ply + 1]);
            // After a skipped ply, the next evaluation has to bridge more than one move, which
            // exercises longer updates than a single step.
            if (rng() % 3 == 0)
                continue; // leave some states unevaluated
            const int bucket = layer_stack_bucket(pos);
            // Must come before the two folds below, since it fills out. Folding those bytes too
            // exposes a transformer difference that the final value might hide.
            fold(featureTransformer->transform<K>(pos, out, bucket));
            for (std::uint8_t b : out)
                fold(b);
            fold(network[bucket]->propagate<K>(out, buffer)[0]);
            ++count;
        }
    }
    return hash;
}

int usage() {
    std::cerr << "usage: tarnwick-nnue random FILE [SEED] | speed [FILE] | checksum [FILE] | refresh-counts [ARGS]"
              << std::endl;
    return 2;
}

// The bench through the engine's own start-up and command loop, then the
// counts of every search thread's cache.
int refresh_counts(int argc, char* argv[]) {
    // Builds the command line the engine would see: "refresh-counts 16 1" becomes program name,
    // "bench", "16", "1", and n is 4, as the closing null is not counted.
    std::vector<char*> args = {argv[0], const_cast<char*>("bench")};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    const int n = int(args.size()) - 1;
    Startup::run(n, args.data());
    UCI::loop(n, args.data());
    AccumulatorCache::Counts sum;
    // Has to run after the command loop returns and before shutdown, while the search threads and
    // their caches still exist. Threads without a cache are skipped.
    for (Thread* th : Threads) {
        const AccumulatorCache* cache = th->evalContext.accumulators.get();
        if (!cache)
            continue;
        sum.evaluations += cache->counts.evaluations;
        sum.fromScratch += cache->counts.fromScratch;
        sum.fromEntry += cache->counts.fromEntry;
        sum.rows += cache->counts.rows;
    }
    Startup::shutdown();
    // For example, 50 refreshes in 2000 evaluations give 25; with no evaluations the result is 0
    // rather than a division by zero.
    auto per1000 = [&](std::uint64_t v) { return sum.evaluations ? 1000.0 * double(v) / double(sum.evaluations) : 0.0; };
    std::cout << "network evaluations:        " << sum.evaluations << "\n"
              << "refreshes from scratch:     " << sum.fromScratch << " (" << per1000(sum.fromScratch)
              << " per 1000 evaluations)\n"
              << "refreshes from an entry:    " << sum.fromEntry << " (" << per1000(sum.fromEntry)
              << " per 1000 evaluations)\n"
              << "rows added or removed:      " << sum.rows << " (" << per1000(sum.rows)
              << " per 1000 evaluations, "
              << (sum.fromScratch + sum.fromEntry ? double(sum.rows) / double(sum.fromScratch + sum.fromEntry) : 0.0)
              << " per refresh)" << std::endl;
    return 0;
}

} // namespace

// Exit status: 0 on success, 1 when a network cannot be read or written or the checksums differ, 2
// for a missing or unknown command, which includes "random" without a file name.
int main(int argc, char* argv[]) {
    if (argc < 2)
        return usage();
    const std::string command = argv[1];

    if (command == "random" && argc >= 3) {
        // Text that does not start with a number parses as seed 0, while leaving the argument out
        // gives seed 1.
        const std::uint64_t seed = argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 1;
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        if (!write_network(out, random_network(seed, "random network, seed " + std::to_string(seed)))) {
            std::cerr << "cannot write " << argv[2] << std::endl;
            return 1;
        }
        std::cout << "wrote " << argv[2] << std::endl;
        return 0;
    }

    if (command == "speed") {
        // The tables are filled before any position is set up by the functions called below.
        PSQT::init();
        Bitboards::init();
        Position::init();
        load_or_generate(argc >= 3 ? argv[2] : nullptr);
        std::cout << "vector path: " << Simd::Name << '\n';
        std::cout << "from scratch, vector:  " << int(refresh_rate<Kernels::Active>(20000)) << " evaluations/s\n";
        // A tenth of the vector rounds keeps the slower reference short; the figures stay
        // comparable because they are rates.
        std::cout << "from scratch, scalar:  " << int(refresh_rate<Kernels::Scalar>(2000)) << " evaluations/s\n";
        std::cout << "after one move, vector: " << int(incremental_rate<Kernels::Active>(2000)) << " evaluations/s\n";
        std::cout << "after one move, scalar: " << int(incremental_rate<Kernels::Scalar>(200)) << " evaluations/s\n";
        return 0;
    }
    if (command == "checksum") {
        PSQT::init();
        Bitboards::init();
        Position::init();
        load_or_generate(argc >= 3 ? argv[2] : nullptr);
        int nv = 0, ns = 0;
        // Both calls reseed their own generator and so replay the same 200 games, 20 from each
        // root, with up to 80 plies each.
        const std::uint64_t hv = checksum<Kernels::Active>(200, 80, nv);
        const std::uint64_t hs = checksum<Kernels::Scalar>(200, 80, ns);
        std::cout << Simd::Name << ": " << nv << " evaluations, checksum " << std::hex << hv << "; scalar " << hs
                  << std::dec << std::endl;
        // The status only tells whether this build's vector and scalar paths agree; comparing
        // builds takes the printed checksums.
        return hv == hs && nv == ns ? 0 : 1;
    }
    if (command == "refresh-counts")
        return refresh_counts(argc, argv);
    return usage();
}
