// The incrementally kept input sums against sums computed from the board
// alone, over random games with every kind of move, null moves and undo; and
// the vector path of the whole evaluation against the scalar path.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "nnue/evaluate_nnue.h"
#include "nnue/features/half_ka_v2_hm.h"
#include "nnue/nnue_network.h"
#include "nnue/nnue_test_util.h"

using namespace Velloran;
using namespace Velloran::Eval::NNUE;

namespace {

// Sums of one perspective computed straight from the board with plain loops,
// sharing nothing with the engine's update code but the feature index.
struct Reference {
    std::int16_t sums[TransformedFeatureDimensions];
    std::int32_t psqt[PSQTBuckets];
};

Reference reference(const Position& pos, Color c) {
    const FeatureTransformer& ft = *featureTransformer;
    std::uint16_t sums[TransformedFeatureDimensions];
    std::uint32_t psqt[PSQTBuckets] = {};
    for (int k = 0; k < TransformedFeatureDimensions; ++k)
        sums[k] = std::uint16_t(ft.biases[k]);
    const Square ksq = pos.square<KING>(c);
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        const Piece pc = pos.piece_on(s);
        if (pc == NO_PIECE)
            continue;
        const std::size_t idx = Features::HalfKAv2_hm::make_index(c, s, pc, ksq);
        EXPECT_LT(idx, std::size_t(InputDimensions));
        for (int k = 0; k < TransformedFeatureDimensions; ++k)
            sums[k] = std::uint16_t(sums[k] + std::uint16_t(ft.weights[idx * TransformedFeatureDimensions + k]));
        for (int b = 0; b < PSQTBuckets; ++b)
            psqt[b] += std::uint32_t(ft.psqt_weights[idx * PSQTBuckets + b]);
    }
    Reference r;
    for (int k = 0; k < TransformedFeatureDimensions; ++k)
        r.sums[k] = std::int16_t(sums[k]);
    for (int b = 0; b < PSQTBuckets; ++b)
        r.psqt[b] = std::int32_t(psqt[b]);
    return r;
}

bool matches(const Position& pos, Color c) {
    const Reference r = reference(pos, c);
    const NetworkAccumulator& acc = pos.state()->accumulator;
    return std::memcmp(acc.sums[c], r.sums, sizeof(r.sums)) == 0
           && std::memcmp(acc.psqt_sums[c], r.psqt, sizeof(r.psqt)) == 0;
}

struct Start {
    const char* fen;
    bool chess960;
};

