/*
 * Checks tablebase probes against each other: the value and distance probed for a position are
 * compared with what the probes of its children imply after one move. Two drivers turn a material
 * code into positions by way of a FEN: one walks every placement in two threaded passes, the other
 * draws random ones. The first pass fills a table of probes and must end before the second reads
 * children from it. Both drivers hand each position to check_one, which compares and counts;
 * threads count into separate Results that are merged at the end.
 */
#include "syzygy/tbcheck.h"
#include "shared/placement_fen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "board/movegen.h"
#include "board/position.h"
#include "syzygy/tbprobe.h"
#include "syzygy/tbregistry.h"

using namespace Velloran;
namespace TB = Velloran::Tablebases;

namespace TBCheck {

// Counts add up without limit, but the examples stop at ten, so with several threads the
// lower-numbered ones fill the list first.
void Result::merge(const Result& o) {
    positions += o.positions;
    wdlErrors += o.wdlErrors;
    dtzExact += o.dtzExact;
    dtzOffByOne += o.dtzOffByOne;
    dtzErrors += o.dtzErrors;
    failed += o.failed;
    for (const auto& e : o.examples)
        if (examples.size() < 10)
            examples.push_back(e);
}

namespace {

constexpr int sign_of(int x) { return (x > 0) - (x < 0); }

// Four bytes, because the exhaustive check holds one for each index: four pieces need 2 * 64^4
// entries, 128 MiB. An entry never filled keeps ok false, so looking it up counts as a failed
// probe and not as a draw.
struct Probe {
    int8_t wdl = 0;
    bool ok = false; // legal position whose probes both succeeded
    int16_t dtz = 0;
};

struct Material {
    std::vector<Piece> pieces; // white's then black's, as in the code
    int n() const { return int(pieces.size()); }
};

Material parse(const std::string& code) {
    Material m;
    Color c = WHITE;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == 'v') {
            c = BLACK;
            continue;
        }
        // Without a 'v' the second king starts black's pieces, so "KRKP" reads like "KRvKP"; i > 0
        // keeps the first king white.
        if (i > 0 && code[i] == 'K' && c == WHITE)
            c = BLACK;
        // The leading blank makes the offset in the string equal the PieceType value: 'P' is at 1,
        // PAWN.
        const char* p = std::strchr(" PNBRQK", code[i]);
        m.pieces.push_back(make_piece(c, PieceType(p - " PNBRQK")));
    }
    return m;
}

std::string make_fen(const Material& m, const int* sq, Color stm) {
    char board[64];
    std::fill(board, board + 64, 0);
    for (int i = 0; i < m.n(); ++i)
        board[sq[i]] = PieceToChar[m.pieces[i]];
    std::string fen = Shared::placement_fen(board);
    fen += stm == WHITE ? " w - - 0 1" : " b - - 0 1";
    return fen;
}

bool legal_placement(const Material& m, const int* sq) {
    for (int i = 0; i < m.n(); ++i) {
        for (int j = 0; j < i; ++j)
            if (sq[i] == sq[j])
                return false;
        if (type_of(m.pieces[i]) == PAWN && (sq[i] < 8 || sq[i] >= 56))
            return false;
        // Identical pieces in ascending squares only, so each placement is
        // enumerated once.
        if (i > 0 && m.pieces[i] == m.pieces[i - 1] && sq[i] < sq[i - 1])
            return false;
    }
    return true;
}

// Such a position is illegal, since the mover could take the king. No legal move leads to one, so
// leaving them out of the table loses no child.
bool side_not_to_move_in_check(const Position& pos) {
    Color them = ~pos.side_to_move();
    return pos.attackers_of(pos.square<KING>(them)) & pos.pieces(pos.side_to_move());
}

// The squares are digits in base 64, in the order of m.pieces, and black to move adds 64^n. For
// KRvK with squares 0, 7 and 60, white to move gives 0 + 7 * 64 + 60 * 4096 = 246208, black to
// move 262144 more. Identical pieces come out of the bitboard in ascending order, so a child gets
// the same index whichever of them moved.
uint64_t index_of(const Material& m, const Position& pos) {
    uint64_t idx = 0, mul = 1;
    for (int i = 0; i < m.n();) {
        Piece pc = m.pieces[i];
        Bitboard b = pos.pieces(color_of(pc), type_of(pc));
        while (b) {
            idx += uint64_t(pop_lsb(b)) * mul;
            mul *= 64;
            ++i;
        }
    }
    return idx + (pos.side_to_move() == BLACK ? mul : 0);
}

Probe probe_both(Position& pos) {
    Probe p;
    TB::ProbeState s1, s2;
    p.wdl = int8_t(TB::probe_win_draw_loss(pos, &s1));
    p.dtz = int16_t(TB::probe_dtz(pos, &s2));
    p.ok = s1 != TB::Failed && s2 != TB::Failed;
    return p;
}

