// The tables kept with the tests are the published ones: each file ends with
// the checksum its authors published, as listed in the folder's README, and
// each whole file has the digest listed in SHA256SUMS. A file damaged or
// replaced in the checkout fails here with its name rather than as a
// puzzling probe result elsewhere.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>

#include "sha256.h"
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

// The whole contents of a file.
std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << f.rdbuf();
    return bytes.str();
}

// Every table file of the folder (all but the two lists) is listed, under
// the sum that sumOf gives it, and every listed file is there.
void expect_listed_sums(const std::string& dir, std::map<std::string, std::string>& listed, const char* list,
                        std::string (*sumOf)(const std::string& path)) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "README.md" || name == "SHA256SUMS")
            continue;
        ++files;
        ASSERT_TRUE(listed.count(name)) << name << " is not in " << list;
        EXPECT_EQ(sumOf(e.path().string()), listed[name]) << name;
    }
    EXPECT_EQ(files, int(listed.size()));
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
    expect_listed_sums(dir, listed, "the README's list", trailing_checksum);
}

// The embedded checksum is only the last 16 bytes: bytes changed anywhere
// before them go unseen there. The digest of each whole file catches them.
TEST(TablebaseTestData, WholeFilesMatchTheirDigests) {
    // The digest itself, on the two examples of its definition.
    EXPECT_EQ(TestSupport::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(TestSupport::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    REQUIRE_TABLES();
    std::map<std::string, std::string> listed;
    std::ifstream sums(dir + "/SHA256SUMS");
    ASSERT_TRUE(sums) << "no SHA256SUMS in " << dir;
    // Lines as sha256sum writes them: 64 hex digits, two blanks, the name.
    for (std::string s; std::getline(sums, s);) {
        ASSERT_TRUE(s.size() > 66 && s.compare(64, 2, "  ") == 0) << s;
        listed[s.substr(66)] = s.substr(0, 64);
    }
    EXPECT_EQ(listed.size(), 70u);
    expect_listed_sums(dir, listed, "SHA256SUMS",
                       [](const std::string& path) { return TestSupport::sha256_hex(file_bytes(path)); });
}
