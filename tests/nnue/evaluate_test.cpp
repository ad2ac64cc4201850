// The network's value: bucket choice, the blends and their rounding, colour
// symmetry, the horizontal mirroring of the feature set, and the trace.
#include <gtest/gtest.h>

#include <sstream>

#include "board/position.h"
#include "nnue/evaluate_nnue.h"
#include "nnue/features/half_ka_v2_hm.h"
#include "nnue/network_image.h"
#include "nnue/nnue_network.h"
#include "nnue/nnue_test_util.h"
#include "shared/placement_fen.h"

using namespace Velloran;
using namespace Velloran::Eval::NNUE;
using Features::HalfKAv2_hm;

namespace {

// Writes the image in the network file format and reads it back through load_eval, so the tests
// evaluate with what a real file would give. The ASSERTs need a void function and on failure leave
// only this helper; the calling test runs on.
void load_image(const NetworkImage& image) {
    std::ostringstream out(std::ios::binary);
    ASSERT_TRUE(write_network(out, image));
    std::istringstream in(out.str(), std::ios::binary);
    ASSERT_TRUE(load_eval("image.nnue", in));
}

// The result is from the side to move's view. The StateInfo is declared before the position that
// is given its address, so it outlives it.
Value eval_fen(const std::string& fen, bool adjusted) {
    StateInfo st;
    Position pos;
    pos.set(fen, false, &st, nullptr);
    return evaluate(pos, adjusted);
}

// Kings on e1/e8 plus the first n - 2 of a fixed list of pieces.
std::string fen_with_pieces(int n) {
    // Entry i here belongs to piece i of the string below. Each holds 30 entries, so with the two
    // kings n may run from 2 to 32, and n = 32 gives the starting array.
    static const char* squares[] = {"a2", "b2", "c2", "d2", "e2", "f2", "g2", "h2", "a7", "b7", "c7", "d7", "e7", "f7", "g7",
                                    "h7", "a1", "b1", "c1", "d1", "f1", "g1", "h1", "a8", "b8", "c8", "d8", "f8", "g8", "h8"};
    static const char pieces[] = "PPPPPPPPppppppppRNBQBNRrnbqbnr";
    char board[64];
    std::fill(std::begin(board), std::end(board), '.');
    // Cells are rank * 8 + file with a1 = 0, so 4 is e1 and 60 is e8. In the loop below a7 becomes
    // 6 * 8 + 0 = 48.
    board[4] = 'K';
    board[60] = 'k';
    for (int i = 0; i < n - 2; ++i)
        board[(squares[i][1] - '1') * 8 + (squares[i][0] - 'a')] = pieces[i];
    std::string fen = Shared::placement_fen(board);
    return fen + " w - - 0 1";
}

} // namespace

// The table amounts to (pieces - 1) / 4: 4 pieces give 0, 5 give 1 and 32 give 7. Both ends of
// each row are covered, where an off-by-one would show.
TEST(NnueEvaluate, BucketFollowsPieceCount) {
    // Every stack answers with its own constant: stack b outputs 16 x 1000 x
    // (b + 1), the material part is zero.
    NetworkImage image;
    // The evaluation divides by 16, so stack 2 with bias 48000 answers 3000 and the value alone
    // tells which stack was used.
    for (int b = 0; b < 8; ++b)
        image.stacks[b].bias3 = 16 * 1000 * (b + 1);
    load_image(image);
    const struct {
        int lo, hi, bucket;
    } table[] = {{2, 4, 0}, {5, 8, 1}, {9, 12, 2}, {13, 16, 3}, {17, 20, 4}, {21, 24, 5}, {25, 28, 6}, {29, 32, 7}};
    for (const auto& row : table)
        for (int n = row.lo; n <= row.hi; ++n) {
            StateInfo st;
            Position pos;
            pos.set(fen_with_pieces(n), false, &st, nullptr);
            // Checks the helper first: with a wrong piece count the bucket expectations below
            // would mean nothing.
            ASSERT_EQ(popcount(pos.pieces()), n);
            EXPECT_EQ(layer_stack_bucket(pos), row.bucket) << n << " pieces";
            EXPECT_EQ(evaluate(pos, false), 1000 * (row.bucket + 1)) << n << " pieces";
        }
}

