// Win/draw/loss and distance-to-zero probes: position indexing into the
// right sub-table, and the small capture search that repairs what the
// tables do not store (captures, en passant, zeroing best moves).

#include "syzygy/tbprobe.h"

#include <algorithm>
#include <utility>

#include "board/movegen.h"
#include "board/position.h"
#include "syzygy/tbregistry.h"

namespace Velloran::Tablebases {

namespace {

using namespace Detail;

constexpr int sign_of(int x) { return (x > 0) - (x < 0); }

int off_diag(Square s) { return int(rank_of(s)) - int(file_of(s)); }

bool pawns_comp(Square a, Square b) { return MapPawns[a] < MapPawns[b]; }

// The DTZ just before a zeroing move that reaches a position of value w.
int dtz_before_zeroing(WDLScore w) {
    return w == Win ? 1 : w == CursedWin ? 101 : w == BlessedLoss ? -101 : w == Loss ? -1 : 0;
}

int map_score(TBTable<WDL>*, int, int value, WDLScore) { return value - 2; }

int map_score(TBTable<DTZ>* e, int file, int value, WDLScore wdl) {
    constexpr int MapIndex[] = {1, 3, 0, 2, 0}; // Loss, BlessedLoss, -, CursedWin, Win

    const PairsData* d = e->get(0, file);
    const uint8_t flags = d->flags;

    if (flags & Mapped) {
        int start = d->map_idx[MapIndex[wdl + 2]];
        // The entry before each run holds its length.
        if (flags & Wide) {
            if (value >= le16(e->dtz_maps + 2 * (start - 1)))
                return -1;
            value = le16(e->dtz_maps + 2 * (start + value));
        } else {
            if (value >= e->dtz_maps[start - 1])
                return -1;
            value = e->dtz_maps[start + value];
        }
    }

    // Distances stored in moves become plies; fifty-move results always are.
    if ((wdl == Win && !(flags & WinPlies)) || (wdl == Loss && !(flags & LossPlies)) || wdl == CursedWin
        || wdl == BlessedLoss)
        value *= 2;

    return value + 1;
}

template <TBType Type>
int do_probe_table(const Position& pos, TBTable<Type>* e, WDLScore wdl, ProbeState* state) {
    Square squares[7] = {};
    Piece pieces[7] = {};
    int size = 0, leadPawnsCnt = 0;
    Bitboard leadPawns = 0;
    int tbFile = 0;

    // Tables store the stronger side as white, and symmetric material with
    // white to move only: otherwise swap colours and mirror the ranks.
    const bool flip = (e->key == e->mirrored_key && pos.side_to_move() == BLACK) || pos.material_key() != e->key;
    const int flipColor = flip ? 8 : 0;
    const int flipSquares = flip ? 56 : 0;
    const int stm = int(pos.side_to_move() == BLACK) ^ int(flip);

    if (e->has_pawns) {
        Piece pc = Piece(e->get(0, 0)->pieces[0] ^ flipColor);
        Bitboard b = leadPawns = pos.pieces(color_of(pc), PAWN);
        while (b)
            squares[size++] = Square(int(pop_lsb(b)) ^ flipSquares);
        leadPawnsCnt = size;
        std::swap(squares[0], *std::max_element(squares, squares + leadPawnsCnt, pawns_comp));
        tbFile = std::min(int(file_of(squares[0])), 7 - int(file_of(squares[0])));
    }

    if constexpr (Type == DTZ) {
        const PairsData* d = e->get(0, tbFile);
        if ((d->flags & STM) != stm && !(e->key == e->mirrored_key && !e->has_pawns)) {
            *state = ProbedOpponentSide;
            return 0;
        }
    }

    Bitboard b = pos.pieces() ^ leadPawns;
    while (b) {
        Square s = pop_lsb(b);
        squares[size] = Square(int(s) ^ flipSquares);
        pieces[size] = Piece(pos.piece_on(s) ^ flipColor);
        ++size;
    }

    const PairsData* d = e->get(stm, tbFile);

    // Bring the pieces into the order in which the file encodes them.
    for (int i = leadPawnsCnt; i < size - 1; ++i)
        for (int j = i + 1; j < size; ++j)
            if (d->pieces[i] == pieces[j]) {
                std::swap(pieces[i], pieces[j]);
                std::swap(squares[i], squares[j]);
                break;
            }

    // The leading piece goes to the a-d half of the board.
    if (file_of(squares[0]) > FILE_D)
        for (int i = 0; i < size; ++i)
            squares[i] = Square(int(squares[i]) ^ 7);

    uint64_t idx;

    if (e->has_pawns) {
        idx = LeadPawnIdx[leadPawnsCnt][squares[0]];
        std::stable_sort(squares + 1, squares + leadPawnsCnt, pawns_comp);
        for (int i = 1; i < leadPawnsCnt; ++i)
            idx += Binomial[i][MapPawns[squares[i]]];
    } else {
        // Without pawns the leading piece also goes to ranks 1-4, and the first
        // piece off the a1-h8 diagonal below it.
        if (rank_of(squares[0]) > RANK_4)
            for (int i = 0; i < size; ++i)
                squares[i] = Square(int(squares[i]) ^ 56);

        for (int i = 0; i < d->group_len[0]; ++i) {
            if (off_diag(squares[i]) == 0)
                continue;
            if (off_diag(squares[i]) > 0)
                for (int j = i; j < size; ++j)
                    squares[j] = Square(((squares[j] >> 3) | (squares[j] << 3)) & 63);
            break;
        }

        const Square s0 = squares[0], s1 = squares[1], s2 = squares[2];
        if (e->has_unique_pieces) {
            const int a1 = s1 > s0;
            const int a2 = (s2 > s0) + (s2 > s1);

            if (off_diag(s0))
                idx = (MapA1D1D4[s0] * 63 + (s1 - a1)) * 62 + s2 - a2;
            else if (off_diag(s1))
                idx = (6 * 63 + rank_of(s0) * 28 + MapB1H1H7[s1]) * 62 + s2 - a2;
            else if (off_diag(s2))
                idx = 6 * 63 * 62 + 4 * 28 * 62 + rank_of(s0) * 7 * 28 + (rank_of(s1) - a1) * 28 + MapB1H1H7[s2];
            else
                idx = 6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + rank_of(s0) * 7 * 6 + (rank_of(s1) - a1) * 6
                      + (rank_of(s2) - a2);
        } else
            idx = MapKK[MapA1D1D4[s0]][s1];
    }

    // Each further group of like pieces adds a combination of its squares
    // among those the earlier groups leave free.
    idx *= d->group_idx[0];
    Square* groupSq = squares + d->group_len[0];
    bool remainingPawns = e->has_pawns && e->pawn_count[1];

    for (int next = 1; d->group_len[next]; ++next) {
        std::sort(groupSq, groupSq + d->group_len[next]);
        uint64_t n = 0;
        for (int i = 0; i < d->group_len[next]; ++i) {
            int adjust = int(std::count_if(squares, groupSq, [&](Square s) { return groupSq[i] > s; }));
            n += Binomial[i + 1][groupSq[i] - adjust - 8 * remainingPawns];
        }
        remainingPawns = false;
        idx += n * d->group_idx[next];
        groupSq += d->group_len[next];
    }

    // Raw values outside what the table kind can hold mean damaged contents.
    const int raw = decompress_pairs(d, idx);
    const int value = raw < 0 || (Type == WDL && raw > 4) ? -1000 : map_score(e, tbFile, raw, wdl);
    if (value == -1000 || (Type == DTZ && value < 0)) {
        *state = Failed;
        return 0;
    }
    return value;
}

template <TBType Type>
int probe_table(const Position& pos, ProbeState* state, WDLScore wdl = Draw) {
    if (popcount(pos.pieces()) == 2) // two bare kings
        return 0;

    TBTable<Type>* e = Registry.lookup<Type>(pos.material_key());
    if (!e || !mapped(*e)) {
        *state = Failed;
        return 0;
    }
    return do_probe_table(pos, e, wdl, state);
}

// Value of the position from the captures (and, with zeroing moves, pawn
// moves) and the table. The tables hold wrong values where a capture is the
// best move, and no values at all for en-passant positions.
template <bool CheckZeroingMoves>
WDLScore search(Position& pos, ProbeState* state) {
    WDLScore value, bestValue = Loss;
    StateInfo st;

    const MoveList<GEN_LEGAL> moveList(pos);
    const std::size_t totalCount = moveList.size();
    std::size_t moveCount = 0;

    for (const ExtMove& em : moveList) {
        const Move move = em.move;
        if (!pos.capture(move) && (!CheckZeroingMoves || type_of(pos.moved_piece(move)) != PAWN))
            continue;

        ++moveCount;
        pos.do_move(move, st);
        value = WDLScore(-search<false>(pos, state));
        pos.undo_move(move);

        if (*state == Failed)
            return Draw;

        if (value > bestValue) {
            bestValue = value;
            if (value >= Win) {
                *state = BestMoveZeroesDtz;
                return value;
            }
        }
    }

    // When every legal move was tried above, the table need not be read.
    const bool noMoreMoves = moveCount && moveCount == totalCount;
    if (noMoreMoves)
        value = bestValue;
    else {
        value = WDLScore(probe_table<WDL>(pos, state));
        if (*state == Failed)
            return Draw;
    }

    if (bestValue >= value) {
        *state = bestValue > Draw || noMoreMoves ? BestMoveZeroesDtz : Success;
        return bestValue;
    }
    *state = Success;
    return value;
}

} // namespace

namespace Detail {

int dtz_flags(const Position& pos) {
    TBTable<DTZ>* e = Registry.lookup<DTZ>(pos.material_key());
    if (!e || !mapped(*e))
        return -1;
    int tbFile = 0;
    if (e->has_pawns) {
        // Same leading-pawn choice as the probe: the pawn of the leading colour
        // with the largest pawn index, on files a-d after mirroring.
        const bool flip = pos.material_key() != e->key;
        const Piece pc = Piece(e->get(0, 0)->pieces[0] ^ (flip ? 8 : 0));
        Bitboard b = pos.pieces(color_of(pc), PAWN);
        Square lead = SQ_A1;
        int best = -1;
        while (b) {
            Square s = Square(int(pop_lsb(b)) ^ (flip ? 56 : 0));
            if (MapPawns[s] > best)
                best = MapPawns[s], lead = s;
        }
        tbFile = std::min(int(file_of(lead)), 7 - int(file_of(lead)));
    }
    return e->get(0, tbFile)->flags;
}

} // namespace Detail

WDLScore probe_win_draw_loss(Position& pos, ProbeState* result) {
    *result = Success;
    return search<false>(pos, result);
}

int probe_dtz(Position& pos, ProbeState* result) {
    *result = Success;
    const WDLScore wdl = search<true>(pos, result);

    if (*result == Failed || wdl == Draw)
        return 0;

    if (*result == BestMoveZeroesDtz)
        return dtz_before_zeroing(wdl);

    int dtz = probe_table<DTZ>(pos, result, wdl);
    if (*result == Failed)
        return 0;

    if (*result != ProbedOpponentSide)
        return (dtz + 100 * (wdl == BlessedLoss || wdl == CursedWin)) * sign_of(wdl);

    // The file stores the other side to move: take the best child, one ply
    // farther away.
    StateInfo st;
    int minDTZ = 0xFFFF;

    for (const ExtMove& em : MoveList<GEN_LEGAL>(pos)) {
        const Move move = em.move;
        const bool zeroing = pos.capture(move) || type_of(pos.moved_piece(move)) == PAWN;

        pos.do_move(move, st);

        dtz = zeroing ? -dtz_before_zeroing(search<false>(pos, result)) : -probe_dtz(pos, result);

        // A mating move is always the shortest win.
        if (dtz == 1 && pos.checkers() && MoveList<GEN_LEGAL>(pos).size() == 0)
            minDTZ = 1;

        if (!zeroing)
            dtz += sign_of(dtz);

        if (dtz < minDTZ && sign_of(dtz) == sign_of(wdl))
            minDTZ = dtz;

        pos.undo_move(move);

        if (*result == Failed)
            return 0;
    }

    return minDTZ == 0xFFFF ? -1 : minDTZ;
}

} // namespace Velloran::Tablebases
