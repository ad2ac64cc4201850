// Probe speed on random legal 5-piece positions. A measurement, not a
// check: disabled by default, run with
//   tarnwick_tests --gtest_also_run_disabled_tests --gtest_filter='TablebaseSpeed.*'

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "syzygy/tb_support.h"
#include "shared/placement_fen.h"

using namespace Velloran;
namespace TB = Velloran::Tablebases;

TEST(TablebaseSpeed, DISABLED_WdlAndDtzProbesPerSecond) {
    TBTest::init_board_tables();
    REQUIRE_FIVE_PIECE_TABLES();
    // Anything init prints to stdout is captured and dropped, keeping it out of the report.
    testing::internal::CaptureStdout();
    TB::init(dir5);
    testing::internal::GetCapturedStdout();

    // Random KRPvKR positions, white or black to move, side not to move not
    // in check.
    std::vector<std::string> fens;
    // The fixed nonzero seed gives the same positions on every run, so rates and checksums can be
    // compared; from zero the xorshift would yield only zeros.
    uint64_t s = 88172645463325252ULL;
    auto rnd = [&] { return s ^= s << 13, s ^= s >> 7, s ^= s << 17; };
    while (fens.size() < 20000) {
        int sq[5];
        for (int& q : sq)
            q = int(rnd() % 64);
        // The pawn's index must be 8 to 55, which leaves out the first and last ranks.
        bool ok = sq[2] >= 8 && sq[2] < 56;
        // A shared square would let a later piece overwrite an earlier one below, leaving fewer
        // than five.
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < i; ++j)
                ok &= sq[i] != sq[j];
        if (!ok)
            continue;
        char board[64] = {};
        board[sq[0]] = 'K', board[sq[1]] = 'R', board[sq[2]] = 'P', board[sq[3]] = 'k', board[sq[4]] = 'r';
        std::string fen = Shared::placement_fen(board);
        fen += rnd() & 1 ? " w - - 0 1" : " b - - 0 1";
        if (!Position::is_valid_fen(fen, false))
            continue;
        fens.push_back(fen);
    }

    // Sized in full before set() receives &st[i], since growing the vector later would move the
    // elements.
    std::vector<StateInfo> st(fens.size());
    std::vector<Position> pos(fens.size());
    for (std::size_t i = 0; i < fens.size(); ++i)
        pos[i].set(fens[i], false, &st[i], nullptr);

    for (int kind = 0; kind < 2; ++kind) {
        long sum = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (int rep = 0; rep < 3; ++rep)
            for (auto& p : pos) {
                TB::ProbeState ps;
                // Adding up the results keeps the probes from being optimised away.
                sum += kind == 0 ? TB::probe_win_draw_loss(p, &ps) : TB::probe_dtz(p, &ps);
            }
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The 3 must match the rep count: 3 * 20000 probes in 0.5 seconds print as 120000.
        std::printf("%s probes per second (KRPvKR, one thread): %.0f  (checksum %ld)\n", kind == 0 ? "WDL" : "DTZ",
                    3 * pos.size() / secs, sum);
    }
}