// Positions rich in special moves: both castlings, promotions with capture,
// en passant for both colours, and Chess960 castlings where the king or the
// rook lands on the other's origin.
const Start Starts[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
    {"r3k2r/pPppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false},
    {"r3k2r/8/8/8/3pP3/8/1p6/R3K2R b KQkq e3 0 1", false},
    {"rk2r3/pppppppp/8/8/8/8/PPPPPPPP/RK2R3 w AEae - 0 1", true},
    {"5kr1/pppppppp/8/8/8/8/PPPPPPPP/5KR1 w Gg - 0 1", true},
    {"r1k1r1n1/7P/8/8/8/8/p7/RNK1R3 b AEae - 0 1", true},
};

struct MoveCounts {
    int castlings = 0, castlings960 = 0, enPassants = 0, promotionCaptures = 0, captures = 0, nulls = 0, undos = 0, kingMoves = 0;
};

// Plays random games: special moves are preferred when available, some plies
// are null moves or take the last move back, and only some plies are
// evaluated, so that updates bridge several states. Calls check(pos) at
// every ply.
template <typename Check>
void play_random_games(int gamesPerStart, int plies, MoveCounts& counts, Check check) {
    std::mt19937_64 rng(7);
    for (const Start& start : Starts)
        for (int g = 0; g < gamesPerStart; ++g) {
            std::vector<StateInfo> states(plies + 1);
            std::vector<Move> played; // NULL_MOVE for null moves
            Position pos;
            pos.set(start.fen, start.chess960, &states[0], nullptr);
            check(pos);
            for (int ply = 0; ply < plies; ++ply) {
                const int roll = int(rng() % 100);
                if (!played.empty() && roll < 15) {
                    const Move m = played.back();
                    played.pop_back();
                    if (m == NULL_MOVE)
                        pos.unmake_null_move();
                    else
                        pos.undo_move(m);
                    counts.undos++;
                } else if (roll < 20 && !pos.checkers()) {
                    pos.make_null_move(states[played.size() + 1]);
                    played.push_back(NULL_MOVE);
                    counts.nulls++;
                } else {
                    MoveList<GEN_LEGAL> list(pos);
                    if (list.size() == 0)
                        break;
                    std::vector<Move> special;
                    for (const auto& m : list)
                        if (type_of(m.move) != MOVE_NORMAL || pos.capture(m.move))
                            special.push_back(m.move);
                    const Move m = !special.empty() && rng() % 2 ? special[rng() % special.size()]
                                                                 : list.begin()[rng() % list.size()].move;
                    counts.castlings += type_of(m) == MOVE_CASTLING;
                    counts.castlings960 += type_of(m) == MOVE_CASTLING && start.chess960;
                    counts.enPassants += type_of(m) == MOVE_EN_PASSANT;
                    counts.promotionCaptures += type_of(m) == MOVE_PROMOTION && pos.capture(m);
                    counts.captures += pos.capture(m);
                    counts.kingMoves += type_of(pos.moved_piece(m)) == KING;
                    pos.do_move(m, states[played.size() + 1]);
                    played.push_back(m);
                }
                check(pos);
            }
        }
}

std::size_t HalfKAv2_hm_index(Color c, Square s, Piece pc, Square ksq) {
    return Features::HalfKAv2_hm::make_index(c, s, pc, ksq);
}

class NnueAccumulator : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NnueTest::load_random_network(11); }
};

} // namespace

// Random games through one set of kernels: whenever a state holds sums
// (computed now, left by an earlier update, or reached again by undo), they
// equal the sums computed from the board alone.
template <typename K>
void check_incremental_against_refresh() {
    std::mt19937_64 rng(3);
    MoveCounts counts;
    int checked = 0, carriedOver = 0;
    play_random_games(24, 60, counts, [&](Position& pos) {
        for (Color c : {WHITE, BLACK})
            if (pos.state()->accumulator.computed[c]) {
                // Sums left valid by an earlier update (a state reached again
                // by undo, or validated on the way to a later one).
                ASSERT_TRUE(matches(pos, c)) << pos.fen() << " perspective " << c;
                carriedOver++;
            }
        if (rng() % 2)
            return;
        alignas(64) std::uint8_t out[2048];
        featureTransformer->transform<K>(pos, out, 0);
        for (Color c : {WHITE, BLACK}) {
            ASSERT_TRUE(pos.state()->accumulator.computed[c]);
            ASSERT_TRUE(matches(pos, c)) << pos.fen() << " perspective " << c;
        }
        checked++;
    });
    std::cout << "checked " << checked << " carried " << carriedOver << " castlings " << counts.castlings << " (Chess960 " << counts.castlings960 << ")" << " ep " << counts.enPassants << " promo-captures " << counts.promotionCaptures << " nulls " << counts.nulls << " undos " << counts.undos << std::endl;
    EXPECT_GT(checked, 1000);
    EXPECT_GT(carriedOver, 1000);
    EXPECT_GT(counts.castlings, 20);
    EXPECT_GT(counts.castlings960, 10);
    EXPECT_GT(counts.enPassants, 10);
    EXPECT_GT(counts.promotionCaptures, 10);
    EXPECT_GT(counts.nulls, 100);
    EXPECT_GT(counts.undos, 100);
    EXPECT_GT(counts.kingMoves, 100);
}

TEST_F(NnueAccumulator, IncrementalEqualsRefreshAtEveryPly) {
    // The test network's weights all fit in bytes, so every row is read from
    // its byte copy.
    ASSERT_EQ(featureTransformer->rows_in_bytes(), InputDimensions);
    check_incremental_against_refresh<Kernels::Active>();
}

