#ifndef TESTS_SYZYGY_TB_SUPPORT_H_INCLUDED
#define TESTS_SYZYGY_TB_SUPPORT_H_INCLUDED

#include <filesystem>
#include <string>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "syzygy/tbprobe.h"

namespace TBTest {

// The 3- and 4-piece tables that come with the tests (tests/data/syzygy).
inline std::string test_tables() { return TARNWICK_TEST_TABLES; }

// The folder of larger tables named by the CMake setting TARNWICK_SYZYGY_DIR,
// or "" when none is configured or it holds no 5-piece table. The tests that
// use it look for KRPvKR.
inline std::string five_piece_tables() {
#ifdef TARNWICK_SYZYGY_DIR
    const std::string dir = TARNWICK_SYZYGY_DIR;
    if (std::filesystem::exists(dir + "/KRPvKR.rtbw") && std::filesystem::exists(dir + "/KRPvKR.rtbz"))
        return dir;
#endif
    return "";
}

inline void init_board_tables() {
    Velloran::PSQT::init();
    Velloran::Bitboards::init();
    Velloran::Position::init();
}

} // namespace TBTest

// The tables kept with the tests are part of the project: their absence is a
// failure, not a reason to skip.
#define REQUIRE_TABLES()                                                                                               \
    const std::string dir = TBTest::test_tables();                                                                     \
    ASSERT_TRUE(std::filesystem::exists(dir + "/KQvK.rtbw")) << "test tables missing in " << dir;

// Tests of 5-piece tables are built only when TARNWICK_SYZYGY_DIR is set
// (#ifdef TARNWICK_SYZYGY_DIR around each; the configure step says when they
// are left out), so a plain checkout runs every test it has. When the folder
// named lacks the tables they skip and say why.
#ifdef TARNWICK_SYZYGY_DIR
#define TARNWICK_SYZYGY_DIR_TEXT TARNWICK_SYZYGY_DIR
#else
#define TARNWICK_SYZYGY_DIR_TEXT "(not set)"
#endif

#define REQUIRE_FIVE_PIECE_TABLES()                                                                                    \
    const std::string dir5 = TBTest::five_piece_tables();                                                              \
    if (dir5.empty())                                                                                                  \
        GTEST_SKIP() << "needs the 5-piece Syzygy tables (KRPvKR and others), not found in "                           \
                        "TARNWICK_SYZYGY_DIR " TARNWICK_SYZYGY_DIR_TEXT ": configure with "                            \
                        "-DTARNWICK_SYZYGY_DIR=<folder with them>";

#endif // #ifndef TESTS_SYZYGY_TB_SUPPORT_H_INCLUDED
