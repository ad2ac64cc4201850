// The limits of tarnwick-faults, a test build of the engine (never the one
// that is shipped), read once from the environment:
//   TARNWICK_THREAD_LIMIT=n     at most n threads started through the
//                               platform are alive at once (as a system
//                               limit on threads would allow)
//   TARNWICK_MEMORY_LIMIT_MB=n  the blocks of the platform's allocators
//                               together hold at most n MiB
// A variable that is not set sets no limit.

#include "platform/faults.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace Velloran::Platform::Faults {

namespace {

// The limit named by an environment variable, or -1.
long long limit_of(const char* name, long long unit) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoll(text) * unit : -1;
}

struct Accounts {
    std::mutex mutex;
    long long threads = 0, bytes = 0;
    std::map<void*, std::size_t> blocks;
    const long long threadLimit = limit_of("TARNWICK_THREAD_LIMIT", 1);
    const long long byteLimit = limit_of("TARNWICK_MEMORY_LIMIT_MB", 1 << 20);
};

// Never destroyed: threads and blocks may be given back during exit.
Accounts& accounts() {
    static Accounts* const a = new Accounts;
    return *a;
}

} // namespace

bool grant_thread() {
    Accounts& a = accounts();
    std::lock_guard<std::mutex> lk(a.mutex);
    if (a.threadLimit >= 0 && a.threads >= a.threadLimit)
        return false;
    ++a.threads;
    return true;
}

void thread_ended() {
    Accounts& a = accounts();
    std::lock_guard<std::mutex> lk(a.mutex);
    --a.threads;
}

bool grant_memory(void* mem, std::size_t bytes) {
    Accounts& a = accounts();
    std::lock_guard<std::mutex> lk(a.mutex);
    if (a.byteLimit >= 0 && a.bytes + (long long)bytes > a.byteLimit)
        return false;
    a.bytes += (long long)bytes;
    a.blocks[mem] = bytes;
    return true;
}

void memory_released(void* mem) {
    Accounts& a = accounts();
    std::lock_guard<std::mutex> lk(a.mutex);
    const auto it = a.blocks.find(mem);
    if (it == a.blocks.end())
        return;
    a.bytes -= (long long)it->second;
    a.blocks.erase(it);
}

} // namespace Velloran::Platform::Faults