// Every third row with one weight outside the byte range: those rows are read
// as 16-bit weights, the others as bytes, and the sums are the same.
TEST_F(NnueAccumulator, IncrementalEqualsRefreshWithRowsBeyondBytes) {
    FeatureTransformer& ft = *featureTransformer;
    std::vector<std::int16_t> saved(ft.weights, ft.weights + std::size_t(InputDimensions) * 1024);
    for (int r = 0; r < InputDimensions; r += 3)
        ft.weights[std::size_t(r) * 1024 + r % 1024] = std::int16_t(r % 2 ? -300 : 200);
    ft.compact_weights();
    EXPECT_EQ(ft.rows_in_bytes(), InputDimensions - (InputDimensions + 2) / 3);
    check_incremental_against_refresh<Kernels::Active>();
    std::copy(saved.begin(), saved.end(), ft.weights);
    ft.compact_weights();
    EXPECT_EQ(ft.rows_in_bytes(), InputDimensions);
}

// The scalar reference kernels take the same incremental road (the vector
// path is compared with it from scratch below).
TEST_F(NnueAccumulator, ScalarIncrementalEqualsRefreshAtEveryPly) {
    check_incremental_against_refresh<Kernels::Scalar>();
}

TEST_F(NnueAccumulator, WalkBridgesStatesWithinBudgetAndStopsAtOwnKingMove) {
    // From a computed root, 16 quiet knight moves with 32 pieces on the board
    // are bridged incrementally (the state after the root is validated on the
    // way); a 17th makes a refresh cheaper, which validates nothing else.
    const char* knightTour[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int moves : {16, 17}) {
        std::vector<StateInfo> states(moves + 1);
        Position pos;
        pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &states[0], nullptr);
        alignas(64) std::uint8_t out[2048];
        featureTransformer->transform(pos, out, 0);
        for (int i = 0; i < moves; ++i) {
            const char* text = knightTour[i % 4];
            const Square from = make_square(File(text[0] - 'a'), Rank(text[1] - '1'));
            const Square to = make_square(File(text[2] - 'a'), Rank(text[3] - '1'));
            pos.do_move(make_move(from, to), states[i + 1]);
        }
        featureTransformer->transform(pos, out, 0);
        EXPECT_TRUE(matches(pos, WHITE) && matches(pos, BLACK));
        EXPECT_EQ(states[1].accumulator.computed[WHITE], moves == 16) << moves << " moves";
        EXPECT_EQ(states[1].accumulator.computed[BLACK], moves == 16) << moves << " moves";
        EXPECT_FALSE(states[2].accumulator.computed[WHITE]);
    }

    // A null move costs one in the budget: 15 knight moves (2 each) and two
    // null moves are still bridged, a third null move is one too many.
    for (int nulls : {2, 3}) {
        std::vector<StateInfo> states(15 + nulls + 1);
        Position pos;
        pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &states[0], nullptr);
        alignas(64) std::uint8_t out[2048];
        featureTransformer->transform(pos, out, 0);
        for (int i = 0; i < 15; ++i) {
            const char* text = knightTour[i % 4];
            pos.do_move(make_move(make_square(File(text[0] - 'a'), Rank(text[1] - '1')),
                                  make_square(File(text[2] - 'a'), Rank(text[3] - '1'))),
                        states[i + 1]);
        }
        for (int i = 0; i < nulls; ++i)
            pos.make_null_move(states[16 + i]);
        featureTransformer->transform(pos, out, 0);
        EXPECT_TRUE(matches(pos, WHITE) && matches(pos, BLACK));
        EXPECT_EQ(states[1].accumulator.computed[WHITE], nulls == 2) << nulls << " null moves";
    }

    // A rook move, then a king move of black: black's sums are refreshed (the
    // state before is not validated), white's are carried incrementally
    // across the king move.
    std::vector<StateInfo> states(3);
    Position pos;
    pos.set("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K2R w K - 0 1", false, &states[0], nullptr);
    alignas(64) std::uint8_t out[2048];
    featureTransformer->transform(pos, out, 0);
    pos.do_move(make_move(SQ_H1, SQ_H5), states[1]);
    pos.do_move(make_move(SQ_E8, SQ_D8), states[2]); // black king: black refreshes
    featureTransformer->transform(pos, out, 0);
    EXPECT_TRUE(states[1].accumulator.computed[WHITE]);
    EXPECT_FALSE(states[1].accumulator.computed[BLACK]);
    EXPECT_TRUE(matches(pos, WHITE) && matches(pos, BLACK));

    // Castling is a king move of the castling side.
    std::vector<StateInfo> castle(3);
    pos.set("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K2R w K - 0 1", false, &castle[0], nullptr);
    featureTransformer->transform(pos, out, 0);
    pos.do_move(make<MOVE_CASTLING>(SQ_E1, SQ_H1), castle[1]);
    EXPECT_EQ(castle[1].dirty.piece[0], W_KING);
    pos.do_move(make_move(SQ_A7, SQ_A6), castle[2]);
    featureTransformer->transform(pos, out, 0);
    EXPECT_FALSE(castle[1].accumulator.computed[WHITE]);
    EXPECT_TRUE(castle[1].accumulator.computed[BLACK]);
    EXPECT_TRUE(matches(pos, WHITE) && matches(pos, BLACK));
}

