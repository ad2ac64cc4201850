#ifndef EVAL_HASHTABLE_H_INCLUDED
#define EVAL_HASHTABLE_H_INCLUDED

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#include "board/types.h"
#include "platform/platform.h"

namespace Velloran {

// A cache of Size entries (a power of two), zeroed when made; the low bits
// of a key pick the slot. The entry checks its own key. Probed at every
// evaluation at a random slot, the table lives on huge pages where it is
// large enough for them.
template <typename Entry, std::size_t Size>
class HashTable {
    static_assert((Size & (Size - 1)) == 0, "the size is a power of two");
    static_assert(std::is_trivially_destructible_v<Entry>, "the table is released without destructors");

public:
    HashTable() : table(static_cast<Entry*>(Platform::large_pages_alloc(Size * sizeof(Entry)))) {
        if (!table)
            throw std::bad_alloc();
        std::uninitialized_value_construct_n(table.get(), Size);
    }

    Entry* operator[](Key key) { return &table[key & (Size - 1)]; }

private:
    struct Free {
        void operator()(Entry* p) const { Platform::large_pages_free(p); }
    };
    std::unique_ptr<Entry[], Free> table;
};

} // namespace Velloran

#endif // #ifndef EVAL_HASHTABLE_H_INCLUDED