TEST(NnueEvaluate, BlendsAndRoundingTowardZero) {
    // Material weight 1600 for a white pawn seen by white, 0 for everything
    // else: with white to move the material value is (1600 - 0) / 2 = 800.
    NetworkImage image;
    // Each of the 32 king buckets has 704 features, the first 64 of them being the viewer's own
    // pawns by square, and each feature has 8 weights, one per piece-count bucket. Filling all
    // king buckets and squares makes the result independent of where king and pawn stand.
    auto setPawnWeight = [&](int w) {
        for (int kb = 0; kb < 32; ++kb)
            for (int s = 0; s < 64; ++s)
                for (int b = 0; b < 8; ++b)
                    image.psqtWeights[std::size_t(kb * 704 + s) * 8 + b] = w;
    };
    setPawnWeight(1600);
    image.stacks[0].bias3 = 160;
    load_image(image);
    const std::string fen = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"; // 3 pieces: bucket 0
    EXPECT_EQ(eval_fen(fen, false), 60);                      // (800 + 160) / 16
    // 96800 + 21600 = 118400, / 128 = 925, / 16 = 57. Each division truncates.
    EXPECT_EQ(eval_fen(fen, true), 57);                       // ((121 x 800 + 135 x 160) / 128) / 16

    // With the layer stacks silent the value is the material part alone.
    image.stacks[0].bias3 = 0;
    // Changes to the image reach the evaluation only through another load.
    load_image(image);
    EXPECT_EQ(eval_fen(fen, false), 800 / 16);
    // 96800 / 128 = 756, then / 16 = 47.
    EXPECT_EQ(eval_fen(fen, true), (121 * 800 / 128) / 16);

    // -31 / 16 is -1, not -2.
    setPawnWeight(-62);
    load_image(image);
    // The weight gives (-62 - 0) / 2 = -31. An arithmetic right shift by 4 in place of the
    // division would round down to -2.
    EXPECT_EQ(eval_fen(fen, false), -1);
}

TEST(NnueEvaluate, ColourMirroredPositionHasTheSameValue) {
    NnueTest::load_random_network(5);
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/pPppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R b KQ - 3 8",
        "6k1/5ppp/8/8/8/8/5PPP/3Q2K1 b - - 0 1",
    };
    for (const char* fen : fens) {
        StateInfo st1, st2;
        Position pos, mirrored;
        pos.set(fen, false, &st1, nullptr);
        mirrored.set(fen, false, &st2, nullptr);
        mirrored.flip();
        // Guards against a flip that does nothing, which would make the comparisons below pass
        // trivially.
        ASSERT_NE(pos.fen(), mirrored.fen());
        alignas(64) std::uint8_t a[2048], b[2048];
        const int bucket = layer_stack_bucket(pos);
        // One bucket serves both boards, as flipping keeps the piece count. The bytes can match
        // only if the two halves are ordered by side to move, not by colour.
        EXPECT_EQ(featureTransformer->transform(pos, a, bucket), featureTransformer->transform(mirrored, b, bucket));
        EXPECT_EQ(0, std::memcmp(a, b, sizeof(a))) << fen;
        EXPECT_EQ(evaluate(pos, false), evaluate(mirrored, false)) << fen;
        EXPECT_EQ(evaluate(pos, true), evaluate(mirrored, true)) << fen;
    }
}

TEST(NnueEvaluate, FeatureIndicesMirrorHorizontallyAndStayInRange) {
    // A board mirrored left to right has the same features: the king on
    // files a-d is mapped onto files e-h.
    const char* fen = "r2qk2r/pb1nbppp/1p2pn2/2pp4/3P4/1PNBPN2/PBQ2PPP/R4RK1 w kq - 0 1";
    const char* mirrored = "r2kq2r/pppbn1bp/2np2p1/4pp2/4P3/2NPBNP1/PPP2QBP/1KR4R w - - 0 1";
    StateInfo st1, st2;
    Position p1, p2;
    p1.set(fen, false, &st1, nullptr);
    p2.set(mirrored, false, &st2, nullptr);
    for (Color c : {WHITE, BLACK}) {
        IndexList a, b;
        HalfKAv2_hm::append_active_indices(p1, c, a);
        HalfKAv2_hm::append_active_indices(p2, c, b);
        // Sorted because the two boards may list their features in a different order, which makes
        // no difference to a sum.
        std::vector<unsigned> va(a.begin(), a.end()), vb(b.begin(), b.end());
        std::sort(va.begin(), va.end());
        std::sort(vb.begin(), vb.end());
        EXPECT_EQ(va, vb) << "perspective " << c;
    }
    // Every (perspective, piece, square, king square) gives an index in range,
    // and the own king's index is unique per bucket and orientation.
    for (Color c : {WHITE, BLACK})
        for (Square k = SQ_A1; k <= SQ_H8; ++k)
            for (Piece pc : Pieces)
                for (Square s = SQ_A1; s <= SQ_H8; ++s)
                    ASSERT_LT(HalfKAv2_hm::make_index(c, s, pc, k), unsigned(InputDimensions));
    // An index is the oriented square, plus 64 times the piece plane, plus 704 times the king
    // bucket. Here that is 4 + 640 + 21824 = 22468.
    EXPECT_EQ(HalfKAv2_hm::make_index(WHITE, SQ_E1, W_KING, SQ_E1), 640 + 4 + 31 * 704u);
    // Black sees the ranks flipped: e8 is 60, and 60 ^ 56 = 4, so the index equals White's.
    EXPECT_EQ(HalfKAv2_hm::make_index(BLACK, SQ_E8, B_KING, SQ_E8), 640 + 4 + 31 * 704u);
    // A king on d1 mirrors the files, so it shares bucket 31 with e1 and a2 (8) becomes h2 (15).
    EXPECT_EQ(HalfKAv2_hm::make_index(WHITE, SQ_A2, B_PAWN, SQ_D1), (int(SQ_A2) ^ 7) + 64 + 31 * 704u);
    EXPECT_EQ(HalfKAv2_hm::make_index(BLACK, SQ_H8, W_QUEEN, SQ_H8), (int(SQ_H8) ^ 56) + 576 + 28 * 704u);
}

