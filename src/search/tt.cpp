#include "search/tt.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/platform.h"
#include "search/thread.h"

namespace Velloran {

TranspositionTable TT;

void TTRecord::store(uint64_t key, Value v, bool pv, BoundKind b, int d, Move m, Value ev) {
    const uint16_t k = uint16_t(key);

    // Keep an existing move when the same position is written without one.
    if (m != NO_MOVE || k != check_key)
        move16 = uint16_t(m);

    // Overwrite the rest only with something at least about as valuable.
    if (b == EXACT_BOUND || k != check_key || d + DepthOffset + 2 * int(pv) > int(stored_depth) - 4) {
        check_key    = k;
        stored_depth = uint8_t(d + DepthOffset);
        age_bound    = uint8_t(TT.generation8 | (uint8_t(pv) << 2) | b);
        value16      = int16_t(v);
        eval16       = int16_t(ev);
    }
}

TranspositionTable::~TranspositionTable() {
    Platform::large_pages_free(buckets);
    std::free(touched);
}

TTRecord* TranspositionTable::probe(uint64_t key, bool& found) const {
    const uint64_t index = bucket_index(key);
    TTRecord* const r = &buckets[index].record[0];
    const uint16_t k = uint16_t(key);

    // Every write to the table goes to a record that a probe returned.
    if (touched)
        touched[index >> 7] |= uint64_t(1) << ((index >> 1) & 63);

    for (int i = 0; i < TTBucket::RecordCount; ++i)
        if (r[i].check_key == k || !r[i].stored_depth) {
            // Refresh the age only when it changes: an unconditional store
            // would take the cache line away from every other thread that
            // reads this bucket, on every probe.
            const uint8_t refreshed = uint8_t(generation8 | (r[i].age_bound & 7));
            if (r[i].age_bound != refreshed)
                r[i].age_bound = refreshed;
            found = r[i].stored_depth != 0;
            return &r[i];
        }

    // No match and no empty slot: replace the least valuable record. Each
    // generation of age weighs as much as eight plies of depth.
    auto worth = [this](const TTRecord& e) {
        return int(e.stored_depth) - ((263 + generation8 - e.age_bound) & 0xF8);
    };
    TTRecord* victim = r;
    for (int i = 1; i < TTBucket::RecordCount; ++i)
        if (worth(r[i]) < worth(*victim))
            victim = &r[i];

    found = false;
    return victim;
}

int TranspositionTable::hashfull() const {
    int count = 0;
    for (int i = 0; i < 1000; ++i)
        for (int j = 0; j < TTBucket::RecordCount; ++j)
            count += buckets[i].record[j].stored_depth
                  && (buckets[i].record[j].age_bound & 0xF8) == generation8;
    return count / TTBucket::RecordCount;
}

bool TranspositionTable::resize(size_t mb, size_t threads) {
    Threads.wait_until_idle();

    // The old table goes first, so that its memory can serve the new one.
    const size_t previous = buckets ? megabytes() : 0;
    auto allocate = [this](size_t size) {
        Platform::large_pages_free(buckets);
        bucket_count = uint64_t(size) << 15;
        // On a 32-bit target (the web build) a large Hash does not fit the
        // address space: its byte count must not be cut to a small block.
        const uint64_t bytes = bucket_count * sizeof(TTBucket);
        buckets = bytes > SIZE_MAX ? nullptr
                                   : static_cast<TTBucket*>(Platform::large_pages_alloc(size_t(bytes)));
        return buckets != nullptr;
    };
    bool done = allocate(mb);
    // A size asked for on the command line must not end the engine: with the
    // previous size back the caller tells the user, once. Without any table
    // the engine cannot go on, and says so here.
    if (!done && (!previous || !allocate(previous))) {
        std::cerr << "Failed to allocate " << mb << "MB for transposition table." << std::endl;
        std::exit(EXIT_FAILURE);
    }
    // New memory holds anything: cleared whole, with no line noted.
    if (touched)
        allocate_touched();
    clear_whole(threads);
    return done;
}

// Lines of two buckets, 64 to a word.
void TranspositionTable::allocate_touched() {
    std::free(touched);
    const size_t words = size_t((bucket_count + 127) / 128);
    touched = static_cast<uint64_t*>(std::calloc(words, sizeof(uint64_t)));
}

void TranspositionTable::note_touched_lines(bool on) {
    Threads.wait_until_idle();
    std::free(touched);
    touched = nullptr;
    if (on) {
        // A line whose bit is clear must hold zeros: start from a cleared
        // table. Without the memory for the notes the table is cleared whole
        // every time, as before.
        allocate_touched();
        zero_slice(0, 1);
    }
}

void TranspositionTable::clear_touched() {
    const size_t words = size_t((bucket_count + 127) / 128);
    for (size_t w = 0; w < words; ++w)
        for (uint64_t bits = touched[w]; bits; bits &= bits - 1) {
            const uint64_t first = (uint64_t(w) * 64 + uint64_t(__builtin_ctzll(bits))) * 2;
            std::memset(static_cast<void*>(&buckets[first]), 0,
                        size_t(std::min<uint64_t>(2, bucket_count - first)) * sizeof(TTBucket));
        }
    std::memset(touched, 0, words * sizeof(uint64_t));
}

namespace {

// What one clearing thread zeroes.
struct ClearPart {
    TranspositionTable* table;
    size_t index, workers;
};

void clear_part(void* arg) {
    const ClearPart* part = static_cast<const ClearPart*>(arg);
    part->table->zero_slice(part->index, part->workers);
}

// Zeroing memory needs little stack.
constexpr size_t ClearStackSize = 256 * 1024;

} // namespace

void TranspositionTable::clear(size_t workers) {
    if (touched)
        clear_touched();
    else
        clear_whole(workers);
}

void TranspositionTable::clear_whole(size_t workers) {
    // One part needs no thread of its own.
    if (workers <= 1) {
        zero_slice(0, 1);
        return;
    }

    // Zeroing many gigabytes takes long on one core, so split the work. A
    // part whose thread cannot be started (where the system runs short of
    // threads or memory) is zeroed here instead.
    std::vector<ClearPart> parts(workers);
    std::vector<Platform::NativeThread> pool(workers);
    std::vector<char> started(workers, 0);
    for (size_t i = 0; i < workers; ++i) {
        parts[i] = {this, i, workers};
        started[i] = pool[i].start(clear_part, &parts[i], ClearStackSize);
    }
    for (size_t i = 0; i < workers; ++i) {
        if (started[i])
            pool[i].join();
        else
            zero_slice(i, workers);
    }
}

void TranspositionTable::zero_slice(size_t i, size_t workers) {
    const Slice s = clear_slice(bucket_count, i, workers);
    std::memset(static_cast<void*>(&buckets[s.start]), 0, s.length * sizeof(TTBucket));
}

TranspositionTable::Slice TranspositionTable::clear_slice(uint64_t count, size_t i, size_t workers) {
    const uint64_t stride = uint64_t(double(count) / double(workers));
    const uint64_t start = stride * i;
    return {start, i == workers - 1 ? count - start : stride};
}

Value to_table_value(Value v, int ply) {
    return v >= ValueTbWinInMaxPly  ? Value(v + ply)
         : v <= -ValueTbWinInMaxPly ? Value(v - ply) : v;
}

Value from_table_value(Value v, int ply, int rule50) {
    if (v == ValueNone)
        return ValueNone;

    if (v >= ValueTbWinInMaxPly) {
        // A mate that the fifty-move rule may spoil is not trusted.
        if (v >= ValueMateInMaxPly && ValueMate - v > 99 - rule50)
            return Value(ValueMateInMaxPly - 1);
        return Value(v - ply);
    }
    if (v <= -ValueTbWinInMaxPly) {
        if (v <= -ValueMateInMaxPly && ValueMate + v > 99 - rule50)
            return Value(-ValueMateInMaxPly + 1);
        return Value(v + ply);
    }
    return v;
}

} // namespace Velloran
