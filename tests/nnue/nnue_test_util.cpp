/*
 * Turns seeds into network file bytes, feeds them to the engine's loader and handles the scratch
 * files of the tests. Bytes are generated at the first request for a seed and then kept, so
 * loading and later comparison work from the same string. The scratch directory is also created at
 * first use.
 */
#include "nnue/nnue_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "nnue/evaluate_nnue.h"
#include "temp_folder.h"

namespace NnueTest {

using namespace Velloran;

const std::string& network_bytes(std::uint64_t seed) {
    // A few seeds are used over and over; generating 47 MB each time would
    // dominate the run time.
    static std::map<std::uint64_t, std::string> cache;
    auto it = cache.find(seed);
    if (it == cache.end()) {
        std::ostringstream out(std::ios::binary);
        EXPECT_TRUE(Eval::NNUE::write_network(out, Eval::NNUE::random_network(seed)));
        it = cache.emplace(seed, out.str()).first;
    }
    // References into a std::map survive later insertions, so a caller may hold this one while
    // asking for other seeds.
    return it->second;
}

void load_random_network(std::uint64_t seed, const std::string& name) {
    std::istringstream in(network_bytes(seed), std::ios::binary);
    // A failed ASSERT returns from this function alone: the name below stays unset, but the
    // calling test runs on.
    ASSERT_TRUE(Eval::NNUE::load_eval(name, in));
    Eval::currentEvalFileName = name;
}

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        const std::string made = TestSupport::make_temp_folder("tarnwick-nnue-");
        // Without this check a failed creation would give the path "/", which the destructor would
        // pass to remove_all.
        if (!made.empty())
            path = made + "/";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

} // namespace

const std::string& temp_dir() {
    static TempDir dir;
    return dir.path;
}

std::string write_temp_file(const std::string& name, const std::string& bytes) {
    const std::string path = temp_dir() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
    return path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace NnueTest
