/*
 * Fills the engine's start-up tables once per process and gives the tests one shared evaluation
 * context and colour-flipped FENs.
 */
#include "eval/eval_fixture.h"

#include <mutex>

#include "board/bitboard.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/psqt.h"

namespace EvalTest {

using namespace Velloran;

void init_tables() {
    static std::once_flag once;
    // Later calls return without refilling, so every new TestPosition can call this.
    std::call_once(once, [] {
        PSQT::init();
        Bitboards::init();
        Position::init();
        Bitbases::init();
        Endgames::init();
    });
}

Eval::Context& context() {
    static Eval::Context ctx;
    return ctx;
}

std::string flipped_fen(const std::string& fen) {
    auto p = make(fen);
    p->pos.flip();
    return p->pos.fen();
}

} // namespace EvalTest