// The value and distance that one ply of play implies for pos, from its
// children's probes (childProbe). Returns false if a child probe failed.
template <typename ChildProbe>
bool implied(Position& pos, ChildProbe childProbe, int& wdl, int& dtz) {
    StateInfo st;
    MoveList<GEN_LEGAL> moves(pos);

    if (moves.size() == 0) {
        wdl = pos.checkers() ? TB::Loss : TB::Draw;
        dtz = pos.checkers() ? -1 : 0;
        return true;
    }

    // bestV starts below every real value, so the first move always replaces it.
    int bestV = TB::Loss - 1, bestWin = 1 << 20, bestLoss = 0;
    for (const ExtMove& em : moves) {
        Move m = em.move;
        // Both flags must be taken before do_move, while the moving piece and its target are still
        // on the board as the move finds them.
        bool zeroing = pos.capture(m) || type_of(pos.moved_piece(m)) == PAWN;
        bool sameMaterial = !pos.capture(m) && type_of(m) != MOVE_PROMOTION;
        pos.do_move(m, st);
        // A double push that allows en passant leads outside the table of
        // en-passant-free positions: such children are probed directly.
        Probe c = childProbe(pos, sameMaterial && pos.ep_square() == SQUARE_NONE);
        // A mated child has distance -1, which the quiet branch below would turn into 2; the
        // mating move itself must count as 1. Moves are generated only for a lost child in check,
        // to save time.
        bool mate = c.ok && c.wdl == TB::Loss && pos.checkers() && MoveList<GEN_LEGAL>(pos).size() == 0;
        // Undone before the failure return as well, so that the caller's FEN shows the parent and
        // not the child.
        pos.undo_move(m);
        if (!c.ok)
            return false;

        int v, dist;
        if (mate)
            v = TB::Win, dist = 1;
        else if (zeroing) {
            // The move resets the fifty-move count, so only the child's value matters and the
            // distance is the nearest one of that class: 1 for a win, 101 for a cursed win.
            v = -c.wdl;
            dist = v == TB::Win ? 1 : v == TB::CursedWin ? 101 : v == TB::BlessedLoss ? -101 : v == TB::Loss ? -1 : 0;
        } else if (c.wdl == TB::Draw)
            v = TB::Draw, dist = 0;
        else if (c.dtz > 0) {
            // The opponent wins in c.dtz plies and this move adds one: 99 gives -100, still a
            // loss, while 100 gives -101, a blessed loss.
            dist = -(c.dtz + 1);
            v = dist >= -100 ? TB::Loss : TB::BlessedLoss;
        } else {
            // The mirror case: a child at -99 gives 100, a win, and one at -100 gives 101, a
            // cursed win.
            dist = -c.dtz + 1;
            v = dist <= 100 ? TB::Win : TB::CursedWin;
        }

        bestV = std::max(bestV, v);
        if (dist > 0)
            bestWin = std::min(bestWin, dist);
        // The most negative distance is the longest defence. Blessed losses lie below -100 and
        // plain losses do not, so the minimum also belongs to the class in bestV.
        if (dist < 0)
            bestLoss = std::min(bestLoss, dist);
    }

    wdl = bestV;
    dtz = bestV > 0 ? bestWin : bestV < 0 ? bestLoss : 0;
    return true;
}

// Does the DTZ file hold this position's distance exactly, in plies?
bool stored_in_plies(const Position& pos, int wdl) {
    const int flags = TB::Detail::dtz_flags(pos);
    if (flags < 0)
        return false;
    // Cursed wins and blessed losses give false whatever the flags, so check_one allows them a ply
    // of rounding.
    return (wdl == TB::Win && (flags & TB::Detail::WinPlies)) || (wdl == TB::Loss && (flags & TB::Detail::LossPlies));
}

template <typename ChildProbe>
void check_one(Position& pos, const Probe& own, ChildProbe childProbe, Result& r) {
    ++r.positions;
    int wdl, dtz;
    // A failed probe is counted once and leaves the value and distance counters alone.
    if (!own.ok || !implied(pos, childProbe, wdl, dtz)) {
        ++r.failed;
        if (r.examples.size() < 10)
            r.examples.push_back(pos.fen() + " : probe failed");
        return;
    }

    std::string note;
    if (own.wdl != wdl) {
        ++r.wdlErrors;
        note = "wdl " + std::to_string(own.wdl) + " expected " + std::to_string(wdl);
    }
    // The distance must fall on the side of the fifty-move horizon that the
    // value says.
    const int d = own.dtz;
    // These are the same limits that implied uses, with 100 plies still a win or a loss.
    const bool inRange = own.wdl == TB::Win           ? d >= 1 && d <= 100
                         : own.wdl == TB::CursedWin   ? d > 100
                         : own.wdl == TB::Draw        ? d == 0
                         : own.wdl == TB::BlessedLoss ? d < -100
                                                      : d >= -100 && d <= -1;
    if (!inRange) {
        ++r.dtzErrors;
        note += " dtz " + std::to_string(d) + " outside the range of wdl " + std::to_string(own.wdl);
    } else if (d == dtz)
        ++r.dtzExact;
    else if (sign_of(d) == sign_of(dtz) && std::abs(d - dtz) == 1 && !stored_in_plies(pos, own.wdl))
        ++r.dtzOffByOne; // files that store distances in moves round by a ply
    else {
        ++r.dtzErrors;
        note += " dtz " + std::to_string(own.dtz) + " expected " + std::to_string(dtz);
    }
    if (!note.empty() && r.examples.size() < 10)
        r.examples.push_back(pos.fen() + " :" + note);
}

} // namespace