TEST_F(NnueAccumulator, VectorPathEqualsScalarPath) {
    // Every position of the random games is evaluated through the vector
    // kernels and through the scalar reference, both from scratch: the sums,
    // the clipped bytes, every layer's output (the whole propagation buffer)
    // and the final values must agree bit for bit.
    MoveCounts counts;
    int positions = 0;
    play_random_games(8, 50, counts, [&](Position& pos) {
        StateInfo* st = pos.state();
        StateInfo* previous = st->previous;
        st->previous = nullptr; // force refreshes on both paths

        const int bucket = layer_stack_bucket(pos);
        alignas(64) std::uint8_t outV[2048], outS[2048];
        alignas(64) char bufV[LayerStack::BufferSize] = {}, bufS[LayerStack::BufferSize] = {};

        st->accumulator.computed[WHITE] = st->accumulator.computed[BLACK] = false;
        const std::int32_t psqtS = featureTransformer->transform<Kernels::Scalar>(pos, outS, bucket);
        NetworkAccumulator scalarAcc;
        std::memcpy(&scalarAcc, &st->accumulator, sizeof(scalarAcc));

        st->accumulator.computed[WHITE] = st->accumulator.computed[BLACK] = false;
        const std::int32_t psqtV = featureTransformer->transform<Kernels::Active>(pos, outV, bucket);
        ASSERT_EQ(0, std::memcmp(scalarAcc.sums, st->accumulator.sums, sizeof(scalarAcc.sums)));
        ASSERT_EQ(0, std::memcmp(scalarAcc.psqt_sums, st->accumulator.psqt_sums, sizeof(scalarAcc.psqt_sums)));
        ASSERT_EQ(0, std::memcmp(outV, outS, sizeof(outV))) << pos.fen();
        ASSERT_EQ(psqtV, psqtS);

        const std::int32_t posV = network[bucket]->propagate<Kernels::Active>(outV, bufV)[0];
        const std::int32_t posS = network[bucket]->propagate<Kernels::Scalar>(outS, bufS)[0];
        ASSERT_EQ(0, std::memcmp(bufV, bufS, sizeof(bufV))) << pos.fen();
        ASSERT_EQ(posV, posS);
        ASSERT_EQ(evaluate(pos, false), Value((psqtS + posS) / 16));
        ASSERT_EQ(evaluate(pos, true), Value(((121 * psqtS + 135 * posS) / 128) / 16));

        st->previous = previous;
        positions++;
    });
    EXPECT_GT(positions, 2000);
}

