#ifndef TESTS_EVAL_FIXTURE_H_INCLUDED
#define TESTS_EVAL_FIXTURE_H_INCLUDED

// Shared helpers of the evaluation tests: start-up tables and positions
// built from FEN text.

#include <memory>
#include <string>

#include "board/position.h"
#include "eval/context.h"

namespace EvalTest {

// Fills every table the evaluation needs, in start-up order (idempotent).
void init_tables();

// The evaluation context of the tests: one for the whole run, as a search
// thread has one for its whole life.
Velloran::Eval::Context& context();

// A position with its own root state, owned by no search thread, evaluated
// with the tests' context.
struct TestPosition {
    explicit TestPosition(const std::string& fen, bool chess960 = false) {
        init_tables();
        pos.set(fen, chess960, &st, nullptr);
    }
    Velloran::StateInfo st;
    Velloran::Position pos;
    Velloran::Eval::Context& ctx = context();
};

inline std::unique_ptr<TestPosition> make(const std::string& fen, bool chess960 = false) {
    return std::make_unique<TestPosition>(fen, chess960);
}

// The FEN of the colour-flipped position.
std::string flipped_fen(const std::string& fen);

} // namespace EvalTest

#endif // #ifndef TESTS_EVAL_FIXTURE_H_INCLUDED
