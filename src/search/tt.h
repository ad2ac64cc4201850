#ifndef TT_H_INCLUDED
#define TT_H_INCLUDED

#include <cstddef>
#include <cstdint>

#include "board/types.h"

namespace Velloran {

// What a stored value says about the true value. The exact bound has both
// bits set, so a test for one bit also accepts an exact value.
enum BoundKind : uint8_t {
    NO_BOUND    = 0,
    UPPER_BOUND = 1,
    LOWER_BOUND = 2,
    EXACT_BOUND = UPPER_BOUND | LOWER_BOUND
};

// One table record, 10 bytes. Depths are stored with an offset of 7 so that
// the smallest depth the searches store (-6) is 1 and 0 marks an empty slot.
struct TTRecord {
    static constexpr int DepthOffset = 7;

    Move  move() const { return Move(move16); }
    Value value() const { return Value(value16); }
    Value eval() const { return Value(eval16); }
    int   depth() const { return int(stored_depth) - DepthOffset; }
    bool  is_pv() const { return age_bound & 4; }
    BoundKind bound() const { return BoundKind(age_bound & 3); }

    void store(uint64_t key, Value v, bool pv, BoundKind b, int d, Move m, Value ev);

    uint16_t check_key;
    uint8_t  stored_depth;
    uint8_t  age_bound;
    uint16_t move16;
    int16_t  value16;
    int16_t  eval16;
};

// Three records and two filler bytes: two buckets share one cache line.
struct TTBucket {
    static constexpr int RecordCount = 3;
    TTRecord record[RecordCount];
    char padding[2];
};

static_assert(sizeof(TTRecord) == 10, "TTRecord must be 10 bytes");
static_assert(sizeof(TTBucket) == 32, "TTBucket must be 32 bytes");

// The table shared by all search threads. Accesses are deliberately not
// synchronised: a torn record is caught by the key check and every move read
// from it is checked for legality by the user. Every probe reads the table's
// own fields, so they fill a cache line that no other data shares.
class alignas(64) TranspositionTable {
public:
    ~TranspositionTable();

    void next_generation() { generation8 = uint8_t(generation8 + 8); }
    TTRecord* probe(uint64_t key, bool& found) const;
    int hashfull() const;
    // Allocates mb megabytes of table and clears it with one worker per search
    // thread. When that memory cannot be had the table goes back to its
    // previous size (cleared) and the answer is false; only when there was
    // no table before, or even that size fails, the process ends.
    bool resize(size_t mb, size_t threads);
    size_t megabytes() const { return size_t(bucket_count >> 15); }
    // Zeroes the table, split among that many worker threads; while probes
    // note what they touch, only the touched lines.
    void clear(size_t workers);
    // From now on (on) every probe notes the line (two buckets) it touches,
    // so that clear() zeroes only those: a self-play game of a few hundred
    // nodes a move touches a small part of a table of many megabytes, which
    // is cleared before every game. Off again, clear() zeroes everything.
    // Only for a single search thread: the notes are not synchronised.
    void note_touched_lines(bool on);

    // The buckets worker i of n zeroes, and the zeroing itself.
    struct Slice { uint64_t start, length; };
    static Slice clear_slice(uint64_t count, size_t i, size_t workers);
    void zero_slice(size_t i, size_t workers);

    uint64_t bucket_index(uint64_t key) const {
        return uint64_t((unsigned __int128)key * (unsigned __int128)bucket_count >> 64);
    }
    TTRecord* bucket_for(uint64_t key) const { return &buckets[bucket_index(key)].record[0]; }

    // Starts loading the bucket of key into the cache; the search calls it
    // as soon as it knows the key of the next position it will look up.
    void prefetch(uint64_t key) const { __builtin_prefetch(bucket_for(key)); }

    uint8_t generation() const { return generation8; }

private:
    friend struct TTRecord;

    uint64_t  bucket_count = 0;
    TTBucket* buckets = nullptr;
    // One bit per line of two buckets that a probe touched since the last
    // clear, or null when probes note nothing.
    uint64_t* touched = nullptr;
    uint8_t   generation8 = 0; // low 3 bits always 0

    void allocate_touched();
    void clear_touched();
    void clear_whole(size_t workers);
};

extern TranspositionTable TT;

// Mate and tablebase scores are stored relative to the node, not the root.
Value to_table_value(Value v, int ply);
Value from_table_value(Value v, int ply, int rule50);

} // namespace Velloran

#endif // #ifndef TT_H_INCLUDED
