// Fills the engine's start-up tables once before any test runs, in the same
// order as the engine does at start-up. Filling them again elsewhere is
// harmless: every table is deterministic.
#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/psqt.h"

namespace {

class BoardTables : public ::testing::Environment {
public:
    void SetUp() override {
        Velloran::PSQT::init();
        Velloran::Bitboards::init();
        Velloran::Position::init();
    }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new BoardTables);

} // namespace
