#include "eval/tables.h"

#include <memory>

#include "board/position.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace Velloran {

namespace {

// Tables for positions that belong to no search thread, one set per
// operating-system thread, allocated on first use.
struct LocalTables {
    std::unique_ptr<Material::Entry[]> material{new Material::Entry[Material::TableSize]()};
    std::unique_ptr<Pawns::Entry[]> pawns{new Pawns::Entry[Pawns::TableSize]()};
};

LocalTables& local_tables() {
    thread_local LocalTables tables;
    return tables;
}

} // namespace

Material::Entry* material_entry(const Position&, Key key) {
    return &local_tables().material[key & (Material::TableSize - 1)];
}

Pawns::Entry* pawns_entry(const Position&, Key key) {
    return &local_tables().pawns[key & (Pawns::TableSize - 1)];
}

Score thread_trend(const Position&) { return SCORE_ZERO; }

Value thread_optimism(const Position&, Color) { return ValueZero; }

void reset_thread_bias(const Position&) {}

} // namespace Velloran
