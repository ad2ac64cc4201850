// The network as the engine binary uses it: EvalFile loading, export_net,
// and a file that cannot be loaded: one info string saying why, and the
// network in use plays on.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_process.h"
#include "nnue/embedded_network.h"
#include "nnue/nnue_test_util.h"
#include "search/engine_pipe.h"

using TestSupport::after_banner;
using TestSupport::run_engine;

namespace {

const char* const DefaultName = Velloran::Eval::NNUE::DefaultEvalFile;

std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(bytes[offset + i]);
    return v;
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

TEST(EngineNetwork, UnusableNetworkFileCostsTheSettingNotTheGame) {
    // Damaged copies of the shipped network, files of other kinds, and names
    // that are no file; each through one engine process.
    if (!Velloran::Eval::NNUE::has_embedded_network())
        GTEST_SKIP() << "built without a network: no network is in use to stay (see the next test)";
    const std::string good = NnueTest::read_file(TARNWICK_NETWORK);
    const std::size_t inputLayer = 12 + u32_at(good, 8);  // after version, hash, description
    std::string flippedPartHash = good, flippedVersion = good, flippedArchitecture = good;
    flippedPartHash[inputLayer + 1] ^= 0x10;
    flippedVersion[0] ^= 1;
    flippedArchitecture[5] ^= 1;
    const std::string dir = NnueTest::temp_dir() + "unusable/";
    std::filesystem::create_directories(dir + "folder.nnue");
    const std::string table = std::string(TARNWICK_TEST_TABLES) + "/KPvK.rtbw";
    const struct {
        std::string name;  // as given to EvalFile
        const std::string* bytes;
        std::string reason;
    } cases[] = {
        {"nosuch.nnue", nullptr, "not found (neither as given nor beside the program)"},
        {dir + "folder.nnue", nullptr, "not found (it is a folder)"},
        {dir + "half.nnue", nullptr, "damaged (it ends early, in the input layer)"},
        {dir + "short.nnue", nullptr, "damaged (it ends early, in layer stack 8 of 8)"},
        {dir + "long.nnue", nullptr, "damaged (more bytes follow the end of the network)"},
        {dir + "part-hash.nnue", &flippedPartHash, "damaged (the hash of the input layer is wrong)"},
        {dir + "version.nnue", &flippedVersion,
         "not a network of this format (it does not begin with this format's version number)"},
        {dir + "architecture.nnue", &flippedArchitecture,
         "not a network of this format (its architecture hash is not this engine's)"},
        {table, nullptr, "not a network of this format (it does not begin with this format's version number)"},
        {dir + "empty.nnue", nullptr, "not a network of this format (the file is empty)"},
    };
    NnueTest::write_temp_file("unusable/half.nnue", good.substr(0, good.size() / 2));
    NnueTest::write_temp_file("unusable/short.nnue", good.substr(0, good.size() - 1));
    NnueTest::write_temp_file("unusable/long.nnue", good + 'x');
    NnueTest::write_temp_file("unusable/empty.nnue", "");
    for (const auto& c : cases)
        if (c.bytes)
            NnueTest::write_temp_file(c.name.substr(NnueTest::temp_dir().size()), *c.bytes);

    TestSupport::EnginePipe engine;  // started in the test's folder
    ASSERT_TRUE(engine.started());
    std::string inUse = DefaultName;
    auto check = [&](const std::string& name, const std::string& reason) {
        SCOPED_TRACE(name);
        engine.forget();
        engine.send("setoption name EvalFile value " + name);
        engine.send("isready");
        ASSERT_TRUE(engine.wait_for("readyok", 20000));
        const auto reports = engine.lines_starting("info string");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], "info string EvalFile " + name + ": " + reason + "; the network in use stays: " + inUse);
        engine.send("position startpos");
        engine.send("go depth 5");
        std::string bestmove;
        ASSERT_TRUE(engine.wait_for("bestmove", 20000, &bestmove));
        EXPECT_EQ(bestmove.find("(none)"), std::string::npos) << bestmove;
        EXPECT_EQ(engine.lines_starting("info string NNUE evaluation using " + inUse + " enabled").size(), 1u);
        EXPECT_EQ(engine.lines_starting("info depth 5 ").size(), 1u);
    };
    for (const auto& c : cases)
        check(c.name, c.reason);

    // A good file then becomes the network in use, and a bad one after it
    // leaves that one playing.
    const std::string other = NnueTest::write_temp_file("unusable/other.nnue", NnueTest::network_bytes(4));
    engine.forget();
    engine.send("setoption name EvalFile value " + other);
    engine.send("isready");
    ASSERT_TRUE(engine.wait_for("readyok", 20000));
    EXPECT_TRUE(engine.lines_starting("info string").empty());
    inUse = other;
    check(dir + "half.nnue", "damaged (it ends early, in the input layer)");

    // eval and export_net go on with the network in use.
    const std::string out = dir + "exported.nnue";
    engine.forget();
    engine.send("eval");
    engine.send("export_net " + out);
    engine.send("isready");
    ASSERT_TRUE(engine.wait_for("readyok", 20000));
    EXPECT_EQ(engine.lines_starting("NNUE evaluation        ").size(), 1u);
    EXPECT_EQ(engine.lines_starting("Network saved successfully to " + out).size(), 1u);
    EXPECT_TRUE(NnueTest::read_file(out) == NnueTest::network_bytes(4));

    // Switched off, a name is not checked; switching the network on checks it.
    engine.forget();
    engine.send("setoption name Use NNUE value false");
    engine.send("setoption name EvalFile value nosuch.nnue");
    engine.send("isready");
    ASSERT_TRUE(engine.wait_for("readyok", 20000));
    EXPECT_TRUE(engine.lines_starting("info string").empty());
    engine.send("setoption name Use NNUE value true");
    engine.send("isready");
    ASSERT_TRUE(engine.wait_for("readyok", 20000));
    EXPECT_EQ(engine.lines_starting("info string EvalFile nosuch.nnue: not found").size(), 1u);

    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(20000), 0);
    std::filesystem::remove_all(dir);
}

TEST(EngineNetwork, WithoutAnyNetworkTheClassicalEvaluationPlays) {
    // No network file anywhere under the default name: with a built-in
    // network the engine uses it; without one it says so and plays with the
    // classical evaluation.
    const std::string empty = NnueTest::temp_dir() + "empty/";
    std::filesystem::create_directories(empty);
    auto r = run_engine("eval\nquit\n", {}, empty);
    EXPECT_EQ(r.exitCode, 0);
    if (Velloran::Eval::NNUE::has_embedded_network())
        EXPECT_NE(r.out.find("NNUE evaluation        "), std::string::npos) << r.out;
    else
        EXPECT_NE(r.out.find("info string classical evaluation enabled: no network is loaded (EvalFile "
                             + std::string(DefaultName) + ")\n"),
                  std::string::npos)
            << r.out;

    // With the network switched off nothing is needed.
    r = run_engine("setoption name Use NNUE value false\neval\nquit\n", {}, empty);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("info string classical evaluation enabled\n"), std::string::npos);
    EXPECT_EQ(r.out.find("NNUE"), std::string::npos);
}
