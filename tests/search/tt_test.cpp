#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

#include "engine_process.h"
#include "search/tt.h"

namespace Velloran {
namespace {

// A table of 1 MB, cleared, with generation 0 records for every test.
class TTTest : public ::testing::Test {
protected:
    void SetUp() override {
        TT.resize(1, 1);
        TT.clear(1);
    }
    // A key that lands in the same bucket as base but has another check key.
    static uint64_t same_bucket_other_check(uint64_t base, uint16_t check) {
        return (base & ~uint64_t(0xFFFF)) | check;
    }
};

TEST_F(TTTest, FreshTableIsEmpty) {
    EXPECT_EQ(TT.hashfull(), 0);
    for (uint64_t key : {0x1234567890ABCDEFULL, 0xFFFFFFFFFFFFFFFFULL, 42ULL}) {
        bool found = true;
        TTRecord* r = TT.probe(key, found);
        EXPECT_FALSE(found);
        EXPECT_EQ(r, TT.bucket_for(key));
    }
}

TEST_F(TTTest, StoreThenProbeGivesTheRecordBack) {
    const uint64_t key = 0xDEADBEEF12345678ULL;
    bool found;
    TTRecord* r = TT.probe(key, found);
    r->store(key, 123, true, LOWER_BOUND, 9, make_move(SQ_E2, SQ_E4), -45);

    TTRecord* again = TT.probe(key, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(again, r);
    EXPECT_EQ(again->value(), 123);
    EXPECT_EQ(again->eval(), -45);
    EXPECT_EQ(again->depth(), 9);
    EXPECT_TRUE(again->is_pv());
    EXPECT_EQ(again->bound(), LOWER_BOUND);
    EXPECT_EQ(again->move(), make_move(SQ_E2, SQ_E4));
}

TEST_F(TTTest, EmptyRecordBeforeMatchIsReturnedAsNotFound) {
    const uint64_t key = 0x0123456789AB0007ULL;
    TTRecord* r = TT.bucket_for(key);
    // Only the second slot holds the position.
    r[1].store(key, 50, false, EXACT_BOUND, 3, NO_MOVE, 0);
    bool found = true;
    EXPECT_EQ(TT.probe(key, found), &r[0]);
    EXPECT_FALSE(found);
}

TEST_F(TTTest, MoveSurvivesOnlyForTheSamePosition) {
    const uint64_t key = 0xABCDEF0011223344ULL;
    const Move m = make_move(SQ_G1, SQ_F3);
    bool found;
    TTRecord* r = TT.probe(key, found);
    r->store(key, 10, false, LOWER_BOUND, 5, m, 0);
    r->store(key, 20, false, EXACT_BOUND, 6, NO_MOVE, 0);
    EXPECT_EQ(r->move(), m);
    EXPECT_EQ(r->value(), 20);

    r->store(same_bucket_other_check(key, 0x9999), 30, false, UPPER_BOUND, 1, NO_MOVE, 0);
    EXPECT_EQ(r->move(), NO_MOVE);
}

TEST_F(TTTest, ShallowerNonExactStoreIsIgnored) {
    const uint64_t key = 0x5555AAAA5555AAAAULL;
    bool found;
    TTRecord* r = TT.probe(key, found);
    r->store(key, 100, false, LOWER_BOUND, 10, NO_MOVE, 0); // stored depth byte 17

    // depth + 7 + 2 * pv <= 17 - 4 is ignored.
    r->store(key, 200, false, UPPER_BOUND, 6, NO_MOVE, 0);
    EXPECT_EQ(r->value(), 100);
    r->store(key, 201, true, UPPER_BOUND, 4, NO_MOVE, 0);
    EXPECT_EQ(r->value(), 100);
    // One more ply (or the PV flag) is enough.
    r->store(key, 202, true, UPPER_BOUND, 5, NO_MOVE, 0);
    EXPECT_EQ(r->value(), 202);
    // An exact bound always overwrites.
    r->store(key, 300, false, EXACT_BOUND, -6, NO_MOVE, 0);
    EXPECT_EQ(r->value(), 300);
    EXPECT_EQ(r->depth(), -6);
}

TEST_F(TTTest, ReplacementPrefersOldAndShallowRecords) {
    const uint64_t key = 0x1111222233334444ULL;
    TTRecord* r = TT.bucket_for(key);
    r[0].store(same_bucket_other_check(key, 1), 0, false, LOWER_BOUND, 10 - 7, NO_MOVE, 0);
    r[1].store(same_bucket_other_check(key, 2), 0, false, LOWER_BOUND, 12 - 7, NO_MOVE, 0);
    TT.next_generation();
    r[2].store(same_bucket_other_check(key, 3), 0, false, LOWER_BOUND, 9 - 7, NO_MOVE, 0);
    ASSERT_EQ(TT.generation(), 8);

    // Worths 10 - 8, 12 - 8 and 9: the first record goes.
    bool found = true;
    EXPECT_EQ(TT.probe(same_bucket_other_check(key, 4), found), &r[0]);
    EXPECT_FALSE(found);

    // Ties keep the earlier record.
    r[0].stored_depth = r[1].stored_depth;
    EXPECT_EQ(TT.probe(same_bucket_other_check(key, 4), found), &r[0]);
}

TEST_F(TTTest, ProbeRefreshesAgeAndHashfullCountsCurrentGeneration) {
    // Fill the first 1000 buckets' first records in generation 0.
    for (uint64_t b = 0; b < 1000; ++b) {
        TTRecord* r = reinterpret_cast<TTBucket*>(TT.bucket_for(0))[b].record;
        r->store(0x10000 + b, 0, false, EXACT_BOUND, 1, NO_MOVE, 0);
    }
    EXPECT_EQ(TT.hashfull(), 333);
    TT.next_generation();
    EXPECT_EQ(TT.hashfull(), 0);

    // A hit moves the record into the current generation, keeping its flags.
    TTRecord* first = TT.bucket_for(0);
    first->store(0x77, 0, true, LOWER_BOUND, 1, NO_MOVE, 0);
    TT.next_generation();
    bool found;
    ASSERT_EQ(TT.probe(0x77, found), first);
    ASSERT_TRUE(found);
    EXPECT_EQ(first->age_bound & 0xF8, TT.generation());
    EXPECT_TRUE(first->is_pv());
    EXPECT_EQ(first->bound(), LOWER_BOUND);
}

// Every thread probes the shared table at every node: a probe of a record
// that is already in the current generation must only read, or the bucket's
// cache line would be taken from all other threads that read it. The child
// makes the bucket's page read-only, so any store there kills it.
using TTProbeDeathTest = TTTest;
TEST_F(TTProbeDeathTest, HitInTheCurrentGenerationOnlyReads) {
    constexpr uint64_t key = 0x123456789ABCDEF0;
    bool found;
    TT.probe(key, found)->store(key, 40, true, LOWER_BOUND, 6, make_move(SQ_G1, SQ_F3), 12);
    TTRecord* const r = TT.bucket_for(key);
    void* const page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(r) & ~uintptr_t(4095));
    EXPECT_EXIT(
        {
            if (mprotect(page, 4096, PROT_READ) != 0)
                std::exit(2);
            bool hit;
            const TTRecord* e = TT.probe(key, hit);
            std::exit(hit && e == r && e->depth() == 6 && e->bound() == LOWER_BOUND ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TTTest, ClearEmptiesAndKeepsGeneration) {
    bool found;
    TT.probe(99, found)->store(99, 1, false, EXACT_BOUND, 3, make_move(SQ_A2, SQ_A3), 0);
    TT.next_generation();
    const uint8_t gen = TT.generation();
    TT.clear(3);
    EXPECT_EQ(TT.generation(), gen);
    TTRecord* r = TT.probe(99, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(r->move(), NO_MOVE);
}

TEST(TTSlices, WorkersShareTheBucketsWithTheRestOnTheLast) {
    struct Case { uint64_t count; size_t workers; std::vector<uint64_t> lengths; };
    for (const Case& c : std::vector<Case>{{10, 3, {3, 3, 4}}, {10, 1, {10}}, {32768, 4, {8192, 8192, 8192, 8192}},
                                           {2, 3, {0, 0, 2}}}) {
        uint64_t next = 0;
        for (size_t i = 0; i < c.workers; ++i) {
            auto s = TranspositionTable::clear_slice(c.count, i, c.workers);
            EXPECT_EQ(s.start, next) << c.count << "/" << c.workers << " worker " << i;
            EXPECT_EQ(s.length, c.lengths[i]) << c.count << "/" << c.workers << " worker " << i;
            next = s.start + s.length;
        }
        EXPECT_EQ(next, c.count);
    }
}

TEST(TTValues, MateAndTablebaseScoresAreStoredRelativeToTheNode) {
    struct Case { Value v; int ply; Value stored; };
    for (const Case& c : std::vector<Case>{{100, 7, 100}, {-31507, 3, -31507}, {31508, 3, 31511},
                                           {-31508, 3, -31511}, {ValueMate - 10, 5, ValueMate - 5}}) {
        EXPECT_EQ(to_table_value(c.v, c.ply), c.stored) << c.v;
        EXPECT_EQ(from_table_value(c.stored, c.ply, 0), c.v) << c.v;
    }
}

TEST(TTValues, MatesTheFiftyMoveRuleMaySpoilAreNotTrusted) {
    EXPECT_EQ(from_table_value(ValueMate - 10, 5, 95), 31753);
    EXPECT_EQ(from_table_value(ValueMate - 10, 5, 0), ValueMate - 15);
    EXPECT_EQ(from_table_value(-ValueMate + 10, 5, 95), -31753);
    EXPECT_EQ(from_table_value(-ValueMate + 10, 5, 0), -ValueMate + 15);
    // Tablebase wins are not mates and keep their distance.
    EXPECT_EQ(from_table_value(31600, 5, 99), 31595);
    EXPECT_EQ(from_table_value(ValueNone, 5, 0), ValueNone);
}

// A size that cannot be had leaves the table at its previous size, cleared
// and working; the caller tells the user, so nothing goes to standard error.
TEST_F(TTTest, UnallocatableSizeKeepsThePreviousTable) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TT.resize(33554432, 1));
    EXPECT_EQ(TestSupport::without_sanitizer_lines(testing::internal::GetCapturedStderr()), "");
    EXPECT_EQ(TT.megabytes(), 1u);

    const uint64_t key = 0x9E3779B97F4A7C15ULL;
    bool found = true;
    TT.probe(key, found)->store(key, 77, false, EXACT_BOUND, 9, NO_MOVE, 70);
    TTRecord* r = TT.probe(key, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(r->value(), 77);

    EXPECT_TRUE(TT.resize(2, 1));
    EXPECT_EQ(TT.megabytes(), 2u);
}

// With no table to go back to (the first allocation, at start-up) the
// process ends.
TEST(TTDeathTest, UnallocatableFirstTableEndsTheProcess) {
    EXPECT_EXIT(
        {
            TranspositionTable fresh;
            fresh.resize(33554432, 1);
        },
        ::testing::ExitedWithCode(1), "Failed to allocate 33554432MB for transposition table.");
}

} // namespace
} // namespace Velloran
