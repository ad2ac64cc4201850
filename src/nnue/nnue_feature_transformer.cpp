/*
 * Keeps the input-layer sums of a position current and turns them into the bytes the layer stacks
 * read. transform brings both perspectives up to date, clips their sums and returns the material
 * term. For each perspective, update_accumulator either carries an earlier state's sums forward
 * through the piece changes or calls refresh, which starts from the biases or from a cache entry
 * for the same king square. Both routes end in apply, which passes row lists to the kernels. The
 * parameters must be read first, because reading also builds the byte rows and the stamp that ties
 * cache entries to their weights.
 */
#include "nnue/nnue_feature_transformer.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "board/position.h"
#include "nnue/evaluate_nnue.h"
#include "nnue/features/half_ka_v2_hm.h"
#include "platform/platform.h"

namespace Velloran::Eval::NNUE {

using Features::HalfKAv2_hm;

bool FeatureTransformer::read_parameters(std::istream& stream) {
    read_little_endian<std::int16_t>(stream, biases, HalfDimensions);
    read_little_endian<std::int16_t>(stream, weights, std::size_t(HalfDimensions) * InputDimensions);
    read_little_endian<std::int32_t>(stream, psqt_weights, std::size_t(PSQTBuckets) * InputDimensions);
    // Runs even after a failed read: the arrays may have changed, and the new stamp keeps entries
    // built on the old weights from matching.
    compact_weights();
    return !stream.fail();
}

void FeatureTransformer::compact_weights() {
    static std::atomic<std::uint64_t> stamps{0};
    // The first stamp is 1, so 0 is never handed out and refresh can treat it as no stamp.
    weightsStamp = ++stamps;
    for (int r = 0; r < InputDimensions; ++r) {
        const std::int16_t* row = weights + std::size_t(r) * HalfDimensions;
        // A single weight outside the range, say 130, keeps the whole row in 16 bits. Its
        // byteWeights are then left as they were, so they may be read only where rowInBytes is
        // set.
        rowInBytes[r] = std::all_of(row, row + HalfDimensions, [](std::int16_t w) { return w >= -128 && w <= 127; });
        if (rowInBytes[r])
            std::copy(row, row + HalfDimensions, byteWeights + std::size_t(r) * HalfDimensions);
    }
}

int FeatureTransformer::rows_in_bytes() const { return int(std::count(rowInBytes, rowInBytes + InputDimensions, 1)); }

bool FeatureTransformer::write_parameters(std::ostream& stream) const {
    write_little_endian<std::int16_t>(stream, biases, HalfDimensions);
    write_little_endian<std::int16_t>(stream, weights, std::size_t(HalfDimensions) * InputDimensions);
    write_little_endian<std::int32_t>(stream, psqt_weights, std::size_t(PSQTBuckets) * InputDimensions);
    return !stream.fail();
}

// Rebuilds c's sums for the current board without using an earlier state. The result is written
// through pos.state(), although pos is const.
template <typename K>
void FeatureTransformer::refresh(const Position& pos, Color c, AccumulatorCache* cache) const {
    NetworkAccumulator& acc = pos.state()->accumulator;
    acc.computed[c] = true;
    static constexpr std::int32_t zeroPsqt[PSQTBuckets] = {};
    IndexList removed[2], added[2];
    if (!cache || !weightsStamp) {
        HalfKAv2_hm::append_active_indices(pos, c, added[0]);
        std::int16_t* sums[1] = {acc.sums[c]};
        std::int32_t* psqt[1] = {acc.psqt_sums[c]};
        apply<K>(biases, sums, zeroPsqt, psqt, 1, removed, added);
        return;
    }

    // The entry's pieces against the board's: each piece that differs costs
    // a row, each piece on the board costs one from scratch. An entry of
    // other weights (or none yet) is no start at all.
    const Square ksq = pos.square<KING>(c);
    // The king square fixes orientation and bucket, so within one entry a piece on a given square
    // always means the same row.
    AccumulatorCache::Entry& e = cache->entries[c][ksq];
    const int pieces = popcount(pos.pieces());
    int differing = pieces + 1;
    // A moved piece counts twice, on its old and its new square: with 30 pieces on the board, an
    // entry one quiet move away costs 2 rows instead of 30.
    if (e.weightsStamp == weightsStamp) {
        differing = 0;
        for (Color side : {WHITE, BLACK})
            for (PieceType pt : {PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING})
                differing += popcount((e.byColor[side] & e.byType[pt]) ^ pos.pieces(side, pt));
    }

    // Either way the result goes to the state and to the entry, which then
    // holds this board.
    std::int16_t* sums[2] = {e.sums, acc.sums[c]};
    std::int32_t* psqt[2] = {e.psqt_sums, acc.psqt_sums[c]};
    if (differing > pieces) {
        HalfKAv2_hm::append_active_indices(pos, c, added[0]);
        ++cache->counts.fromScratch;
        cache->counts.rows += std::uint64_t(pieces);
        apply<K>(biases, sums, zeroPsqt, psqt, 2, removed, added);
    } else {
        // Here differing is at most the number of pieces, so the lists cannot exceed their 64
        // places.
        for (Color side : {WHITE, BLACK})
            for (PieceType pt : {PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING}) {
                const Piece pc = make_piece(side, pt);
                const Bitboard was = e.byColor[side] & e.byType[pt], now = pos.pieces(side, pt);
                for (Bitboard b = was & ~now; b;)
                    removed[0].push_back(HalfKAv2_hm::make_index(c, pop_lsb(b), pc, ksq));
                for (Bitboard b = now & ~was; b;)
                    added[0].push_back(HalfKAv2_hm::make_index(c, pop_lsb(b), pc, ksq));
            }
        ++cache->counts.fromEntry;
        cache->counts.rows += std::uint64_t(differing);
        // The source is also the first target, so the kernels must be able to work in place. The
        // second pair of lists is empty, which gives the state the same sums as the entry.
        apply<K>(e.sums, sums, e.psqt_sums, psqt, 2, removed, added);
    }
    // Done only after the lists are built, since they compare against the entry's old bitboards.
    for (Color side : {WHITE, BLACK})
        e.byColor[side] = pos.pieces(side);
    for (PieceType pt : {PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING})
        e.byType[pt] = pos.pieces(pt);
    e.weightsStamp = weightsStamp;
}

// Target 0 is the source changed by the first pair of lists; target 1 continues from target 0 with
// the second pair.
template <typename K>
void FeatureTransformer::apply(const std::int16_t* from, std::int16_t* const* sums, const std::int32_t* fromPsqt,
                               std::int32_t* const* psqt, int targets, const IndexList* removed,
                               const IndexList* added) const {
    K::update_sums(from, sums, targets, removed, added, Kernels::RowTable{weights, byteWeights, rowInBytes});
    K::update_psqt(fromPsqt, psqt, targets, removed, added, psqt_weights);
}

template <typename K>
void FeatureTransformer::update_accumulator(const Position& pos, Color c, AccumulatorCache* cache) const {
    StateInfo* st = pos.state();
    if (st->accumulator.computed[c])
        return;
    if (!st->previous) {
        refresh<K>(pos, c, cache);
        return;
    }

    // Walk back to the nearest state with valid sums for c. A move of c's own
    // king changes its bucket and orientation, so the walk cannot cross it;
    // and once the changed features outnumber the pieces on the board, a
    // refresh is cheaper.
    const Piece ownKing = make_piece(c, KING);
    // Each state crossed costs its changed pieces plus one. With 32 pieces, 16 quiet moves bring
    // this to 0 and are still bridged; a 17th makes it negative. The limit also keeps the index
    // lists within capacity.
    int gain = popcount(pos.pieces());
    StateInfo* cur = st;
    StateInfo* next = nullptr;
    StateInfo* stop;
    for (;;) {
        // Only entry 0 is tested, so a king move must record the king first.
        if (cur->dirty.piece[0] == ownKing) {
            stop = cur;
            break;
        }
        gain -= cur->dirty.count + 1;
        if (gain < 0) {
            stop = cur;
            break;
        }
        next = cur;
        StateInfo* prev = cur->previous;
        // The walk ends at the oldest state even if its sums are missing.
        if (!prev->previous || prev->accumulator.computed[c]) {
            stop = prev;
            break;
        }
        cur = prev;
    }
    // Stopping at cur always leads here, because the walk only steps onto states without sums. The
    // refresh is for the current position, not for stop.
    if (!stop->accumulator.computed[c]) {
        refresh<K>(pos, c, cache);
        return;
    }

    // Incremental update from the computed state: next (the state right after
    // it) is brought up to date as well, so that its other children can start
    // from it.
    const Square ksq = pos.square<KING>(c);
    IndexList removed[2], added[2];
    HalfKAv2_hm::append_changed_indices(ksq, next->dirty, c, removed[0], added[0]);
    // Newest state first is fine, since additions commute: a knight going b1-c3-d5 adds and
    // removes c3, which cancels out.
    for (StateInfo* s = st; s != next; s = s->previous)
        HalfKAv2_hm::append_changed_indices(ksq, s->dirty, c, removed[1], added[1]);

    next->accumulator.computed[c] = true;
    st->accumulator.computed[c] = true;
    const int targets = next == st ? 1 : 2;
    std::int16_t* sums[2] = {next->accumulator.sums[c], st->accumulator.sums[c]};
    std::int32_t* psqt[2] = {next->accumulator.psqt_sums[c], st->accumulator.psqt_sums[c]};
    apply<K>(stop->accumulator.sums[c], sums, stop->accumulator.psqt_sums[c], psqt, targets, removed, added);
}

template <typename K>
std::int32_t FeatureTransformer::transform(const Position& pos, std::uint8_t* output, int bucket,
                                           AccumulatorCache* cache) const {
    if (cache)
        ++cache->counts.evaluations;
    update_accumulator<K>(pos, WHITE, cache);
    update_accumulator<K>(pos, BLACK, cache);
    const NetworkAccumulator& acc = pos.state()->accumulator;
    const Color us = pos.side_to_move();
    // The side to move always fills the first half of the output, whatever its colour.
    K::clip_transform(acc.sums[us], output, HalfDimensions);
    K::clip_transform(acc.sums[~us], output + HalfDimensions, HalfDimensions);
    // Subtracting in 64 bits avoids overflow, and the halved result fits 32 bits again. Sums of
    // 3328 and -3328 give 3328.
    return std::int32_t((std::int64_t(acc.psqt_sums[us][bucket]) - acc.psqt_sums[~us][bucket]) / 2);
}

// The object was built by placement new, so it is destroyed by hand before its memory goes back to
// the platform's allocator.
void AccumulatorCacheDeleter::operator()(AccumulatorCache* cache) const {
    if (cache) {
        cache->~AccumulatorCache();
        Platform::aligned_free(cache);
    }
}

AccumulatorCachePtr make_accumulator_cache() {
    void* mem = Platform::aligned_alloc(alignof(AccumulatorCache), sizeof(AccumulatorCache));
    // Default-initialised: only the stamps are written, the sums stay as
    // the allocator gave them until an entry is first used.
    return AccumulatorCachePtr(mem ? new (mem) AccumulatorCache : nullptr);
}

// The template bodies are in this source file, so each kernel set used elsewhere must be
// instantiated here.
template void FeatureTransformer::update_accumulator<Kernels::Scalar>(const Position&, Color, AccumulatorCache*) const;
template std::int32_t FeatureTransformer::transform<Kernels::Scalar>(const Position&, std::uint8_t*, int,
                                                                     AccumulatorCache*) const;
#if !defined(TARNWICK_SIMD_NONE)
template void FeatureTransformer::update_accumulator<Kernels::Vector>(const Position&, Color, AccumulatorCache*) const;
template std::int32_t FeatureTransformer::transform<Kernels::Vector>(const Position&, std::uint8_t*, int,
                                                                     AccumulatorCache*) const;
#endif

} // namespace Velloran::Eval::NNUE
