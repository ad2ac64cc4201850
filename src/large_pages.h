#ifndef LARGE_PAGES_H_INCLUDED
#define LARGE_PAGES_H_INCLUDED

#include <cstddef>

namespace Velloran {

// Memory for the engine's large tables, which the search reads at random
// places at every node (the shared transposition table, each thread's
// histories and its evaluation caches). With small pages nearly every such read also misses the
// address-translation cache, so a block of at least one huge page is
// aligned to one and offered to the kernel as huge pages; smaller blocks are
// aligned to 4096 bytes. Returns null when the memory cannot be had. The
// contents are not initialised.
void* large_pages_alloc(std::size_t bytes);

// Releases a block from large_pages_alloc (null is ignored).
void large_pages_free(void* mem);

} // namespace Velloran

#endif // #ifndef LARGE_PAGES_H_INCLUDED
