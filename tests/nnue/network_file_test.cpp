// The network file: layout, loading, the rejection of damaged files, the
// search order of the loader, verify() and export.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "nnue/evaluate_nnue.h"
#include "nnue/network_image.h"
#include "nnue/nnue_network.h"
#include "nnue/nnue_test_util.h"

using namespace Velloran;
using namespace Velloran::Eval::NNUE;

namespace {

std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(bytes[offset + i]);
    return v;
}

void put_u32(std::string& bytes, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(v >> (8 * i));
}

bool load_bytes(const std::string& bytes) {
    std::istringstream in(bytes, std::ios::binary);
    return load_eval("bytes.nnue", in);
}

std::string exported() {
    std::ostringstream out(std::ios::binary);
    EXPECT_TRUE(write_parameters(out));
    return out.str();
}

// Runs f with standard output captured and returns what it printed.
template <typename F>
std::string output_of(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

constexpr std::size_t Description = 14; // "random network"
constexpr std::size_t D = 12 + Description;

} // namespace

TEST(NnueFile, WriterProducesTheDocumentedLayout) {
    const std::string& bytes = NnueTest::network_bytes(1);
    const NetworkImage image = random_network(1);
    ASSERT_EQ(bytes.size(), 47001168 + Description);
    EXPECT_EQ(u32_at(bytes, 0), 0x7AF32F20u);
    EXPECT_EQ(u32_at(bytes, 4), 0x1C102EECu);
    EXPECT_EQ(u32_at(bytes, 8), Description);
    EXPECT_EQ(bytes.substr(12, Description), "random network");
    EXPECT_EQ(u32_at(bytes, D), 0x7F2344B8u);
    // First bias, then the weights of feature 0 lane 1, then psqt weight of
    // feature 1 bucket 2: all little-endian at their offsets.
    EXPECT_EQ(std::int16_t(u32_at(bytes, D + 4) & 0xFFFF), image.biases[0]);
    EXPECT_EQ(std::int16_t(u32_at(bytes, D + 2052 + 2) & 0xFFFF), image.weights[1]);
    EXPECT_EQ(std::int32_t(u32_at(bytes, D + 46139396 + 4 * (8 + 2))), image.psqtWeights[10]);
    for (int s = 0; s < 8; ++s) {
        const std::size_t S = D + 46860292 + std::size_t(s) * 17608;
        EXPECT_EQ(u32_at(bytes, S), 0x63336A54u) << "stack " << s;
        EXPECT_EQ(std::int32_t(u32_at(bytes, S + 4)), image.stacks[s].biases1[0]);
        EXPECT_EQ(std::int8_t(bytes[S + 36 + 2048 + 3]), image.stacks[s].weights1[2048 + 3]); // row 1, column 3
        EXPECT_EQ(std::int32_t(u32_at(bytes, S + 16420)), image.stacks[s].biases2[0]);
        EXPECT_EQ(std::int8_t(bytes[S + 16548 + 32 + 9]), image.stacks[s].weights2[32 + 9]);
        EXPECT_EQ(std::int32_t(u32_at(bytes, S + 17572)), image.stacks[s].bias3);
        EXPECT_EQ(std::int8_t(bytes[S + 17576 + 31]), image.stacks[s].weights3[31]);
    }
}

TEST(NnueFile, LoadsAndExportsByteIdentically) {
    const std::string& bytes = NnueTest::network_bytes(1);
    ASSERT_TRUE(load_bytes(bytes));
    EXPECT_TRUE(network_loaded());
    EXPECT_EQ(netDescription, "random network");
    EXPECT_EQ(fileName, "bytes.nnue");
    // The first layer is kept in blocked order in memory; export restores the
    // file order.
    const NetworkImage image = random_network(1);
    EXPECT_EQ(network[3]->previousLayer.previousLayer.previousLayer.previousLayer.weights[(5 / 8) * 64 + 2 * 8 + 5],
              image.stacks[3].weights1[2 * 2048 + 5]);
    EXPECT_TRUE(exported() == bytes);

    // A second, different network replaces the first completely.
    ASSERT_TRUE(load_bytes(NnueTest::network_bytes(2)));
    EXPECT_TRUE(exported() == NnueTest::network_bytes(2));
}

