// The platform interface: path lists, aligned and large-page memory, file
// mappings and threads with a chosen stack size.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

using namespace Velloran;
using Strings = std::vector<std::string>;

TEST(PathList, SplitsAtTheSeparatorOfEachSystem) {
    struct Case {
        const char* list;
        char separator;
        Strings entries;
    } cases[] = {
        {"", ':', {}},
        {"/tb", ':', {"/tb"}},
        {"/tb/wdl:/tb/dtz", ':', {"/tb/wdl", "/tb/dtz"}},
        {"/tb:", ':', {"/tb"}},           // a separator at the end adds nothing
        {":/tb", ':', {"", "/tb"}},       // an empty entry is kept (the root)
        {"/a::/b", ':', {"/a", "", "/b"}},
        {":", ':', {""}},
        // Windows: drive letters keep their colon.
        {"C:\\syzygy;D:\\tables\\6-men", ';', {"C:\\syzygy", "D:\\tables\\6-men"}},
        {"C:\\syzygy;", ';', {"C:\\syzygy"}},
        {"C:\\syzygy", ':', {"C", "\\syzygy"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::split_path_list(c.list, c.separator), c.entries) << c.list;

#ifdef _WIN32
    EXPECT_EQ(Platform::PathListSeparator, ';');
#else
    EXPECT_EQ(Platform::PathListSeparator, ':');
#endif
    EXPECT_EQ(Platform::split_path_list(std::string("x") + Platform::PathListSeparator + "y"), (Strings{"x", "y"}));
}

TEST(PlatformMemory, AlignedBlocksAreAlignedAndWhollyUsable) {
    for (std::size_t alignment : {std::size_t(64), std::size_t(4096)})
        for (std::size_t bytes : {std::size_t(1), std::size_t(63), std::size_t(4097), std::size_t(3) << 20}) {
            auto* p = static_cast<unsigned char*>(Platform::aligned_alloc(alignment, bytes));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u) << alignment << " " << bytes;
            std::memset(p, 0xA5, bytes);
            EXPECT_EQ(p[bytes - 1], 0xA5);
            Platform::aligned_free(p);
        }
}

// A size that rounding to the alignment would wrap round to a small block is
// refused, not handed out as a block much smaller than asked for.
TEST(PlatformMemory, SizesBeyondTheAddressSpaceAreRefused) {
    for (std::size_t bytes : {SIZE_MAX, SIZE_MAX - 10})
        EXPECT_EQ(Platform::aligned_alloc(64, bytes), nullptr) << bytes;
}

TEST(PlatformMemory, LargePageBlocksArePageAlignedAndUsable) {
    for (std::size_t bytes : {std::size_t(100), std::size_t(64) << 10, std::size_t(2) << 20, std::size_t(5) << 20}) {
        auto* p = static_cast<unsigned char*>(Platform::large_pages_alloc(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u) << bytes;
#ifdef __linux__
        // Blocks of a huge page or more start at one, so the kernel can back
        // them with huge pages.
        if (bytes >= (std::size_t(2) << 20)) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::size_t(2) << 20), 0u) << bytes;
        }
#endif
        std::memset(p, 0x5A, bytes);
        EXPECT_EQ(p[bytes - 1], 0x5A);
        Platform::large_pages_free(p);
    }
    Platform::large_pages_free(nullptr);
}

TEST(PlatformFiles, MapsAFileThatOutlivesItsHandle) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "tarnwick-platform-map";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "data.bin").string();
    std::string content(10000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + 3);
    std::ofstream(path, std::ios::binary) << content;

    std::string problem;
    const void* base = nullptr;
    {
        Platform::ReadOnlyFile f;
        ASSERT_TRUE(f.open(path, &problem)) << problem;
        EXPECT_EQ(f.size(), content.size());
        base = f.map(&problem);
        ASSERT_NE(base, nullptr) << problem;
    }
    EXPECT_EQ(std::memcmp(base, content.data(), content.size()), 0);
    Platform::unmap_file(base, content.size());

    Platform::ReadOnlyFile missing, folder;
    EXPECT_FALSE(missing.open((dir / "absent.bin").string(), &problem));
    EXPECT_EQ(problem.rfind("cannot be opened (", 0), 0u) << problem;
    EXPECT_FALSE(folder.open(dir.string(), &problem));
    EXPECT_TRUE(problem == "is not a regular file" || problem.rfind("cannot be opened (", 0) == 0) << problem;

    std::filesystem::remove_all(dir);
}

namespace {

// Uses about `depth` times 64 KiB of stack.
int deep(int depth) {
    volatile unsigned char frame[64 * 1024];
    frame[0] = static_cast<unsigned char>(depth);
    frame[sizeof frame - 1] = 1;
    return depth == 0 ? frame[0] + frame[sizeof frame - 1] : deep(depth - 1) + frame[sizeof frame - 1];
}

} // namespace

// The stack is the size asked for, more than systems give a thread by default
// (8 MiB on Linux, 1 MiB on Windows): 12 MiB are used of 16.
TEST(PlatformThreads, RunWithTheStackAskedFor) {
    struct Job {
        int depth, result = 0;
    } job{192};
    Platform::NativeThread t;
    ASSERT_TRUE(t.start([](void* p) {
        auto* j = static_cast<Job*>(p);
        j->result = deep(j->depth);
    }, &job, std::size_t(16) << 20));
    t.join();
    EXPECT_EQ(job.result, 193);
}

#ifdef _WIN32
// Lines written end in "\n" alone: in text mode Windows would write "\r\n",
// and a reader splitting at "\n" takes the "\r" for part of the last word
// ("bestmove e2e4\r").
TEST(PlatformConsole, StandardOutputIsInBinaryMode) {
    std::fflush(stdout);
    EXPECT_EQ(_setmode(_fileno(stdout), _O_BINARY), _O_BINARY);
}
#endif
