// Checks of the piece and order bytes of a table header against the ending
// the file is named after. They run once, when the file is mapped: the
// layout parser sizes the sub-tables by these bytes and the probing code
// indexes positions by them, both without further checks.

#include "syzygy/tbcore.h"

#include <string>

namespace Velloran::Tablebases::Detail {

namespace {

constexpr int PawnCode = 1, ColorBit = 8;

} // namespace

PieceCounts piece_counts(const std::string& code) {
    static const std::string Letters = "PNBRQK";
    PieceCounts counts;
    int color = 0;
    for (char c : code) {
        if (c == 'v') {
            color = ColorBit;
            continue;
        }
        const std::size_t t = Letters.find(c);
        if (t != std::string::npos)
            ++counts.of[color + int(t) + 1];
    }
    return counts;
}

template <TBType Type>
std::string check_pieces(const TBTable<Type>& e, const PieceCounts& ending, const PairsData& d) {
    const int* expected = ending.of;
    int listed[16] = {};
    for (int i = 0; i < e.piece_count; ++i)
        ++listed[d.pieces[i] & 15];
    for (int pc = 0; pc < 16; ++pc)
        if (listed[pc] != expected[pc])
            return "its header does not list the pieces of " + e.code;
    return "";
}

template <TBType Type>
std::string check_groups(const TBTable<Type>& e, const PieceCounts& ending, const PairsData& d,
                         const PairsData& first, const int order[2]) {
    const int* expected = ending.of;
    int groups = 0;
    while (groups < 8 && d.group_len[groups])
        ++groups;

    if (e.has_pawns) {
        // The leading pawns come first and are all of one colour's pawns, the
        // same colour in every sub-table (the probe takes it from the first);
        // with pawns on both sides the other colour's pawns follow as the
        // second group, whose squares are counted among the 48 pawn squares.
        const int lead = d.pieces[0];
        const bool leadIsPawn = (lead & 7) == PawnCode;
        if (!leadIsPawn || lead != first.pieces[0] || d.group_len[0] != expected[lead])
            return "its header does not start with the leading pawns of " + e.code;
        const int other = lead ^ ColorBit;
        if (expected[other]
            && (groups < 2 || d.pieces[d.group_len[0]] != other || d.group_len[1] != expected[other]))
            return "its header does not give the second pawn group of " + e.code;
    }

    // Each group gets one place in the index order: the order bytes name two
    // of them, the others follow in turn.
    const bool bothPawns = e.has_pawns && e.pawn_count[1];
    if (order[0] >= groups || (bothPawns && (order[1] >= groups || order[1] == order[0])))
        return "its header orders groups that " + e.code + " does not have";

    return "";
}

template std::string check_pieces<WDL>(const TBTable<WDL>&, const PieceCounts&, const PairsData&);
template std::string check_pieces<DTZ>(const TBTable<DTZ>&, const PieceCounts&, const PairsData&);
template std::string check_groups<WDL>(const TBTable<WDL>&, const PieceCounts&, const PairsData&, const PairsData&,
                                       const int[2]);
template std::string check_groups<DTZ>(const TBTable<DTZ>&, const PieceCounts&, const PairsData&, const PairsData&,
                                       const int[2]);

} // namespace Velloran::Tablebases::Detail
