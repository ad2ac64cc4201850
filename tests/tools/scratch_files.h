#ifndef TESTS_TOOLS_SCRATCH_FILES_H_INCLUDED
#define TESTS_TOOLS_SCRATCH_FILES_H_INCLUDED

// Scratch files of the tools' tests: a path under the test's temporary
// folder that no other test process uses at the same time, and a whole
// file read back as bytes.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace TestSupport {

inline std::string temp_path(const std::string& name) {
    return testing::TempDir() + "/" + name + "_" + std::to_string(::getpid());
}

inline std::string slurp(const std::string& path) {
    std::ifstream is(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(is), {});
}

} // namespace TestSupport

#endif // #ifndef TESTS_TOOLS_SCRATCH_FILES_H_INCLUDED
