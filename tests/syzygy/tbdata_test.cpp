// The tables kept with the tests are the published ones: each file ends with
// the checksum its authors published, as listed in the folder's README. A
// file damaged or replaced in the checkout fails here with its name rather
// than as a puzzling probe result elsewhere.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <regex>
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
  const std::regex line("([A-Z]+v[A-Z]+\\.rtb[wz]): ([0-9a-f]{32})");
  std::smatch m;
  for (std::string s; std::getline(readme, s);)
    if (std::regex_match(s, m, line))
      listed[m[1]] = m[2];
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
