#include "large_pages.h"

#include <cstdlib>
#include <sys/mman.h>

namespace Velloran {

void* large_pages_alloc(std::size_t bytes) {
    constexpr std::size_t HugePage = std::size_t(2) << 20;
    const std::size_t alignment = bytes >= HugePage ? HugePage : 4096;
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* mem = std::aligned_alloc(alignment, rounded);
#if defined(MADV_HUGEPAGE)
    // Advice before the first touch, so that the first faults already get
    // huge pages; where the kernel declines, small pages serve as before.
    if (mem && alignment == HugePage)
        madvise(mem, rounded, MADV_HUGEPAGE);
#endif
    return mem;
}

void large_pages_free(void* mem) { std::free(mem); }

} // namespace Velloran
