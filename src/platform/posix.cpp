// The platform interface on Linux and other Unix systems.

#include "platform/platform.h"

#include "platform/faults.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace Velloran::Platform {

extern const char PathListSeparator = ':';

extern const char* const BuildSystem =
#if defined(__EMSCRIPTEN__)
    "(Emscripten) for WebAssembly";
#elif defined(__APPLE__)
    "on Apple";
#elif defined(__linux__)
    "on Linux";
#else
    "on Unix";
#endif

void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
    // A size that cannot be rounded up to the alignment cannot be had; the
    // rounding must not wrap round to a small block.
    if (bytes > SIZE_MAX - (alignment - 1))
        return nullptr;
    const std::size_t rounded = std::max((bytes + alignment - 1) / alignment * alignment, alignment);
    void* mem = std::aligned_alloc(alignment, rounded);
    if (mem && !Faults::grant_memory(mem, rounded)) {
        std::free(mem);
        return nullptr;
    }
    return mem;
}

void aligned_free(void* mem) {
    if (mem)
        Faults::memory_released(mem);
    std::free(mem);
}

void* large_pages_alloc(std::size_t bytes) {
    constexpr std::size_t HugePage = std::size_t(2) << 20;
    // A block smaller than one 2 MiB page could not hold a huge page, so it gets only page
    // alignment and no advice.
    const std::size_t alignment = bytes >= HugePage ? HugePage : 4096;
    void* mem = aligned_alloc(alignment, bytes);
#if defined(MADV_HUGEPAGE)
    // Advice before the first touch, so that the first faults already get
    // huge pages; where the kernel declines, small pages serve as before.
    if (mem && alignment == HugePage)
        madvise(mem, (bytes + alignment - 1) / alignment * alignment, MADV_HUGEPAGE);
#endif
    return mem;
}

void large_pages_free(void* mem) { aligned_free(mem); }

ReadOnlyFile::~ReadOnlyFile() {
    if (handle != -1)
        ::close(int(handle));
}

bool ReadOnlyFile::open(const std::string& path, std::string* problem) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd == -1) {
        *problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    // Asking the descriptor, not the path, describes the very file that was opened. Each message
    // is built before the close, which may overwrite errno.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *problem = std::string("has a size that cannot be read (") + std::strerror(errno) + ")";
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *problem = "is not a regular file";
        ::close(fd);
        return false;
    }
    // Set only once every check has passed, so after a failed first open the handle is still -1
    // and the destructor closes nothing.
    handle = fd;
    bytes = std::uint64_t(st.st_size);
    return true;
}

const void* ReadOnlyFile::map(std::string* problem) {
    // On a 32-bit target a file can be larger than the address space.
    if (bytes > SIZE_MAX) {
        *problem = "is too large to be mapped here";
        return nullptr;
    }
    void* base = mmap(nullptr, std::size_t(bytes), PROT_READ, MAP_SHARED, int(handle), 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is turned into the null that
    // callers test for. An empty file ends here too, as mmap rejects length 0.
    if (base == MAP_FAILED) {
        *problem = std::string("cannot be mapped (") + std::strerror(errno) + ")";
        return nullptr;
    }
    madvise(base, bytes, MADV_RANDOM);
    return base;
}

void unmap_file(const void* base, std::uint64_t length) { munmap(const_cast<void*>(base), length); }

// Adapts the void entry function to the signature pthread_create wants; as a friend it may read
// the private fields.
struct NativeThreadEntry {
    static void* run(void* t) {
        auto* self = static_cast<NativeThread*>(t);
        self->entry(self->argument);
        return nullptr;
    }
};

bool NativeThread::start(void (*fn)(void*), void* arg, std::size_t stackSize) {
    static_assert(sizeof(pthread_t) <= sizeof(handle), "a thread handle must fit");
    entry = fn;
    argument = arg;
    if (!Faults::grant_thread())
        return false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize);
    pthread_t t;
    // EAGAIN may be passing: a thread just joined still counts against the
    // system's limit on threads for a moment after the join returns, so a
    // pool made anew under a tight limit would lose a thread it can have.
    int error = pthread_create(&t, &attr, NativeThreadEntry::run, this);
    for (int retry = 0; error == EAGAIN && retry < 20; ++retry) {
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
        error = pthread_create(&t, &attr, NativeThreadEntry::run, this);
    }
    const bool started = error == 0;
    pthread_attr_destroy(&attr);
    if (started)
        std::memcpy(&handle, &t, sizeof t);
    else
        Faults::thread_ended();
    return started;
}

void NativeThread::join() {
    pthread_t t;
    std::memcpy(&t, &handle, sizeof t);
    pthread_join(t, nullptr);
    Faults::thread_ended();
}

std::string program_path(const std::string& argv0) { return argv0; }

std::string current_directory() {
    // A path that does not fit makes getcwd return null, which gives "".
    std::vector<char> buf(40000);
    return getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
}

} // namespace Velloran::Platform