Result check_exhaustive(const std::string& code, int threads) {
    const Material m = parse(code);
    const int n = m.n();
    uint64_t placements = 1;
    for (int i = 0; i < n; ++i)
        placements *= 64;

    // Indexed by index_of, with the white-to-move half first.
    std::vector<Probe> memo(2 * placements);

    // Runs body(sq[], stm) for every legal placement, split over threads by
    // the square of the first piece.
    auto for_all = [&](auto body, std::vector<Result>& results) {
        // Threads claim first squares from this counter, so one that finishes early takes the next
        // free square.
        std::atomic<int> nextFirst{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                // Room for eight pieces at most, the kings included.
                int sq[8];
                for (int first; (first = nextFirst++) < 64;) {
                    sq[0] = first;
                    for (uint64_t rest = 0; rest < placements / 64; ++rest) {
                        uint64_t x = rest;
                        // The remaining squares are the base-64 digits of rest: with three pieces,
                        // 200 gives sq[1] = 8 and sq[2] = 3.
                        for (int i = 1; i < n; ++i, x /= 64)
                            sq[i] = int(x % 64);
                        if (!legal_placement(m, sq))
                            continue;
                        for (Color stm : {WHITE, BLACK})
                            body(sq, stm, results[t]);
                    }
                }
            });
        // The join completes the table before the second pass starts reading it.
        for (auto& th : pool)
            th.join();
    };

    std::vector<Result> results(threads);

    // First pass: the probes of every legal position.
    for_all(
        [&](const int* sq, Color stm, Result&) {
            StateInfo st;
            Position pos;
            pos.set(make_fen(m, sq, stm), false, &st, nullptr);
            if (side_not_to_move_in_check(pos))
                return;
            // No lock is needed: each legal placement and side to move has its own index, so no
            // two threads write the same entry.
            memo[index_of(m, pos)] = probe_both(pos);
        },
        results);

    // Second pass: each position against its children.
    for_all(
        [&](const int* sq, Color stm, Result& r) {
            StateInfo st;
            Position pos;
            pos.set(make_fen(m, sq, stm), false, &st, nullptr);
            if (side_not_to_move_in_check(pos))
                return;
            auto child = [&](Position& c, bool same) { return same ? memo[index_of(m, c)] : probe_both(c); };
            check_one(pos, memo[index_of(m, pos)], child, r);
        },
        results);

    Result total;
    for (const auto& r : results)
        total.merge(r);
    return total;
}

Result check_sample(const std::string& code, int count, uint64_t seed) {
    const Material m = parse(code);
    Result r;
    // Xorshift would stay at zero for ever, so the lowest bit is set; seeds 4 and 5 therefore give
    // the same positions.
    uint64_t s = seed | 1;
    auto rnd = [&] {
        s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
        return s * 2685821657736338717ULL;
    };

    int sq[8];
    // Rejected placements do not count, while positions with failed probes do, so missing tables
    // do not keep the loop running.
    while (int(r.positions) < count) {
        // The top six bits of the random number give a square from 0 to 63.
        for (int i = 0; i < m.n(); ++i)
            sq[i] = int(rnd() >> 58);
        // Identical pieces: sort instead of rejecting.
        for (int i = 1; i < m.n(); ++i)
            for (int j = i; j > 0 && m.pieces[j] == m.pieces[j - 1] && sq[j] < sq[j - 1]; --j)
                std::swap(sq[j], sq[j - 1]);
        if (!legal_placement(m, sq))
            continue;
        StateInfo st;
        Position pos;
        pos.set(make_fen(m, sq, rnd() & 1 ? BLACK : WHITE), false, &st, nullptr);
        if (side_not_to_move_in_check(pos))
            continue;
        auto child = [](Position& c, bool) { return probe_both(c); };
        check_one(pos, probe_both(pos), child, r);
    }
    return r;
}

} // namespace TBCheck
