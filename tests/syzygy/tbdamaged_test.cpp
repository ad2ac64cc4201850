// Damaged or foreign files in a tablebase folder: a size that cannot be a
// table, a wrong magic number or headers that point outside the file make
// the table unusable with one message, and nothing else breaks.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "syzygy/tb_support.h"
#include "temp_folder.h"

using namespace Velloran;
namespace TB = Velloran::Tablebases;
namespace fs = std::filesystem;

namespace {

class DamagedTables : public ::testing::Test {
protected:
    void SetUp() override {
        TBTest::init_board_tables();
        src_ = TBTest::test_tables();
        dir_ = TestSupport::make_temp_folder("tarnwick-tb-");
    }
    void TearDown() override {
        TB::init("");
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    std::string read(const std::string& name) {
        std::ifstream f(src_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }
    void scan() {
        testing::internal::CaptureStdout();
        TB::init(dir_);
        testing::internal::GetCapturedStdout();
    }

    static TB::ProbeState probe_wdl(const std::string& fen) {
        StateInfo st;
        Position pos;
        pos.set(fen, false, &st, nullptr);
        TB::ProbeState s;
        TB::probe_win_draw_loss(pos, &s);
        return s;
    }

    std::string src_, dir_;
};

const char* const KQvK = "8/8/8/8/8/2k5/8/KQ6 b - - 0 1";

} // namespace

TEST_F(DamagedTables, WrongMagicIsReportedOnceAndTheTableFails) {
    std::string bytes = read("KQvK.rtbw");
    bytes[0] ^= 0xFF;
    write("KQvK.rtbw", bytes);
    scan();
    EXPECT_EQ(TB::MaxCardinality, 3);

    testing::internal::CaptureStdout();
    EXPECT_EQ(probe_wdl(KQvK), TB::Failed);
    EXPECT_EQ(probe_wdl(KQvK), TB::Failed); // not retried
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string Syzygy file " + dir_
                  + "/KQvK.rtbw is damaged (it does not begin with the signature of a .rtbw file); it is not used\n");

    // A DTZ file where a WDL file belongs has the wrong magic as well.
    write("KRvK.rtbw", read("KRvK.rtbz"));
    scan();
    testing::internal::CaptureStdout();
    EXPECT_EQ(probe_wdl("8/8/8/8/8/2k5/8/KR6 b - - 0 1"), TB::Failed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("KRvK.rtbw is damaged (it does not begin with the signature"),
              std::string::npos);
}

TEST_F(DamagedTables, SizeThatCannotBeATableIsReportedAndTheTableFails) {
    const std::string bytes = read("KQvK.rtbw");
    ASSERT_EQ(bytes.size() % 64, 16u);

    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"one byte short", bytes.substr(0, bytes.size() - 1)},
        {"one byte long", bytes + '\0'},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        write("KQvK.rtbw", c.content);
        scan();
        testing::internal::CaptureStdout();
        EXPECT_EQ(probe_wdl(KQvK), TB::Failed) << c.what;
        EXPECT_EQ(probe_wdl(KQvK), TB::Failed) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "info string Syzygy file " + dir_ + "/KQvK.rtbw is damaged (its size "
                      + std::to_string(c.content.size())
                      + " is not 16 more than a multiple of 64); it is not used\n")
            << c.what;
    }
}

TEST_F(DamagedTables, TruncatedToAPlausibleSizeFailsWithoutReadingOutside) {
    const std::string bytes = read("KRvKP.rtbw");
    // 64 * n + 16 bytes passes the size test; the headers then describe data
    // beyond the end of the file.
    for (std::size_t units : {std::size_t(1), bytes.size() / 128, bytes.size() / 64 - 1}) {
        write("KRvKP.rtbw", bytes.substr(0, 64 * units + 16));
        scan();
        testing::internal::CaptureStdout();
        EXPECT_EQ(probe_wdl("8/8/8/8/8/3k4/p7/K6R b - - 0 1"), TB::Failed) << units;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("info string Syzygy file " + dir_ + "/KRvKP.rtbw is damaged (", 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }

    // Tables beside the damaged one still answer.
    write("KQvK.rtbw", read("KQvK.rtbw"));
    scan();
    EXPECT_NE(probe_wdl(KQvK), TB::Failed);
}

TEST_F(DamagedTables, MissingDtzFileFailsOnlyTheDtzProbe) {
    write("KQvK.rtbw", read("KQvK.rtbw"));
    scan();
    StateInfo st;
    Position pos;
    pos.set(KQvK, false, &st, nullptr);
    TB::ProbeState s;
    EXPECT_EQ(TB::probe_win_draw_loss(pos, &s), TB::Loss);
    EXPECT_EQ(s, TB::Success);
    TB::probe_dtz(pos, &s);
    EXPECT_EQ(s, TB::Failed);
}
