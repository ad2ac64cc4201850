#ifndef TESTS_SYZYGY_TB_SUPPORT_H_INCLUDED
#define TESTS_SYZYGY_TB_SUPPORT_H_INCLUDED

#include <filesystem>
#include <string>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "syzygy/tbprobe.h"

namespace TBTest {

// The shared Syzygy folder, or "" when this build has none.
inline std::string syzygy_dir() {
#ifdef TARNWICK_SYZYGY_DIR
  std::string dir = TARNWICK_SYZYGY_DIR;
  if (std::filesystem::exists(dir + "/KQvK.rtbw"))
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

#define REQUIRE_TABLES()                                                         \
  const std::string dir = TBTest::syzygy_dir();                                  \
  if (dir.empty())                                                               \
    GTEST_SKIP() << "Syzygy folder (TARNWICK_SYZYGY_DIR) not found, skipping";

#endif // #ifndef TESTS_SYZYGY_TB_SUPPORT_H_INCLUDED