TEST(NnueFile, DamagedFilesFailToLoad) {
    const std::string& good = NnueTest::network_bytes(1);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"one byte short", good.substr(0, good.size() - 1)});
    cases.push_back({"one byte long", good + '\0'});
    cases.push_back({"empty", ""});
    cases.push_back({"header only", good.substr(0, D)});
    std::string b = good;
    put_u32(b, 0, 0x7AF32F21u);
    cases.push_back({"wrong version", b});
    b = good;
    put_u32(b, 4, 0x1C102EEDu);
    cases.push_back({"wrong network hash", b});
    b = good;
    put_u32(b, D, 0x7F2344B9u);
    cases.push_back({"wrong transformer hash", b});
    b = good;
    put_u32(b, D + 46860292 + 7 * 17608, 0x63336A55u);
    cases.push_back({"wrong hash of the last stack", b});
    b = good;
    put_u32(b, 8, 0xFFFFFFFFu);
    cases.push_back({"description longer than the file", b});
    b = good;
    put_u32(b, 8, Description - 1);
    cases.push_back({"description one byte shorter", b});

    for (const Case& c : cases) {
        EXPECT_FALSE(load_bytes(c.bytes)) << c.what;
        EXPECT_FALSE(network_loaded()) << c.what;
    }
    // A longer description with the rest intact loads.
    b = good.substr(0, 8);
    b += std::string(4, '\0');
    put_u32(b, 8, 3 + Description);
    b += "abc" + good.substr(12);
    EXPECT_TRUE(load_bytes(b));
    EXPECT_EQ(netDescription, "abcrandom network");
}

// The header alone, as the loader reads it: the hash is handed back for the
// caller to judge, a wrong version or a short description fails.
TEST(NnueFile, HeaderReaderReturnsHashAndDescription) {
    const std::string header = NnueTest::network_bytes(1).substr(0, D);
    std::string otherHash = header, otherVersion = header;
    put_u32(otherHash, 4, 0x1C102EEDu);
    put_u32(otherVersion, 0, 0x7AF32F21u);
    struct Case {
        const char* what;
        std::string bytes;
        bool read;
        std::uint32_t hash;
    };
    const Case cases[] = {
        {"the network's header", header, true, 0x1C102EECu},
        {"another architecture's hash", otherHash, true, 0x1C102EEDu},
        {"another version", otherVersion, false, 0},
        {"cut inside the description", header.substr(0, D - 1), false, 0},
        {"empty", "", false, 0},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes, std::ios::binary);
        std::uint32_t hash = 0;
        std::string description;
        ASSERT_EQ(read_header(in, &hash, &description), c.read) << c.what;
        if (c.read) {
            EXPECT_EQ(hash, c.hash) << c.what;
            EXPECT_EQ(description, "random network") << c.what;
        }
    }
}

TEST(NnueFile, LoaderSearchOrderAndReloading) {
    const NnueTest::KeepEvalGlobals keep;
    const std::string dir = NnueTest::temp_dir();
    const std::string path = NnueTest::write_temp_file("order.nnue", NnueTest::network_bytes(1));
    Eval::currentEvalFileName = "None";

    // Disabled: nothing is loaded.
    Detail::init(false, path, dir);
    EXPECT_FALSE(Eval::useNNUE);
    EXPECT_EQ(Eval::currentEvalFileName, "None");

    // A name as given (here an absolute path).
    Detail::init(true, path, "/nonexistent/");
    EXPECT_TRUE(Eval::useNNUE);
    EXPECT_EQ(Eval::currentEvalFileName, path);
    EXPECT_TRUE(network_loaded());

    // The same name again is not read again, even though the file changed.
    NnueTest::write_temp_file("order.nnue", "garbage");
    Detail::init(true, path, "/nonexistent/");
    EXPECT_EQ(Eval::currentEvalFileName, path);
    EXPECT_TRUE(network_loaded());

    // Turning the network off keeps the loaded name.
    Detail::init(false, "other.nnue", dir);
    EXPECT_EQ(Eval::currentEvalFileName, path);

    // A bare name not in the working directory is found in the binary's
    // directory.
    NnueTest::write_temp_file("beside.nnue", NnueTest::network_bytes(2));
    Detail::init(true, "beside.nnue", dir);
    EXPECT_EQ(Eval::currentEvalFileName, "beside.nnue");
    EXPECT_EQ(fileName, "beside.nnue");
    EXPECT_TRUE(exported() == NnueTest::network_bytes(2));

    // An empty EvalFile means the default network name.
    NnueTest::write_temp_file(DefaultEvalFile, NnueTest::network_bytes(1));
    Detail::init(true, "", dir);
    EXPECT_EQ(Eval::currentEvalFileName, DefaultEvalFile);

    // A name that cannot be loaded leaves the network in use as it was, its
    // parameters untouched, and the next request of that name reads it again.
    const std::string before = exported();
    NnueTest::write_temp_file("broken.nnue", NnueTest::network_bytes(2).substr(0, 5000));
    for (const char* name : {"missing.nnue", "broken.nnue"}) {
        Detail::init(true, name, dir);
        EXPECT_TRUE(Eval::useNNUE) << name;
        EXPECT_EQ(Eval::currentEvalFileName, DefaultEvalFile) << name;
        EXPECT_EQ(fileName, DefaultEvalFile) << name;
        EXPECT_TRUE(network_loaded()) << name;
        EXPECT_TRUE(exported() == before) << name;
    }
    NnueTest::write_temp_file("broken.nnue", NnueTest::network_bytes(2));
    Detail::init(true, "broken.nnue", dir);
    EXPECT_EQ(Eval::currentEvalFileName, "broken.nnue");
    EXPECT_TRUE(exported() == NnueTest::network_bytes(2));

    // With no network in use at all, a failed load leaves the network off.
    Eval::currentEvalFileName = "None";
    Detail::init(true, "missing.nnue", dir);
    EXPECT_FALSE(Eval::useNNUE);
    EXPECT_EQ(Eval::currentEvalFileName, "None");
}

