// The network as the engine binary uses it: EvalFile loading, export_net,
// and the five error lines with exit status 1 when the requested network is
// missing or damaged.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_process.h"
#include "nnue/embedded_network.h"
#include "nnue/nnue_test_util.h"

using TestSupport::after_banner;
using TestSupport::run_engine;

namespace {

const char* DefaultName = "nn-ac07bd334b62.nnue";

std::string error_lines(const std::string& name) {
    return "info string ERROR: If the UCI option \"Use NNUE\" is set to true, network evaluation parameters "
           "compatible with the engine must be available.\n"
           "info string ERROR: The option is set to true, but the network file "
           + name
           + " was not loaded successfully.\n"
             "info string ERROR: The UCI option EvalFile might need to specify the full path, including the "
             "directory name, to the network file.\n"
             "info string ERROR: The default net is built into the engine; tools/train/make-network rebuilds "
             "it, see README.md: nn-ac07bd334b62.nnue\n"
             "info string ERROR: The engine will be terminated now.\n";
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(EngineNetwork, LoadsExportsAndEvaluatesAGeneratedNetwork) {
    const std::string net = NnueTest::write_temp_file("engine.nnue", NnueTest::network_bytes(3));
    const std::string out = NnueTest::temp_dir() + "engine-export.nnue";
    auto r = run_engine("setoption name EvalFile value " + net + "\nexport_net " + out + "\neval\nquit\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Network saved successfully to " + out + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(NnueTest::read_file(out) == NnueTest::network_bytes(3));
    EXPECT_NE(r.out.find("info string NNUE evaluation using " + net + " enabled\n"), std::string::npos);
    EXPECT_NE(r.out.find(" NNUE derived piece values:\n"), std::string::npos);
    EXPECT_NE(r.out.find("NNUE evaluation        "), std::string::npos);
    std::filesystem::remove(out);
}

TEST(EngineNetwork, DefaultNetworkName) {
    const std::string dir = NnueTest::temp_dir() + "cwd/";
    std::filesystem::create_directories(dir);
    NnueTest::write_temp_file(std::string("cwd/") + DefaultName, NnueTest::network_bytes(3));
    // Loaded at start-up under the default name; export without a name writes
    // it back under that name. An empty EvalFile means the same network.
    auto r = run_engine("eval\nexport_net\nsetoption name EvalFile value\neval\nquit\n", {}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(std::string("info string NNUE evaluation using ") + DefaultName + " enabled\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(std::string("Network saved successfully to ") + DefaultName + "\n"), std::string::npos);
    // The built-in image comes before a file of that name in the working
    // directory, and it is written out byte for byte as it was built in.
    const std::string expected = Velloran::Eval::NNUE::has_embedded_network() ? NnueTest::read_file(TARNWICK_NETWORK)
                                                                    : NnueTest::network_bytes(3);
    EXPECT_TRUE(NnueTest::read_file(dir + DefaultName) == expected);
    std::filesystem::remove_all(dir);
}

TEST(EngineNetwork, MissingOrDamagedNetworkEndsTheProgram) {
    const std::string& good = NnueTest::network_bytes(3);
    std::string wrongVersion = good, wrongHash = good;
    wrongVersion[0] ^= 1;
    wrongHash[5] ^= 1;
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {{"short.nnue", good.substr(0, good.size() - 1)},
                 {"long.nnue", good + 'x'},
                 {"version.nnue", wrongVersion},
                 {"hash.nnue", wrongHash}};
    for (const auto& f : files) {
        const std::string path = NnueTest::write_temp_file(f.name, f.bytes);
        for (const char* command : {"eval", "go depth 1"}) {
            // The search reports from its own thread while the loop reads on,
            // so nothing follows the go command here.
            auto r = run_engine("setoption name EvalFile value " + path + "\n" + command + "\n");
            EXPECT_EQ(r.exitCode, 1) << f.name << " " << command;
            EXPECT_TRUE(ends_with(r.out, error_lines(path))) << f.name << " " << command << ":\n" << r.out;
            EXPECT_EQ(r.out.find("bestmove"), std::string::npos);
        }
        std::filesystem::remove(path);
    }

    // No network file anywhere under the default name: without a built-in
    // network the messages name it, with one the engine goes on.
    const std::string empty = NnueTest::temp_dir() + "empty/";
    std::filesystem::create_directories(empty);
    auto r = run_engine("eval\n", {}, empty);
    if (Velloran::Eval::NNUE::has_embedded_network()) {
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("NNUE evaluation        "), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(ends_with(r.out, error_lines(DefaultName))) << r.out;
    }

    // With the network switched off nothing is needed.
    r = run_engine("setoption name Use NNUE value false\neval\nquit\n", {}, empty);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("info string classical evaluation enabled\n"), std::string::npos);
    EXPECT_EQ(r.out.find("NNUE"), std::string::npos);
}
