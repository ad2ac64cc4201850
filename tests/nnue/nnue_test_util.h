#ifndef TESTS_NNUE_TEST_UTIL_H_INCLUDED
#define TESTS_NNUE_TEST_UTIL_H_INCLUDED

// Networks for the tests: every test builds its own from random parameters of
// realistic scale (see nnue/network_image.h).

#include <cstdint>
#include <string>

#include "nnue/evaluate_nnue.h"
#include "nnue/network_image.h"

namespace NnueTest {

// The network file bytes of random_network(seed).
const std::string& network_bytes(std::uint64_t seed);

// Loads random_network(seed) into the engine under the given name; the
// network then counts as loaded (Eval::currentEvalFileName = name).
void load_random_network(std::uint64_t seed, const std::string& name = "test.nnue");

// A fresh directory for files a test writes; removed at process exit.
const std::string& temp_dir();

// Writes bytes to a file in temp_dir() and returns its path.
std::string write_temp_file(const std::string& name, const std::string& bytes);

std::string read_file(const std::string& path);

// Keeps the evaluation switches of a test to that test: the network flag and
// the loaded name are put back as they were when the test ends, so the tests
// after it see the state they expect in one process too.
class KeepEvalGlobals {
public:
    KeepEvalGlobals() : useNNUE(Velloran::Eval::useNNUE), name(Velloran::Eval::currentEvalFileName) {}
    ~KeepEvalGlobals() {
        Velloran::Eval::useNNUE = useNNUE;
        Velloran::Eval::currentEvalFileName = name;
    }
    KeepEvalGlobals(const KeepEvalGlobals&) = delete;
    KeepEvalGlobals& operator=(const KeepEvalGlobals&) = delete;

private:
    bool useNNUE;
    std::string name;
};

} // namespace NnueTest

#endif // #ifndef TESTS_NNUE_TEST_UTIL_H_INCLUDED