TEST_F(NnueAccumulator, SecondEvaluationOfSamePositionReusesSums) {
    StateInfo st;
    Position pos;
    pos.set("r3k2r/pPppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, &st, nullptr);
    const Value first = evaluate(pos, true);
    // Spoil the stored sums: a second call that recomputed would not see it.
    st.accumulator.sums[WHITE][0] ^= 0x1234;
    st.accumulator.sums[BLACK][5] ^= 0x0F0F;
    alignas(64) std::uint8_t out[2048];
    featureTransformer->transform(pos, out, 0);
    EXPECT_FALSE(matches(pos, WHITE));
    st.accumulator.computed[WHITE] = st.accumulator.computed[BLACK] = false;
    EXPECT_EQ(evaluate(pos, true), first);
}

TEST_F(NnueAccumulator, UpdateReadsOnlyTheChangedFeatures) {
    // After the parent is computed, the weight row of a feature that a quiet
    // knight move leaves alone is altered: the child's sums must be the
    // parent's minus the knight's old row plus its new one, untouched by the
    // altered row (a recomputation from scratch would see it). Once with the
    // row still in the byte range (byte rows), once beyond it (16-bit rows).
    FeatureTransformer& ft = *featureTransformer;
    const std::size_t untouched = HalfKAv2_hm_index(WHITE, SQ_A1, W_ROOK, SQ_E1);
    const std::size_t from = HalfKAv2_hm_index(WHITE, SQ_G1, W_KNIGHT, SQ_E1);
    const std::size_t to = HalfKAv2_hm_index(WHITE, SQ_F3, W_KNIGHT, SQ_E1);
    for (const int change : {50, 1000}) {
        StateInfo s0, s1;
        Position pos;
        pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &s0, nullptr);
        alignas(64) std::uint8_t out[2048];
        featureTransformer->transform(pos, out, 0);

        std::vector<std::int16_t> saved(ft.weights + untouched * 1024, ft.weights + (untouched + 1) * 1024);
        for (int k = 0; k < 1024; ++k)
            ft.weights[untouched * 1024 + k] = std::int16_t(ft.weights[untouched * 1024 + k] + change);
        ft.compact_weights();
        EXPECT_EQ(bool(ft.rowInBytes[untouched]), change < 100);

        pos.do_move(make_move(SQ_G1, SQ_F3), s1);
        featureTransformer->transform(pos, out, 0);
        for (int k = 0; k < 1024; ++k) {
            const std::int16_t expected = std::int16_t(std::uint16_t(s0.accumulator.sums[WHITE][k])
                                                       - std::uint16_t(ft.weights[from * 1024 + k])
                                                       + std::uint16_t(ft.weights[to * 1024 + k]));
            ASSERT_EQ(s1.accumulator.sums[WHITE][k], expected) << "lane " << k << ", change " << change;
        }
        EXPECT_FALSE(matches(pos, WHITE));

        std::copy(saved.begin(), saved.end(), ft.weights + untouched * 1024);
        ft.compact_weights();
        EXPECT_TRUE(matches(pos, WHITE));
    }
}

// Refreshes through a thread's cache of earlier refreshes: at every ply of
// the random games the sums equal those from the board alone, through both
// kernels on one cache (entries filled through one are read through the
// other). Then the weights change: the cache must start over instead of
// handing out sums of the old weights, and again when they change back.
TEST_F(NnueAccumulator, RefreshThroughCacheEqualsRefreshFromScratch) {
    const AccumulatorCachePtr cache = make_accumulator_cache();
    ASSERT_TRUE(cache);
    std::mt19937_64 rng(5);
    int refreshes = 0;
    auto check = [&](Position& pos) {
        StateInfo* st = pos.state();
        StateInfo* previous = st->previous;
        // Half of the evaluations are refreshes; the others may be too (after
        // a king move, or past the walk's budget).
        const bool refresh = rng() % 2;
        if (refresh) {
            st->previous = nullptr;
            st->accumulator.computed[WHITE] = st->accumulator.computed[BLACK] = false;
        }
        alignas(64) std::uint8_t out[2048];
        if (rng() % 2)
            featureTransformer->transform<Kernels::Scalar>(pos, out, 0, cache.get());
        else
            featureTransformer->transform<Kernels::Active>(pos, out, 0, cache.get());
        st->previous = previous;
        refreshes += refresh;
        for (Color c : {WHITE, BLACK})
            ASSERT_TRUE(matches(pos, c)) << pos.fen() << " perspective " << c;
    };
    MoveCounts counts;
    play_random_games(12, 60, counts, check);
    EXPECT_GT(refreshes, 2000);
    // Both ways of refreshing through the cache were checked.
    EXPECT_GT(cache->counts.fromEntry, 1000u);
    EXPECT_GT(cache->counts.fromScratch, 10u);

    FeatureTransformer& ft = *featureTransformer;
    std::vector<std::int16_t> saved(ft.weights, ft.weights + std::size_t(InputDimensions) * 1024);
    for (std::size_t i = 0; i < saved.size(); i += 7)
        ft.weights[i] = std::int16_t(ft.weights[i] + 3);
    ft.compact_weights();
    play_random_games(2, 60, counts, check);
    std::copy(saved.begin(), saved.end(), ft.weights);
    ft.compact_weights();
    play_random_games(2, 60, counts, check);
}

