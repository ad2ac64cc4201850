/*
 * Finds the material or pawn hash slot for a position and reads or clears its thread's biases.
 * Slots come from the owning thread's table, or from a local one when the thread or its table is
 * null. Keys are not compared here, so a returned slot may hold data for another key.
 */
#include "eval/tables.h"

#include <memory>

#include "board/position.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "search/thread.h"

namespace Velloran {

static_assert(Material::TableSize == Thread::MaterialTableSize, "material table size");
static_assert(Pawns::TableSize == Thread::PawnTableSize, "pawn table size");

namespace {

// Tables for positions that belong to no search thread, one set per
// operating-system thread, allocated on first use.
struct LocalTables {
    // The trailing parentheses zero the entries, so no key starts out indeterminate.
    std::unique_ptr<Material::Entry[]> material{new Material::Entry[Material::TableSize]()};
    std::unique_ptr<Pawns::Entry[]> pawns{new Pawns::Entry[Pawns::TableSize]()};
};

LocalTables& local_tables() {
    thread_local LocalTables tables;
    return tables;
}

} // namespace

Material::Entry* material_entry(const Position& pos, Key key) {
    const Thread* th = pos.this_thread();
    Material::Entry* table = th && th->materialTable ? th->materialTable : local_tables().material.get();
    // The mask equals a modulo only for a power-of-two size: with 8 slots, key 13 gives slot 5.
    return &table[key & (Material::TableSize - 1)];
}

Pawns::Entry* pawns_entry(const Position& pos, Key key) {
    const Thread* th = pos.this_thread();
    Pawns::Entry* table = th && th->pawnsTable ? th->pawnsTable : local_tables().pawns.get();
    return &table[key & (Pawns::TableSize - 1)];
}

Score thread_trend(const Position& pos) {
    const Thread* th = pos.this_thread();
    return th ? th->trend : SCORE_ZERO;
}

Value thread_optimism(const Position& pos, Color c) {
    const Thread* th = pos.this_thread();
    return th ? th->optimism[c] : ValueZero;
}

void reset_thread_bias(const Position& pos) {
    // Without an owner there is nothing to clear, as the getters already return zero.
    if (Thread* th = pos.this_thread()) {
        th->trend = SCORE_ZERO;
        th->bestValue = ValueZero;
        th->optimism[WHITE] = th->optimism[BLACK] = ValueZero;
    }
}

} // namespace Velloran
