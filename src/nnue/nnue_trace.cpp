// The network section of the eval command: what each piece is worth to the
// network, and the outputs of every layer stack.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "board/position.h"
#include "nnue/evaluate_nnue.h"
#include "nnue/nnue_network.h"

namespace Velloran::Eval::NNUE {

namespace {

constexpr int PawnValue = PawnValueEg; // one pawn in the printed values

// Zero gets a blank, so an exactly level value shows neither plus nor minus.
char sign_of(Value v) { return v < 0 ? '-' : v > 0 ? '+' : ' '; }

} // namespace

// Five characters: sign and the value in pawns in a compact form.
void format_cp_short(Value v, char* buffer) {
    // The sign comes from v itself, so a value too small to show still prints as +0.00 or -0.00.
    // No terminator is written: the five characters go into the middle of a longer row.
    buffer[0] = sign_of(v);
    // Hundredths of a pawn, rounded toward zero. The size picks the layout: 123 gives 1.23, 1234
    // gives 12.3 and 12345 gives 123 followed by a blank.
    const int cp = std::abs(100 * v / PawnValue);
    if (cp >= 10000) {
        buffer[1] = char('0' + cp / 10000);
        buffer[2] = char('0' + cp % 10000 / 1000);
        buffer[3] = char('0' + cp % 1000 / 100);
        buffer[4] = ' ';
    } else if (cp >= 1000) {
        buffer[1] = char('0' + cp / 1000);
        buffer[2] = char('0' + cp % 1000 / 100);
        buffer[3] = '.';
        buffer[4] = char('0' + cp % 100 / 10);
    } else {
        buffer[1] = char('0' + cp / 100);
        buffer[2] = '.';
        buffer[3] = char('0' + cp % 100 / 10);
        buffer[4] = char('0' + cp % 10);
    }
}

namespace {

// Evaluates from scratch from white's point of view. The current state is
// detached from its history for the call, so that the sums are recomputed
// from the board as it stands, whatever the earlier states hold.
Value evaluate_from_scratch(Position& pos) {
    StateInfo* st = pos.state();
    StateInfo* previous = st->previous;
    st->previous = nullptr;
    st->accumulator.computed[WHITE] = st->accumulator.computed[BLACK] = false;
    const Value v = evaluate(pos, false);
    st->previous = previous;
    // The sums just computed may belong to a board with a piece taken off, so they are marked
    // stale again before the caller puts it back.
    st->accumulator.computed[WHITE] = st->accumulator.computed[BLACK] = false;
    return pos.side_to_move() == WHITE ? v : -v;
}

} // namespace

// Needs eight bytes: the sign, six characters of number and the terminator. The size limit of 7
// cuts off longer numbers instead of running past the buffer.
void format_cp_aligned_dot(Value v, char* buffer) {
    buffer[0] = sign_of(v);
    std::snprintf(&buffer[1], 7, "%6.2f", double(std::abs(v)) / PawnValue);
}

NetworkTrace trace_evaluate(const Position& pos) {
    alignas(CacheLineSize) std::uint8_t transformedFeatures[FeatureTransformer::OutputDimensions];
    alignas(CacheLineSize) char buffer[LayerStack::BufferSize];

    NetworkTrace t;
    for (int bucket = 0; bucket < LayerStacks; ++bucket) {
        // transform fills transformedFeatures, which propagate then reads, so the two must run in
        // this order for each bucket.
        const std::int32_t material = featureTransformer->transform(pos, transformedFeatures, bucket);
        const std::int32_t positional = network[bucket]->propagate(transformedFeatures, buffer)[0];
        // Both parts are divided separately, each rounding toward zero, so their sum can differ
        // slightly from dividing the raw total.
        t.material[bucket] = material / OutputScale;
        t.positional[bucket] = positional / OutputScale;
    }
    t.used_bucket = layer_stack_bucket(pos);
    return t;
}

std::string trace(Position& pos) {
    // Squares are 3 lines by 8 columns and share borders with their neighbours; the extra 1 closes
    // the last edge, giving 25 by 65.
    constexpr int Rows = 3 * 8 + 1, Columns = 8 * 8 + 1;
    char board[Rows][Columns + 1];
    std::memset(board, ' ', sizeof(board));
    for (auto& row : board)
        row[Columns] = '\0';

    const Value base = evaluate_from_scratch(pos);

    for (File f = FILE_A; f <= FILE_H; ++f)
        for (Rank r = RANK_1; r <= RANK_8; ++r) {
            const Square sq = make_square(f, r);
            const Piece pc = pos.piece_on(sq);
            Value v = ValueNone;

            if (pc != NO_PIECE && type_of(pc) != KING) {
                pos.remove_piece(sq);
                // The piece's worth is what White's score loses without it, so Black's pieces
                // normally come out negative. The piece must go back before the next square is
                // tried.
                v = base - evaluate_from_scratch(pos);
                pos.put_piece(pc, sq);
            }

            // Rank 8 is drawn at the top: e4, with file 4 and rank 3, starts at x = 32, y = 12.
            const int x = int(f) * 8, y = (7 - int(r)) * 3;
            for (int i = 1; i < 8; ++i)
                board[y][x + i] = board[y + 3][x + i] = '-';
            for (int i = 0; i <= 8; i += 8) {
                board[y][x + i] = board[y + 3][x + i] = '+';
                board[y + 1][x + i] = board[y + 2][x + i] = '|';
            }
            if (pc != NO_PIECE)
                board[y + 1][x + 4] = PieceToChar[pc];
            // Fills columns x + 2 to x + 6, inside the borders at x and x + 8. Empty squares and
            // kings keep ValueNone and stay blank.
            if (v != ValueNone)
                format_cp_short(v, &board[y + 2][x + 2]);
        }

    std::stringstream ss;
    ss << " NNUE derived piece values:\n";
    for (const auto& row : board)
        ss << row << '\n';
    ss << '\n';

    const NetworkTrace t = trace_evaluate(pos);

    // Unlike the board values, these figures are not negated for Black, so the heading names the
    // side to move.
    ss << " NNUE network contributions " << (pos.side_to_move() == WHITE ? "(White to move)" : "(Black to move)")
       << '\n'
       << "+------------+------------+------------+------------+\n"
       << "|   Bucket   |  Material  | Positional |   Total    |\n"
       << "|            |   (PSQT)   |  (Layers)  |            |\n"
       << "+------------+------------+------------+------------+\n";

    for (int bucket = 0; bucket < LayerStacks; ++bucket) {
        char cell[8];
        ss << "|  " << bucket << "        ";
        for (Value v : {t.material[bucket], t.positional[bucket], t.material[bucket] + t.positional[bucket]}) {
            format_cp_aligned_dot(v, cell);
            ss << " |  " << cell << "  ";
        }
        ss << " |";
        if (bucket == t.used_bucket)
            ss << " <-- this bucket is used";
        ss << '\n';
    }
    ss << "+------------+------------+------------+------------+\n";
    return ss.str();
}

} // namespace Velloran::Eval::NNUE
