#ifndef BOARD_XORSHIFT_H_INCLUDED
#define BOARD_XORSHIFT_H_INCLUDED

#include <cstdint>

namespace Velloran {

// Small, fast 64-bit pseudo-random generator (xorshift with a multiplying
// output step). Seeded deterministically, it makes the magic multipliers and
// the hash keys, so both are the same on every run.
class Xorshift64Star {
public:
    explicit Xorshift64Star(std::uint64_t seed) : s(seed) {}

    std::uint64_t rand64() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ULL;
    }

    template <typename T>
    T rand() { return T(rand64()); }

    // A number with only about an eighth of its bits set: good magic
    // candidates are sparse.
    template <typename T>
    T sparse_rand() { return T(rand64() & rand64() & rand64()); }

private:
    std::uint64_t s;
};

} // namespace Velloran

#endif // #ifndef BOARD_XORSHIFT_H_INCLUDED
