// The processor check: the line it writes, the feature bits it reads, and
// that a build for more than the processor offers stops with that line
// instead of an illegal instruction.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#if defined(__linux__)
#include <sys/wait.h>
#endif

#include "platform/cpu_features.h"

using namespace Velloran::Cpu;

namespace {

std::string line_for(FeatureSet have, FeatureSet need, const char* arch, std::size_t size = 512) {
    char buf[512] = "untouched";
    return missing_features_line(have, need, arch, buf, size) ? std::string(buf) : "";
}

} // namespace

TEST(CpuCheck, LineNamesWhatIsMissingAndTheBuildToTake) {
    const FeatureSet v2 = level_features(2), v3 = level_features(3), v4 = level_features(4);
    struct Case {
        FeatureSet have, need;
        const char* arch;
        const char* line; // "" when nothing is missing
    } cases[] = {
        {v3, v4, "x86-64-v4",
         "This processor lacks AVX512F AVX512BW AVX512CD AVX512DQ AVX512VL, which this build of Tarnwick "
         "(x86-64-v4) needs: take the x86-64-v3 build instead"},
        // A processor with AVX2 but without BMI2 and the rest is only v2.
        {v2 | bit(AVX) | bit(AVX2), v3, "x86-64-v3",
         "This processor lacks BMI1 BMI2 FMA LZCNT MOVBE F16C, which this build of Tarnwick (x86-64-v3) needs: "
         "take the x86-64-v2 build instead"},
        {bit(SSE3), v2, "x86-64-v2",
         "This processor lacks SSSE3 SSE4.1 SSE4.2 POPCNT, which this build of Tarnwick (x86-64-v2) needs: "
         "take the x86-64 build instead"},
        {v4, v4 | bit(AVX512VNNI), "native",
         "This processor lacks AVX512VNNI, which this build of Tarnwick (native) needs: take the x86-64-v4 "
         "build instead"},
        {v4 | bit(AVX512VNNI), v4, "x86-64-v4", ""},
        {0, 0, "x86-64", ""},
        {v2, v2, "x86-64-v2", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line_for(c.have, c.need, c.arch), c.line) << c.arch;

    // A short buffer gets a cut but terminated line.
    EXPECT_EQ(line_for(v3, v4, "x86-64-v4", 12), "This proces");
}

TEST(CpuCheck, LevelsNest) {
    EXPECT_EQ(level_features(1), 0u);
    for (int l = 2; l <= 4; ++l)
        EXPECT_EQ(level_features(l) & level_features(l - 1), level_features(l - 1)) << l;
    EXPECT_STREQ(best_level(level_features(4)), "x86-64-v4");
    EXPECT_STREQ(best_level(level_features(4) & ~bit(AVX512VL)), "x86-64-v3");
    EXPECT_STREQ(best_level(level_features(3) & ~bit(MOVBE)), "x86-64-v2");
    EXPECT_STREQ(best_level(level_features(2) & ~bit(POPCNT)), "x86-64");
}

TEST(CpuCheck, ThisProcessorRunsThisBuild) {
    EXPECT_EQ(BuildFeatures & ~processor_features(), 0u);
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
namespace {

std::string read_all(const std::string& path) {
    std::ifstream f(path);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace

// The bits read from the processor agree with the kernel's flags, which also
// leaves out what the system does not enable.
TEST(CpuCheck, FeaturesAgreeWithTheKernel) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string text, flagsLine;
    while (std::getline(cpuinfo, text))
        if (text.rfind("flags", 0) == 0) {
            flagsLine = text.substr(text.find(':') + 1);
            break;
        }
    if (flagsLine.empty())
        GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    std::istringstream ss(flagsLine);
    std::set<std::string> flags;
    for (std::string f; ss >> f;)
        flags.insert(f);

    const char* kernelNames[FeatureCount] = {
        "pni", "ssse3", "sse4_1", "sse4_2", "popcnt",
        "avx", "avx2", "bmi1", "bmi2", "fma", "abm", "movbe", "f16c",
        "avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl",
        "avx512_vnni", "avx512vbmi", "avx512_vbmi2", "avx512ifma", "avx512_bitalg", "avx512_vpopcntdq", "avx512_bf16",
        "avx_vnni",
    };
    const FeatureSet have = processor_features();
    for (unsigned f = 0; f < FeatureCount; ++f)
        EXPECT_EQ(bool(have & bit(Feature(f))), flags.count(kernelNames[f]) == 1)
            << feature_name(Feature(f)) << " / " << kernelNames[f];
}

// qemu's "qemu64" processor has SSE3 and nothing later, so every build but
// the x86-64 one must stop before its banner.
TEST(CpuCheck, BuildForMoreStopsWithTheLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory cannot be reserved under qemu-user";
#endif
    if (std::system("command -v qemu-x86_64 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qemu-x86_64 (Debian package qemu-user) is not installed";
    const std::string out = testing::TempDir() + "cpu_check_out.txt", err = testing::TempDir() + "cpu_check_err.txt";
    const std::string cmd = std::string("qemu-x86_64 -cpu qemu64 '") + TARNWICK_BIN + "' compiler >'" + out + "' 2>'"
                            + err + "'";
    const int status = std::system(cmd.c_str());
    const std::string outText = read_all(out);
    // qemu warns on standard error about features of the model it does not
    // emulate; the engine must write nothing there.
    std::string errLine, engineErr;
    for (std::istringstream es(read_all(err)); std::getline(es, errLine);)
        if (errLine.rfind("qemu-x86_64:", 0) != 0)
            engineErr += errLine + "\n";
    const std::string line = outText.substr(0, outText.find('\n'));
    const FeatureSet beyond = BuildFeatures & ~bit(SSE3);
    if (beyond == 0) {
        EXPECT_EQ(status, 0);
        EXPECT_NE(outText.find("Built for: "), std::string::npos);
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        // One line and nothing else: no banner, nothing on standard error.
        EXPECT_EQ(outText, line + "\n");
        EXPECT_EQ(engineErr, "");
        EXPECT_EQ(line.rfind("This processor lacks ", 0), 0u) << outText;
        for (unsigned f = 0; f < FeatureCount; ++f) {
            if (beyond & bit(Feature(f))) {
                EXPECT_NE(line.find(std::string(" ") + feature_name(Feature(f))), std::string::npos)
                    << feature_name(Feature(f));
            }
        }
        EXPECT_NE(line.find(std::string("(") + BuildArch + ")"), std::string::npos) << line;
        EXPECT_NE(line.find("take the x86-64 build instead"), std::string::npos) << line;
    }
    std::remove(out.c_str());
    std::remove(err.c_str());
}
#endif
