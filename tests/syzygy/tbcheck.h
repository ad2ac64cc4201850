#ifndef TESTS_SYZYGY_TBCHECK_H_INCLUDED
#define TESTS_SYZYGY_TBCHECK_H_INCLUDED

// Consistency of the tablebase probes with one ply of play: the value of a
// position must be the best of what its moves lead to, judged by the probes
// of the children (with captures, pawn moves and the fifty-move horizon
// accounted as the probing code does). Needs no outside oracle.

#include <cstdint>
#include <string>
#include <vector>

namespace TBCheck {

struct Result {
    uint64_t positions = 0;            // legal positions checked
    uint64_t wdlErrors = 0;            // win/draw/loss differs from the children's verdict
    uint64_t dtzExact = 0;             // distance equals the children's verdict
    uint64_t dtzOffByOne = 0;          // one ply farther from zero than the children imply
    uint64_t dtzErrors = 0;            // any other difference
    uint64_t failed = 0;               // a probe reported failure
    std::vector<std::string> examples; // first few faulty positions, as FEN + note

    void merge(const Result& o);
    bool clean() const { return !wdlErrors && !dtzErrors && !failed; }
};

// Every legal placement of the ending (e.g. "KRvKP"), both sides to move, no
// castling or en passant; children with the same material come from a table
// of this run's own probes.
Result check_exhaustive(const std::string& code, int threads);

// count random legal positions of the ending; children are probed directly.
Result check_sample(const std::string& code, int count, uint64_t seed);

} // namespace TBCheck

#endif // #ifndef TESTS_SYZYGY_TBCHECK_H_INCLUDED