TEST(NnueFile, UnusableFileIsReportedOnceNamingTheReason) {
    const NnueTest::KeepEvalGlobals keep;
    const std::string dir = NnueTest::temp_dir();
    NnueTest::load_random_network(1, "in-use.nnue");
    const std::string path = NnueTest::write_temp_file("cut.nnue", NnueTest::network_bytes(1).substr(0, 100));
    const std::string line = "info string EvalFile " + path
                             + ": damaged (it ends early, in the input layer); the network in use stays: in-use.nnue\n";
    EXPECT_EQ(output_of([&] { Detail::init(true, path, dir); }), "");  // start-up: silent
    EXPECT_EQ(output_of([&] { Detail::init(true, path, dir, LoadReport::Always); }), line);
    EXPECT_EQ(output_of([&] { Detail::init(true, path, dir, LoadReport::Always); }), line);
    // The "Use NNUE" option (which bench switches) does not repeat the last report.
    EXPECT_EQ(output_of([&] { Detail::init(true, path, dir, LoadReport::IfNew); }), "");
    EXPECT_EQ(output_of([&] { Detail::init(true, "gone.nnue", dir, LoadReport::IfNew); }),
              "info string EvalFile gone.nnue: not found (neither as given nor beside the program); "
              "the network in use stays: in-use.nnue\n");
    // Switched off, the name is not checked.
    EXPECT_EQ(output_of([&] { Detail::init(false, "gone2.nnue", dir, LoadReport::Always); }), "");
    EXPECT_FALSE(Eval::useNNUE);
}

TEST(NnueFile, VerifyReportsTheEvaluationInUse) {
    const NnueTest::KeepEvalGlobals keep;
    NnueTest::load_random_network(1, "verified.nnue");
    Eval::useNNUE = true;
    // The network in use, whatever the option names (a name that failed to
    // load leaves the earlier network playing).
    EXPECT_EQ(output_of([] { Detail::verify(true, "other.nnue"); }),
              "info string NNUE evaluation using verified.nnue enabled\n");
    Eval::useNNUE = false;
    EXPECT_EQ(output_of([] { Detail::verify(false, "anything.nnue"); }),
              "info string classical evaluation enabled\n");
    // Wanted but none loaded: the search goes on with the classical one.
    Eval::currentEvalFileName = "None";
    EXPECT_EQ(output_of([] { Detail::verify(true, ""); }),
              "info string classical evaluation enabled: no network is loaded (EvalFile nn-ac07bd334b62.nnue)\n");
}

TEST(NnueFile, ExportMessagesAndFiles) {
    const std::string dir = NnueTest::temp_dir();

    // Loaded under a name other than the default: a file name is required.
    NnueTest::load_random_network(1, "named.nnue");
    EXPECT_EQ(output_of([] { save_eval(std::nullopt); }),
              "Failed to export a net. A non-embedded net can only be saved if the filename is specified\n");

    const std::string target = dir + "exported.nnue";
    EXPECT_EQ(output_of([&] { save_eval(target); }), "Network saved successfully to " + target + "\n");
    EXPECT_TRUE(NnueTest::read_file(target) == NnueTest::network_bytes(1));

    // Loaded under the default name: without a file name it is written under
    // that name into the working directory.
    NnueTest::load_random_network(2, DefaultEvalFile);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_EQ(output_of([] { save_eval(std::nullopt); }),
              std::string("Network saved successfully to ") + DefaultEvalFile + "\n");
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(NnueTest::read_file(dir + DefaultEvalFile) == NnueTest::network_bytes(2));

    // An unwritable target and a network that failed to load both fail, and
    // a failed export leaves a file already at the target as it was, with no
    // partial file beside it.
    EXPECT_EQ(output_of([] { save_eval(std::string("/nonexistent/dir/x.nnue")); }), "Failed to export a net\n");
    EXPECT_FALSE(load_bytes("broken"));
    const std::string existing = dir + "after-failure.nnue";
    std::ofstream(existing, std::ios::binary) << "an older network";
    EXPECT_EQ(output_of([&] { save_eval(existing); }), "Failed to export a net\n");
    EXPECT_EQ(NnueTest::read_file(existing), "an older network");
    EXPECT_FALSE(std::filesystem::exists(existing + ".tmp"));

    // A successful export replaces an older file whole.
    NnueTest::load_random_network(3, "third.nnue");
    EXPECT_EQ(output_of([&] { save_eval(existing); }), "Network saved successfully to " + existing + "\n");
    EXPECT_TRUE(NnueTest::read_file(existing) == NnueTest::network_bytes(3));
    EXPECT_FALSE(std::filesystem::exists(existing + ".tmp"));
}
