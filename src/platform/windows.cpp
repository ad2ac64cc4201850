// The platform interface on Windows.

#include "platform/platform.h"

#include "platform/faults.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <process.h>

namespace Velloran::Platform {

extern const char PathListSeparator = ';';

extern const char* const BuildSystem = "on Windows";

namespace {

// Standard output in binary mode: every line ends in "\n" alone, as on the
// other systems. In text mode it would end in "\r\n", and a reader that
// splits at "\n" (match runners under Wine, some GUIs) takes the "\r" as
// part of the last word, so that "bestmove e2e4" without a ponder move
// names no legal move. Input stays in text mode, which turns the "\r\n" a
// Windows GUI sends into "\n". Set while the program's static objects are
// built, before anything is written.
const int StdoutBinary = _setmode(_fileno(stdout), _O_BINARY);

// Paths are passed to the system as they are, in the code page of the
// narrow ("A") calls, which is also what the file streams of the rest of
// the engine use.

// The system's text for its last error, without the line end it carries.
std::string last_error_text() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text)
        LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s;
}

// Large pages need the right to lock pages in memory ("Lock pages in memory"
// in the local security policy), enabled in the process's token. Returns
// the large-page size when both hold, else 0. Asked once.
std::size_t large_page_size() {
    static const std::size_t size = [] {
        const SIZE_T minimum = GetLargePageMinimum();
        if (!minimum)
            return std::size_t(0);
        HANDLE token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
            return std::size_t(0);
        TOKEN_PRIVILEGES tp{};
        bool granted = false;
        if (LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &tp.Privileges[0].Luid)) {
            tp.PrivilegeCount = 1;
            tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            // Succeeds without granting when the user lacks the right: the
            // last error tells.
            granted = AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr)
                      && GetLastError() == ERROR_SUCCESS;
        }
        CloseHandle(token);
        return granted ? std::size_t(minimum) : std::size_t(0);
    }();
    return size;
}

} // namespace

void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
    // A size that cannot be rounded up to the alignment cannot be had; the
    // rounding must not wrap round to a small block.
    if (bytes > SIZE_MAX - (alignment - 1))
        return nullptr;
    const std::size_t rounded = std::max((bytes + alignment - 1) / alignment * alignment, alignment);
    void* mem = _aligned_malloc(rounded, alignment);
    if (mem && !Faults::grant_memory(mem, rounded)) {
        _aligned_free(mem);
        return nullptr;
    }
    return mem;
}

void aligned_free(void* mem) {
    if (mem)
        Faults::memory_released(mem);
    _aligned_free(mem);
}

void* large_pages_alloc(std::size_t bytes) {
    // Every block comes from VirtualAlloc (aligned to 64 KiB at least), so
    // that one call releases it whichever kind of page it got.
    const std::size_t large = large_page_size();
    void* mem = nullptr;
    std::size_t size = bytes ? bytes : 1;
    if (large && bytes >= large) {
        const std::size_t rounded = (bytes + large - 1) / large * large;
        mem = VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
        if (mem)
            size = rounded;
    }
    if (!mem)
        mem = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mem && !Faults::grant_memory(mem, size)) {
        VirtualFree(mem, 0, MEM_RELEASE);
        return nullptr;
    }
    return mem;
}

void large_pages_free(void* mem) {
    if (!mem)
        return;
    Faults::memory_released(mem);
    VirtualFree(mem, 0, MEM_RELEASE);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool ReadOnlyFile::open(const std::string& path, std::string* problem) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *problem = "cannot be opened (" + last_error_text() + ")";
        return false;
    }
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        *problem = "is not a regular file";
        CloseHandle(h);
        return false;
    }
    if (!GetFileSizeEx(h, &size)) {
        *problem = "has a size that cannot be read (" + last_error_text() + ")";
        CloseHandle(h);
        return false;
    }
    handle = reinterpret_cast<std::intptr_t>(h);
    bytes = std::uint64_t(size.QuadPart);
    return true;
}

const void* ReadOnlyFile::map(std::string* problem) {
    HANDLE mapping = CreateFileMappingA(reinterpret_cast<HANDLE>(handle), nullptr, PAGE_READONLY,
                                        DWORD(bytes >> 32), DWORD(bytes & 0xFFFFFFFFu), nullptr);
    if (!mapping) {
        *problem = "cannot be mapped (" + last_error_text() + ")";
        return nullptr;
    }
    // The view keeps the mapping object alive after its handle is closed.
    void* base = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!base)
        *problem = "cannot be mapped (" + last_error_text() + ")";
    CloseHandle(mapping);
    return base;
}

void unmap_file(const void* base, std::uint64_t) { UnmapViewOfFile(base); }

struct NativeThreadEntry {
    static unsigned __stdcall run(void* t) {
        auto* self = static_cast<NativeThread*>(t);
        self->entry(self->argument);
        return 0;
    }
};

bool NativeThread::start(void (*fn)(void*), void* arg, std::size_t stackSize) {
    entry = fn;
    argument = arg;
    if (!Faults::grant_thread())
        return false;
    // The size is reserved, not committed: pages are committed as the
    // stack grows, as for the main thread.
    handle = _beginthreadex(nullptr, unsigned(stackSize), NativeThreadEntry::run, this,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0)
        Faults::thread_ended();
    return handle != 0;
}

void NativeThread::join() {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    handle = 0;
    Faults::thread_ended();
}

std::string program_path(const std::string& argv0) {
    // A GUI may start the program by any name; the system knows its file.
    std::string buf(32768, '\0');
    DWORD n = GetModuleFileNameA(nullptr, &buf[0], DWORD(buf.size()));
    if (n == 0 || n >= buf.size())
        return argv0;
    buf.resize(n);
    return buf;
}

std::string current_directory() {
    std::string buf(32768, '\0');
    DWORD n = GetCurrentDirectoryA(DWORD(buf.size()), &buf[0]);
    if (n == 0 || n >= buf.size())
        return std::string();
    buf.resize(n);
    return buf;
}

} // namespace Velloran::Platform
