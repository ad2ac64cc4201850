// tarnwick-netcheck: how closely the engine's integer inference of a network
// file follows the float network it was quantised from, on held-out
// positions.
//
//   tarnwick-netcheck FLOAT.fnet NETWORK.nnue DATA [LIMIT]
//
// Loads NETWORK.nnue through the engine's own loader, sets every position up
// on the engine's board and compares the engine's adjusted network value with
// the float network's; also reports the trainer's own integer inference,
// which must agree with the engine exactly.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "nnue/evaluate_nnue.h"
#include "train/agreement.h"
#include "train/network.h"
#include "train/trainingdata.h"

using namespace Velloran;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: tarnwick-netcheck FLOAT.fnet NETWORK.nnue DATA [LIMIT]\n";
        return 2;
    }
    const std::size_t limit = argc > 4 ? std::size_t(std::strtoull(argv[4], nullptr, 10)) : 0;
    PSQT::init();
    Bitboards::init();
    Position::init();

    // The data first: a file that cannot be used is named before the
    // networks take their time to load.
    std::string error;
    std::vector<Train::PackedPosition> data;
    if (!Train::load_packed(argv[3], data, error)) { std::cerr << error << "\n"; return 1; }
    Train::FloatNetwork net;
    if (!Train::load_float_network(argv[1], net, &error)) { std::cerr << error << "\n"; return 1; }
    Train::QuantNetwork q;
    if (!Train::load_network(argv[2], q, &error)) { std::cerr << argv[2] << ": " << error << "\n"; return 1; }
    {
        std::ifstream is(argv[2], std::ios::binary);
        if (!Eval::NNUE::load_eval(argv[2], is)) { std::cerr << argv[2] << ": the engine refuses the file\n"; return 1; }
    }

    std::size_t mismatches = 0;
    const Train::Agreement engine = Train::measure_agreement(net, [&](const Train::TrainingPosition& p) {
        StateInfo st;
        Position pos;
        pos.set(p.fen(), false, &st, nullptr);
        const int v = Eval::NNUE::evaluate(pos, true);
        Train::ActiveFeatures af;
        Train::active_features(p, af);
        mismatches += v != Train::evaluate(q, af, true);
        return v;
    }, data, limit);
    Train::print_agreement(engine, "engine inference vs float network");

    // How well the network predicts the search scores it learned from
    // (positions with |score| below 2000, where evaluations are comparable).
    double n = 0, sumAbs = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    const std::size_t count = limit ? std::min(limit, data.size()) : data.size();
    for (std::size_t i = 0; i < count; ++i) {
        Train::TrainingPosition p;
        if (!Train::unpack(data[i], p) || std::abs(p.score) >= 2000) continue;
        StateInfo st;
        Position pos;
        pos.set(p.fen(), false, &st, nullptr);
        const double x = Eval::NNUE::evaluate(pos, true), y = p.score;
        n += 1, sumAbs += std::abs(x - y), sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
    // Share of first- and second-layer units inside their linear range: a
    // network whose hidden units never are has learned material only.
    double inside1 = 0, inside2 = 0, traced = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Train::TrainingPosition p;
        if (!Train::unpack(data[i], p)) continue;
        Train::ActiveFeatures af;
        Train::active_features(p, af);
        const Train::FloatTrace t = Train::float_trace(net, af);
        for (float h : t.h1) inside1 += h > 0.0f && h < 1.0f;
        for (float h : t.h2) inside2 += h > 0.0f && h < 1.0f;
        traced += 1;
    }
    if (traced > 0)
        std::printf("hidden units inside their range: first layer %.1f%%, second layer %.1f%%\n",
                    100.0 * inside1 / (traced * Train::L1Out), 100.0 * inside2 / (traced * Train::L2Out));
    if (n > 1) {
        const double cov = sxy / n - sx / n * sy / n;
        const double vx = sxx / n - sx / n * sx / n, vy = syy / n - sy / n * sy / n;
        std::printf("network vs search scores: %.0f positions, mean |difference| %.1f, correlation %.3f\n", n,
                    sumAbs / n, vx > 0 && vy > 0 ? cov / std::sqrt(vx * vy) : 0.0);
    }
    std::printf("engine and trainer integer inference differ on %zu of %zu positions\n", mismatches, engine.positions);
    return mismatches == 0 ? 0 : 1;
}
