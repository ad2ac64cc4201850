#include "eval/bitbase.h"

#include <bitset>
#include <cassert>
#include <vector>

#include "board/bitboard.h"

namespace Velloran::Bitbases {

namespace {

// Bit per position; set means a win for the side with the pawn.
std::bitset<MaxIndex> KPKBitbase;

// Index layout: bits 0-5 white king, 6-11 black king, 12 side to move,
// 13-14 pawn file (a-d), 15-17 the pawn's distance below the seventh rank.
unsigned index(Color stm, Square bksq, Square wksq, Square psq) {
    return unsigned(wksq) | (unsigned(bksq) << 6) | (unsigned(stm) << 12) | (unsigned(file_of(psq)) << 13) |
           (unsigned(RANK_7 - rank_of(psq)) << 15);
}

// Classes combine as bit sets while successors are merged.
enum Result : int { INVALID = 0, UNKNOWN = 1, DRAW = 2, WIN = 4 };

inline Result& operator|=(Result& r, Result v) { return r = Result(r | v); }

struct KPKPosition {
    KPKPosition() = default;
    explicit KPKPosition(unsigned idx);
    operator Result() const { return result; }
    Result classify(const std::vector<KPKPosition>& db);

    Color stm;
    Square ksq[COLOR_NB], psq;
    Result result;
};

KPKPosition::KPKPosition(unsigned idx) {
    ksq[WHITE] = Square((idx >> 0) & 0x3F);
    ksq[BLACK] = Square((idx >> 6) & 0x3F);
    stm = Color((idx >> 12) & 0x01);
    psq = make_square(File((idx >> 13) & 0x3), Rank(RANK_7 - ((idx >> 15) & 0x7)));

    // Kings touching, two pieces on one square, or a capturable black king.
    if (distance(ksq[WHITE], ksq[BLACK]) <= 1 || ksq[WHITE] == psq || ksq[BLACK] == psq ||
        (stm == WHITE && (pawn_attacks_bb(WHITE, psq) & ksq[BLACK])))
        result = INVALID;

    // The pawn promotes and the new queen cannot be taken.
    else if (stm == WHITE && rank_of(psq) == RANK_7 && ksq[WHITE] != psq + NORTH &&
             (distance(ksq[BLACK], psq + NORTH) > 1 || distance(ksq[WHITE], psq + NORTH) == 1))
        result = WIN;

    // Stalemate, or the black king takes the undefended pawn.
    else if (stm == BLACK &&
             (!(attacks_bb<KING>(ksq[BLACK]) & ~(attacks_bb<KING>(ksq[WHITE]) | pawn_attacks_bb(WHITE, psq))) ||
              (attacks_bb<KING>(ksq[BLACK]) & ~attacks_bb<KING>(ksq[WHITE]) & psq)))
        result = DRAW;

    else
        result = UNKNOWN;
}

// A white position is won if some move reaches a won position; a black one
// is drawn if some move reaches a drawn position. While any successor is
// still unknown the position stays unknown; otherwise it takes the bad class.
Result KPKPosition::classify(const std::vector<KPKPosition>& db) {
    const Result Good = (stm == WHITE ? WIN : DRAW);
    const Result Bad = (stm == WHITE ? DRAW : WIN);

    Result r = INVALID;
    Bitboard b = attacks_bb<KING>(ksq[stm]);

    while (b)
        r |= stm == WHITE ? db[index(BLACK, ksq[BLACK], pop_lsb(b), psq)]
                          : db[index(WHITE, pop_lsb(b), ksq[WHITE], psq)];

    if (stm == WHITE) {
        if (rank_of(psq) < RANK_7) // single push
            r |= db[index(BLACK, ksq[BLACK], ksq[WHITE], psq + NORTH)];

        if (rank_of(psq) == RANK_2 // double push
            && psq + NORTH != ksq[WHITE] && psq + NORTH != ksq[BLACK])
            r |= db[index(BLACK, ksq[BLACK], ksq[WHITE], psq + NORTH + NORTH)];
    }

    return result = (r & Good) ? Good : (r & UNKNOWN) ? UNKNOWN : Bad;
}

} // namespace

void init() {
    std::vector<KPKPosition> db(MaxIndex);

    for (unsigned idx = 0; idx < MaxIndex; ++idx)
        db[idx] = KPKPosition(idx);

    // Passes until nothing changes: each pass decides some unknown positions
    // from their already decided successors.
    bool repeat = true;
    while (repeat) {
        repeat = false;
        for (unsigned idx = 0; idx < MaxIndex; ++idx)
            if (db[idx] == UNKNOWN && db[idx].classify(db) != UNKNOWN)
                repeat = true;
    }

    KPKBitbase.reset();
    for (unsigned idx = 0; idx < MaxIndex; ++idx)
        if (db[idx] == WIN)
            KPKBitbase.set(idx);
}

bool probe(Square wksq, Square wpsq, Square bksq, Color stm) {
    assert(file_of(wpsq) <= FILE_D);
    assert(rank_of(wpsq) >= RANK_2 && rank_of(wpsq) <= RANK_7);
    return KPKBitbase[index(stm, bksq, wksq, wpsq)];
}

unsigned count_wins() { return unsigned(KPKBitbase.count()); }

} // namespace Velloran::Bitbases