// Which start a refresh through the cache takes, and what it costs: the
// entry of the king square when the pieces that differ from it are no more
// than the pieces on the board (a row each), else the biases (a row per
// piece on the board); and always the biases for an entry filled with other
// weights. The sums are right either way.
TEST_F(NnueAccumulator, CacheRefreshTakesTheCheaperStart) {
    struct Case {
        const char* first;  // fills the entry of white's king square
        const char* second; // refreshed next, white's king on the same square
        bool newWeights;    // the weights change between the two
        bool fromEntry;
        std::uint64_t rows;
    };
    const Case cases[] = {
        // One pawn moved: two rows from the entry, 32 from scratch.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", false, true, 2},
        // Down to three pieces: 29 removed against 3.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", false, false, 3},
        // Up from three pieces to the full board: 29 added against 32.
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, true, 29},
        // Half the board differs (16 pawns off, 16 others stay): 16 against 16.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rnbqkbnr/8/8/8/8/8/8/RNBQKBNR w KQkq - 0 1", false,
         true, 16},
        // 17 rows against 15: the biases.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rnbqkbn1/8/8/8/8/8/8/RNBQKBNR w KQq - 0 1", false,
         false, 15},
        // The same board, but the entry holds the sums of other weights.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true, false, 32},
    };
    FeatureTransformer& ft = *featureTransformer;
    for (const Case& c : cases) {
        const AccumulatorCachePtr cache = make_accumulator_cache();
        ASSERT_TRUE(cache);
        StateInfo st1, st2;
        Position pos;
        pos.set(c.first, false, &st1, nullptr);
        ft.update_accumulator(pos, WHITE, cache.get());
        ASSERT_EQ(cache->counts.fromScratch, 1u) << c.first << ": a new cache has no valid entry";
        const std::int16_t saved = ft.weights[5];
        if (c.newWeights) {
            ft.weights[5] = std::int16_t(saved + 1);
            ft.compact_weights();
        }
        const AccumulatorCache::Counts before = cache->counts;
        pos.set(c.second, false, &st2, nullptr);
        ft.update_accumulator(pos, WHITE, cache.get());
        EXPECT_EQ(cache->counts.fromEntry - before.fromEntry, c.fromEntry ? 1u : 0u) << c.second;
        EXPECT_EQ(cache->counts.fromScratch - before.fromScratch, c.fromEntry ? 0u : 1u) << c.second;
        EXPECT_EQ(cache->counts.rows - before.rows, c.rows) << c.second;
        EXPECT_TRUE(matches(pos, WHITE)) << c.second;
        // The entry now holds the second board: the same board again costs
        // nothing and is still right.
        st2.accumulator.computed[WHITE] = false;
        const AccumulatorCache::Counts again = cache->counts;
        ft.update_accumulator(pos, WHITE, cache.get());
        EXPECT_EQ(cache->counts.fromEntry - again.fromEntry, 1u) << c.second;
        EXPECT_EQ(cache->counts.rows - again.rows, 0u) << c.second;
        EXPECT_TRUE(matches(pos, WHITE)) << c.second;
        if (c.newWeights) {
            ft.weights[5] = saved;
            ft.compact_weights();
        }
    }
}
