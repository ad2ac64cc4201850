// The tables kept with the tests are the published ones: each file ends with
// the checksum its authors published, as listed in the folder's README. A
// file damaged or replaced in the checkout fails here with its name rather
// than as a puzzling probe result elsewhere.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>

#include "syzygy/tb_support.h"

namespace {

// The last 16 bytes of a file in hexadecimal, "" if it is shorter.
std::string trailing_checksum(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = f.tellg();
    if (!f || size < 16)
        return "";
    f.seekg(size - 16);
    unsigned char bytes[16];
    f.read(reinterpret_cast<char*>(bytes), 16);
    std::ostringstream hex;
    for (unsigned char b : bytes)
        hex << std::hex << std::setw(2) << std::setfill('0') << int(b);
    return f ? hex.str() : "";
}

} // namespace

TEST(TablebaseTestData, FilesCarryTheirPublishedChecksums) {
    REQUIRE_TABLES();
    std::map<std::string, std::string> listed;
    std::ifstream readme(dir + "/README.md");
    ASSERT_TRUE(readme) << "no README.md in " << dir;
    // List lines read "KQvK.rtbw: <32 hex digits>".
    for (std::string s; std::getline(readme, s);) {
        const std::size_t colon = s.find(": ");
        if (colon == std::string::npos || s.size() != colon + 2 + 32)
            continue;
        const std::string name = s.substr(0, colon), sum = s.substr(colon + 2);
        const bool table =
            name.size() > 5
            && (name.compare(name.size() - 5, 5, ".rtbw") == 0 || name.compare(name.size() - 5, 5, ".rtbz") == 0);
        if (table && sum.find_first_not_of("0123456789abcdef") == std::string::npos)
            listed[name] = sum;
    }
    EXPECT_EQ(listed.size(), 70u);

    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "README.md")
            continue;
        ++files;
        ASSERT_TRUE(listed.count(name)) << name << " is not in the list";
        EXPECT_EQ(trailing_checksum(e.path().string()), listed[name]) << name;
    }
    EXPECT_EQ(files, int(listed.size()));
}
