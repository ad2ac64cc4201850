// The full consistency sweep over every legal position of every 3- and
// 4-piece table. Too slow for the suite: run it with tools/tb-consistency
// (it is disabled by default).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "syzygy/tb_support.h"
#include "syzygy/tbcheck.h"
#include "syzygy/tbregistry.h"

namespace TB = Velloran::Tablebases;

TEST(TablebaseConsistency, DISABLED_ExhaustiveThreeAndFourPieces) {
    TBTest::init_board_tables();
    REQUIRE_TABLES();
    TB::init(dir);

    // Optional arguments through the filter's environment are not used; the
    // thread count follows the machine, leaving room for other work.
    const int threads = std::max(1, int(std::thread::hardware_concurrency()) / 2);

    TBCheck::Result total;
    int tables = 0;
    for (const auto& pieces : TB::Detail::ending_piece_lists()) {
        if (pieces.size() > 4)
            continue;
        const std::string code = TB::Detail::ending_code(pieces);
        if (!std::filesystem::exists(dir + "/" + code + ".rtbw"))
            continue;
        ++tables;
        auto start = std::chrono::steady_clock::now();
        TBCheck::Result r = TBCheck::check_exhaustive(code, threads);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-7s positions %10llu  wdl errors %llu  dtz exact %10llu  off by one %9llu  dtz errors %llu  "
                    "failed %llu  (%.1f s)\n",
                    code.c_str(), (unsigned long long)r.positions, (unsigned long long)r.wdlErrors,
                    (unsigned long long)r.dtzExact, (unsigned long long)r.dtzOffByOne, (unsigned long long)r.dtzErrors,
                    (unsigned long long)r.failed, secs);
        for (const auto& e : r.examples)
            std::printf("    %s\n", e.c_str());
        std::fflush(stdout);
        EXPECT_TRUE(r.clean()) << code;
        total.merge(r);
    }
    std::printf(
        "total: %d tables, %llu positions, %llu WDL errors, %llu DTZ errors, %llu failed, %llu DTZ off by one\n",
        tables, (unsigned long long)total.positions, (unsigned long long)total.wdlErrors,
        (unsigned long long)total.dtzErrors, (unsigned long long)total.failed, (unsigned long long)total.dtzOffByOne);
    EXPECT_EQ(tables, 35);
}
