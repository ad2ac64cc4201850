#ifndef TESTS_SEARCH_CLASSICAL_ENGINE_H_INCLUDED
#define TESTS_SEARCH_CLASSICAL_ENGINE_H_INCLUDED

// A fixture for tests through the engine program: one engine process with
// the classical evaluation (its searches do not depend on the network file),
// ready for commands when the test starts.

#include <gtest/gtest.h>

#include "search/engine_pipe.h"

namespace TestSupport {

class ClassicalEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(e.started());
        e.send("setoption name Use NNUE value false");
        e.send("isready");
        ASSERT_TRUE(e.wait_for("readyok", 10000));
    }

    EnginePipe e;
};

} // namespace TestSupport

#endif // #ifndef TESTS_SEARCH_CLASSICAL_ENGINE_H_INCLUDED