TEST(NnueEvaluate, TraceShowsPieceValuesAndBuckets) {
    NnueTest::load_random_network(5);
    StateInfo st;
    Position pos;
    pos.set("4k3/8/8/8/8/8/4P3/R3K3 b Q - 0 1", false, &st, nullptr);
    // Kept to show that valuing pieces by taking them off leaves the position as it was.
    const std::string before = pos.fen();
    const std::string text = trace(pos);
    EXPECT_EQ(pos.fen(), before);

    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, " NNUE derived piece values:");
    std::vector<std::string> board;
    // Eight ranks of three rows (border, letters, values) and a closing border make 25 lines;
    // eight cells of 8 characters and a final bar make 65.
    for (int i = 0; i < 25; ++i) {
        std::getline(lines, line);
        ASSERT_EQ(line.size(), 65u) << i;
        board.push_back(line);
    }
    EXPECT_EQ(board[0], "+-------+-------+-------+-------+-------+-------+-------+-------+");
    // Row 22 holds the rank-1 letters, row 23 their values.
    EXPECT_EQ(board[22].substr(0, 9), "|   R   |");
    // The e-file cell starts at column 32 and its letter is 4 further in.
    EXPECT_EQ(board[22][4 * 8 + 4], 'K');
    EXPECT_EQ(board[23].substr(4 * 8, 9), "|       |"); // kings get no value
    EXPECT_EQ(board[1][4 * 8 + 4], 'k');
    // The rook's value is the drop of the white-side value when it is taken
    // off the board.
    {
        StateInfo s1, s2;
        Position with, without;
        with.set("4k3/8/8/8/8/8/4P3/R3K3 b - - 0 1", false, &s1, nullptr);
        without.set("4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", false, &s2, nullptr);
        // Black is to move, so White's value is the negated result. With 4 and 3 pieces both
        // boards use bucket 0, and the difference compares like with like.
        const Value v = -evaluate(with, false) + evaluate(without, false);
        char expected[6] = {};
        expected[0] = v < 0 ? '-' : v > 0 ? '+' : ' ';
        // 208 units make one pawn, so v = 416 gives 200 and prints as "+2.00". The digits built
        // below have room for one pawn digit only, hence the limit of 1000.
        const int cp = std::abs(100 * v / 208);
        ASSERT_LT(cp, 1000);
        expected[1] = char('0' + cp / 100), expected[2] = '.', expected[3] = char('0' + cp % 100 / 10),
        expected[4] = char('0' + cp % 10);
        EXPECT_EQ(board[23].substr(2, 5), expected);
    }
    std::getline(lines, line);
    EXPECT_EQ(line, "");
    std::getline(lines, line);
    EXPECT_EQ(line, " NNUE network contributions (Black to move)");
    for (int i = 0; i < 4; ++i)
        std::getline(lines, line);
    const NetworkTrace t = trace_evaluate(pos);
    EXPECT_EQ(t.used_bucket, 0);
    for (int b = 0; b < 8; ++b) {
        std::getline(lines, line);
        char m[8], p[8], s[8];
        format_cp_aligned_dot(t.material[b], m);
        format_cp_aligned_dot(t.positional[b], p);
        format_cp_aligned_dot(t.material[b] + t.positional[b], s);
        // The last column formats the sum of the raw values, which can differ in the last digit
        // from adding the two printed ones.
        std::string expected = "|  " + std::to_string(b) + "         |  " + m + "   |  " + p + "   |  " + s + "   |";
        if (b == 0)
            expected += " <-- this bucket is used";
        EXPECT_EQ(line, expected);
    }
    std::getline(lines, line);
    EXPECT_EQ(line, "+------------+------------+------------+------------+");
    EXPECT_FALSE(std::getline(lines, line));
}

TEST(NnueEvaluate, PrintedValueForms) {
    char buffer[8];
    format_cp_aligned_dot(208, buffer);
    EXPECT_STREQ(buffer, "+  1.00");
    format_cp_aligned_dot(-2080, buffer);
    EXPECT_STREQ(buffer, "- 10.00");
    format_cp_aligned_dot(0, buffer);
    EXPECT_STREQ(buffer, "   0.00");

    // Five characters are kept, so larger values lose decimals: 2080 is 10.00 pawns and prints
    // "+10.0". The sign follows the raw value, not the rounded one: 1 gives 100 / 208 = 0 but
    // still a plus. 207999 truncates to 999.99 and does not round up to 1000.
    const struct {
        Value v;
        const char* text;
    } shortForms[] = {{208, "+1.00"}, {2080, "+10.0"}, {-20800, "-100 "}, {0, " 0.00"}, {1, "+0.00"},
                      {-3, "-0.01"}, {207999, "+999 "}};
    for (const auto& f : shortForms) {
        char s[6] = {};
        format_cp_short(f.v, s);
        EXPECT_EQ(std::string(s, 5), std::string(f.text).substr(0, 5)) << f.v;
    }
}
