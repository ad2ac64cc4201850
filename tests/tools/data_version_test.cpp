// A training data file of another format version, otherwise whole, is
// refused by every program that reads training data, each saying which file
// and which version; the same file with this program's version is read.

#include <gtest/gtest.h>

#if defined(TARNWICK_DATAGEN_BIN) && defined(TARNWICK_TRAIN_BIN) && defined(TARNWICK_DATATOOL_BIN) \
    && defined(TARNWICK_NETCHECK_BIN)

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine_process.h"
#include "train/trainingdata.h"

using namespace Velloran::Train;

// One generated file serves every case: its bytes are written back with only the version byte set,
// and each reader runs on the result, so a difference between the two rounds comes from that byte
// alone.
TEST(DataVersion, OtherFormatVersionIsRefusedByEveryReader) {
    const std::string dir = TestSupport::temp_dir();
    const std::string made = dir + "/made.bin", file = dir + "/data.bin";
    // Shared by the run that makes the data and the --check run below, because --check accepts a
    // file only for the settings that made it.
    const std::string play = " --positions 100 --workers 1 --nodes 100 --seed 5 --opening-depth 2";
    ASSERT_EQ(std::system((std::string(TARNWICK_DATAGEN_BIN) + " --out " + made + play + " --info > " + dir
                           + "/made.log 2>&1").c_str()), 0)
        << TestSupport::read_file(dir + "/made.log");
    const std::string bytes = TestSupport::read_file(made);
    ASSERT_GT(bytes.size(), HeaderSize + RecordSize);
    // --check looks for the info beside the file named by --out, so it needs a copy under that
    // name. The loop rewrites only the data.
    std::filesystem::copy_file(made + ".info", file + ".info");

    // runs tells whether the command exits with 0 on the version 1 file.
    struct Reader { const char* what; std::string command; bool runs; };
    const Reader readers[] = {
        {"train --data", std::string(TARNWICK_TRAIN_BIN) + " --data " + file + " --epochs 0 --threads 1 --out " + dir
                             + "/t.nnue", true},
        {"train --validation", std::string(TARNWICK_TRAIN_BIN) + " --data " + made + " --validation " + file
                                   + " --epochs 0 --threads 1 --out " + dir + "/v.nnue", true},
        {"datatool stats", std::string(TARNWICK_DATATOOL_BIN) + " stats " + file, true},
        {"datatool dump", std::string(TARNWICK_DATATOOL_BIN) + " dump " + file + " 3", true},
        {"datagen --check", std::string(TARNWICK_DATAGEN_BIN) + " --out " + file + play + " --check", true},
        // Reads the data before the networks, which are not there.
        {"netcheck", std::string(TARNWICK_NETCHECK_BIN) + " " + dir + "/none.fnet " + dir + "/none.nnue " + file, false},
    };
    // The numbers are spelled out here and in the loop, so a new format version means changing
    // both.
    const std::string refused = file + ": training data of format version 2, this program reads version 1";
    for (int version : {1, 2}) {
        std::string copy = bytes;
        copy[4] = char(version);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a reader starts.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << copy;
        for (const Reader& r : readers) {
            const std::string log = dir + "/out.log";
            const int status = std::system((r.command + " > " + log + " 2>&1").c_str());
            const std::string said = TestSupport::read_file(log);
            if (version == 2) {
                EXPECT_NE(status, 0) << r.what << ": " << said;
                EXPECT_NE(said.find(refused), std::string::npos) << r.what << ": " << said;
            } else {
                // netcheck fails in this round too, so its status alone proves nothing; naming the
                // absent network shows that it got past the data.
                EXPECT_EQ(status == 0, r.runs) << r.what << ": " << said;
                EXPECT_EQ(said.find("format version"), std::string::npos) << r.what << ": " << said;
                if (!r.runs) {
                    EXPECT_NE(said.find("none.fnet"), std::string::npos) << r.what << ": " << said;
                }
            }
        }
    }
    // Logs and outputs lie in this folder as well, so one call clears them.
    std::filesystem::remove_all(dir);
}

#endif
