#ifndef HISTORY_H_INCLUDED
#define HISTORY_H_INCLUDED

#include <cstdint>
#include <cstdlib>

#include "board/types.h"

namespace Velloran {

// Bounded update: repeated bonuses of one sign move the entry towards +-D
// without ever passing it.
template<int D>
inline void apply_bonus(int16_t& entry, int bonus) {
    int e = entry;
    e += bonus - e * std::abs(bonus) / D;
    entry = int16_t(e);
}

// One history entry that knows its own bound, so every table updates the
// same way through operator<<.
template<int D>
struct HistoryEntry {
    int16_t v;
    operator int() const { return v; }
    void operator=(int x) { v = int16_t(x); }
    void operator<<(int bonus) { apply_bonus<D>(v, bonus); }
};

constexpr int QuietHistoryBound       = 14365;
constexpr int CaptureHistoryBound     = 10692;
constexpr int PieceSquareHistoryBound = 29952;

// [colour of the mover][origin * 64 + target]
struct QuietHistory {
    HistoryEntry<QuietHistoryBound> table[2][4096];
    HistoryEntry<QuietHistoryBound>* operator[](int c) { return table[c]; }
    const HistoryEntry<QuietHistoryBound>* operator[](int c) const { return table[c]; }
    void fill(int x) { for (auto& a : table) for (auto& e : a) e = x; }
};

// [moved piece][target][captured piece type]
struct CaptureHistory {
    HistoryEntry<CaptureHistoryBound> table[16][64][8];
    HistoryEntry<CaptureHistoryBound> (*operator[](int pc))[8] { return table[pc]; }
    const HistoryEntry<CaptureHistoryBound> (*operator[](int pc) const)[8] { return table[pc]; }
    void fill(int x) { for (auto& a : table) for (auto& b : a) for (auto& e : b) e = x; }
};

// [piece][square] of the move being scored.
struct PieceSquareHistory {
    HistoryEntry<PieceSquareHistoryBound> table[16][64];
    HistoryEntry<PieceSquareHistoryBound>* operator[](int pc) { return table[pc]; }
    const HistoryEntry<PieceSquareHistoryBound>* operator[](int pc) const { return table[pc]; }
    void fill(int x) { for (auto& a : table) for (auto& e : a) e = x; }
};

// One piece-square table for each (piece, target) of the move played earlier.
struct FollowUpHistory {
    PieceSquareHistory table[16][64];
    PieceSquareHistory* operator[](int pc) { return table[pc]; }
};

// [piece on the previous move's target][that target] -> refuting move
struct CounterMoveTable {
    Move table[16][64];
    Move* operator[](int pc) { return table[pc]; }
    void fill(Move m) { for (auto& a : table) for (auto& e : a) e = m; }
};

} // namespace Velloran

#endif // #ifndef HISTORY_H_INCLUDED
