// The node counts of the two standard benchmarks are the engine's
// behavioural signature: any change to search, evaluation, move ordering or
// the shipped network moves them. A commit that moves one on purpose updates
// the figure here and gives the new one in a "Bench:" line of its message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_process.h"

namespace {

constexpr long ClassicalSignature = 18352782; // bench 16 1 13 default depth classical
constexpr long DefaultSignature = 10865445;   // bench (mixed evaluation, shipped network)

// Runs the engine's bench with the arguments and returns the node count of
// its report on standard error, or -1 when there is none.
long bench_nodes(const std::vector<std::string>& args, int timeoutSec) {
    std::vector<std::string> argv{"bench"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = TestSupport::run_engine("", argv, "", timeoutSec);
    EXPECT_EQ(r.exitCode, 0) << (r.timedOut ? "timed out" : r.err.substr(0, 500));
    const std::string label = "Nodes searched  : ";
    const std::size_t p = r.err.rfind(label);
    if (p == std::string::npos)
        return -1;
    return std::stol(r.err.substr(p + label.size()));
}

} // namespace

// Under the sanitizers the classical benchmark takes about four times as
// long as in the optimised build and the default one about eight times (the
// network's vector code is the slow part there, about two minutes). The
// sanitizer build checks the classical figure, so a count that depends on
// undefined behaviour shows; the default one is checked by the optimised
// build and listed as disabled under the sanitizers (run it with
// --gtest_also_run_disabled_tests).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OPTIMISED_BUILD_ONLY(name) DISABLED_##name
constexpr int BenchTimeout = 540; // below the per-test limit of ctest
#else
#define OPTIMISED_BUILD_ONLY(name) name
constexpr int BenchTimeout = 300;
#endif

TEST(BenchSignature, ClassicalEvaluation) {
    EXPECT_EQ(bench_nodes({"16", "1", "13", "default", "depth", "classical"}, BenchTimeout), ClassicalSignature);
}

TEST(BenchSignature, OPTIMISED_BUILD_ONLY(DefaultMixedEvaluation)) {
#ifdef TARNWICK_SHIPPED_NETWORK_BUILT_IN
    EXPECT_EQ(bench_nodes({}, BenchTimeout), DefaultSignature);
#else
    GTEST_SKIP() << "TARNWICK_NETWORK names another network than the shipped one; its bench count differs";
#endif
}
