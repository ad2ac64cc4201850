#ifndef PLATFORM_H_INCLUDED
#define PLATFORM_H_INCLUDED

// What differs between operating systems, behind one small interface:
// memory, read-only file mappings, threads with a chosen stack size, the
// program's own path and the current directory, and the separator of path
// lists, the system's name. posix.cpp implements it for Linux and other Unix
// systems (the web build's too), windows.cpp for Windows; the build compiles
// the one that fits. data_section.h holds what the assembler needs to place
// data in the program's read-only section.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Velloran::Platform {

// ---- Memory ----

// A block of `bytes` aligned to `alignment` (a power of two, at most 4096 on
// every system); the size is rounded up to a multiple of the alignment.
// Returns null when the memory cannot be had. Released with aligned_free.
void* aligned_alloc(std::size_t alignment, std::size_t bytes);
void aligned_free(void* mem);

// Memory for the engine's large tables, which the search reads at random
// places at every node (the shared transposition table, each thread's
// histories and its evaluation caches). With small pages nearly every such
// read also misses the address-translation cache, so a block of at least
// one huge page is placed on huge pages where the system grants them (Linux:
// aligned to one and offered to the kernel; Windows: large pages when the
// user holds the right to lock pages in memory) and on ordinary pages
// otherwise, aligned to at least 4096 bytes. Returns null when the memory
// cannot be had. The contents are not initialised. Released with
// large_pages_free (null is ignored).
void* large_pages_alloc(std::size_t bytes);
void large_pages_free(void* mem);

// ---- Files ----

// A file opened for reading, to be mapped into memory whole. Closing the
// file (at destruction) leaves a mapping made from it in place.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // Opens a regular file. On failure returns false and sets problem to
    // "cannot be opened (<reason>)", "is not a regular file" or "has a size
    // that cannot be read (<reason>)".
    bool open(const std::string& path, std::string* problem);

    // Size in bytes of the opened file.
    std::uint64_t size() const { return bytes; }

    // Maps the whole (non-empty) file read-only, advising the system of
    // random access. On failure returns null and sets problem to
    // "cannot be mapped (<reason>)". Released with unmap_file.
    const void* map(std::string* problem);

private:
    std::intptr_t handle = -1;
    std::uint64_t bytes = 0;
};

// Releases a mapping of `length` bytes made by ReadOnlyFile::map.
void unmap_file(const void* base, std::uint64_t length);

// ---- Threads ----

// A thread of the system, started with a stack of a chosen size (the
// recursive search needs more than most systems give a thread by default).
class NativeThread {
public:
    // Runs fn(arg) on a new thread. False when no thread could be made.
    bool start(void (*fn)(void*), void* arg, std::size_t stackSize);
    // Waits for the thread to end.
    void join();

private:
    std::uintptr_t handle = 0;
    void (*entry)(void*) = nullptr;
    void* argument = nullptr;
    friend struct NativeThreadEntry;
};

// ---- Program and paths ----

// The system the program is built for, as the build report names it:
// "on Linux", "on Windows", "(Emscripten) for WebAssembly" and so on.
extern const char* const BuildSystem;

// The compiler that built the program, as the build report names it
// ("g++ 12.2.0", "clang++ 16.0.6"), and its own text of its version
// (__VERSION__). Given by build_features.cpp, which knows the build's flags.
extern const char* const BuildCompiler;
extern const char* const BuildCompilerVersion;

// Path of the running program: the system's answer where it has one that
// does not depend on how the program was started (Windows), else argv0.
std::string program_path(const std::string& argv0);

// The current directory, "" when it cannot be had.
std::string current_directory();

// Separator between the folders of a path list such as SyzygyPath: ':' on
// Unix systems, ';' on Windows, where ':' is part of "C:\".
extern const char PathListSeparator;

// The entries of a path list, in order. An empty entry (two separators in a
// row, or one at the start) is kept as ""; a separator at the end adds
// nothing, and the empty text has no entries.
std::vector<std::string> split_path_list(const std::string& list, char separator = PathListSeparator);

} // namespace Velloran::Platform

#endif // #ifndef PLATFORM_H_INCLUDED
