// Training data read in parts: a pass hands out every record once, in parts
// no larger than the buffer that mix all files and are shuffled; its order
// follows from the seed and the pass alone; a bad record is named; the
// held-out games are cut from the files as from the data in memory.
// The permutation behind the order is one for every size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "train/datastream.h"
#include "train/synthetic.h"
#include "train/trainingdata.h"
#include "tools/scratch_files.h"

using TestSupport::temp_path;
using namespace Velloran::Train;

namespace {

// A file of n records whose scores are first, first + 1, ...: the score
// names the record. Games of 3 to 40 positions, their plies growing.
void write_numbered(const std::string& path, int first, int n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    TrainingWriter w;
    ASSERT_TRUE(w.open(path, true));
    int ply = 0, left = 0;
    for (int i = 0; i < n; ++i) {
        if (left-- == 0) left = 2 + int(rng() % 38), ply = 16 + int(rng() % 4);
        TrainingPosition p = random_position(rng, 3 + i % 20);
        p.score = first + i;
        p.ply = ply++;
        ASSERT_TRUE(w.write(p));
    }
    ASSERT_TRUE(w.close());
}

int id_of(const PackedPosition& r) {
    TrainingPosition p;
    EXPECT_TRUE(unpack(r, p));
    return p.score;
}

// The ids of every part of one pass, in order.
std::vector<std::vector<int>> pass_ids(const DataSet& set, std::uint64_t buffer, std::uint64_t seed,
                                       std::uint64_t pass) {
    PassStream stream(set, buffer, seed, pass);
    std::vector<std::vector<int>> parts;
    while (const std::vector<PackedPosition>* part = stream.next()) {
        parts.emplace_back();
        for (const PackedPosition& r : *part) parts.back().push_back(id_of(r));
    }
    EXPECT_EQ(stream.error(), "");
    EXPECT_EQ(parts.size(), stream.parts());
    return parts;
}

class DataStream : public testing::Test {
protected:
    void SetUp() override {
        write_numbered(a, 0, 10000, 1);
        write_numbered(b, 10000, 3000, 2);
    }
    void TearDown() override { std::remove(a.c_str()), std::remove(b.c_str()); }

    // a, b and a again: 23000 records, those of a twice.
    DataSet three_files() {
        DataSet set;
        std::string error;
        for (const std::string& f : {a, b, a}) EXPECT_TRUE(set.add_file(f, error)) << error;
        EXPECT_EQ(set.size(), 23000u);
        return set;
    }

    std::string a = temp_path("tw_stream_a"), b = temp_path("tw_stream_b");
};

} // namespace

TEST_F(DataStream, PassHandsOutEveryRecordOnceInMixedShuffledParts) {
    const DataSet set = three_files();
    const auto parts = pass_ids(set, 4000, 7, 1);
    ASSERT_EQ(parts.size(), 6u);
    std::map<int, int> seen;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        EXPECT_EQ(parts[k].size(), k + 1 < parts.size() ? 4000u : 3000u) << "part " << k;
        for (int id : parts[k]) ++seen[id];
    }
    ASSERT_EQ(seen.size(), 13000u);
    for (const auto& [id, count] : seen) ASSERT_EQ(count, id < 10000 ? 2 : 1) << "record " << id;

    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::vector<int>& p = parts[k];
        // Every part holds records of both files (b is 13% of the data) ...
        EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](int id) { return id >= 10000; })) << "part " << k;
        EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](int id) { return id < 10000; })) << "part " << k;
        // ... and is shuffled: neighbours in a part are seldom neighbours in
        // a file (in a part kept in file order, nearly all are).
        int following = 0;
        for (std::size_t i = 1; i < p.size(); ++i) following += p[i] == p[i - 1] + 1;
        EXPECT_LT(following, int(p.size()) / 50) << "part " << k;
    }
}

TEST_F(DataStream, OrderFollowsFromTheSeedAndThePassAlone) {
    const DataSet set = three_files();
    const auto first = pass_ids(set, 4000, 7, 1);
    EXPECT_EQ(pass_ids(set, 4000, 7, 1), first) << "the same pass again";
    // Other passes and seeds bring other parts together, not only another
    // order inside the same parts.
    const auto as_set = [](const std::vector<int>& v) { return std::set<int>(v.begin(), v.end()); };
    for (const auto& [seed, pass] : {std::pair<int, int>{7, 2}, {8, 1}}) {
        const auto other = pass_ids(set, 4000, std::uint64_t(seed), std::uint64_t(pass));
        ASSERT_EQ(other.size(), first.size());
        EXPECT_NE(as_set(other[0]), as_set(first[0])) << "seed " << seed << " pass " << pass;
    }
    // Data that fits in one buffer is one part, shuffled whole.
    const auto whole = pass_ids(set, 1 << 20, 7, 1);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].size(), 23000u);
}

TEST_F(DataStream, BadRecordStopsThePassNamingFileAndRecord) {
    {
        std::fstream fs(b, std::ios::binary | std::ios::in | std::ios::out);
        fs.seekp(std::streamoff(HeaderSize + 1234 * RecordSize + 26));
        fs.put(char(0x80));  // a flag bit that no record has
    }
    DataSet set;
    std::string error;
    ASSERT_TRUE(set.add_file(a, error) && set.add_file(b, error)) << error;
    PassStream stream(set, 4000, 7, 1);
    std::uint64_t handed = 0;
    while (const std::vector<PackedPosition>* part = stream.next()) handed += part->size();
    EXPECT_LT(handed, set.size());
    EXPECT_EQ(stream.error(), b + ": bad record 1234");
}

// Without a held-out file the last games are held out; cut from the files,
// the held-out positions and what is left to train on are those of the same
// cut in memory, also where it falls in the first file or takes everything.
TEST_F(DataStream, HeldOutGamesAreCutAsInMemory) {
    std::vector<PackedPosition> all;
    std::string error;
    ASSERT_TRUE(load_packed(a, all, error) && load_packed(b, all, error)) << error;
    for (std::uint64_t n : {0u, 1u, 500u, 2999u, 3000u, 3001u, 4500u, 13000u, 20000u}) {
        DataSet set;
        ASSERT_TRUE(set.add_file(a, error) && set.add_file(b, error)) << error;
        std::vector<PackedPosition> held, memory = all;
        ASSERT_TRUE(hold_out_last_games(set, n, held, error)) << error;
        const std::vector<PackedPosition> expected = split_holdout(memory, n);
        EXPECT_TRUE(held == expected) << n << ": " << held.size() << " held, expected " << expected.size();
        ASSERT_EQ(set.size(), memory.size()) << n;
        std::vector<PackedPosition> left(set.size());
        DataReader reader(set);
        ASSERT_TRUE(reader.read(0, left.size(), left.data(), error)) << error;
        EXPECT_TRUE(left == memory) << n;
        // A pass reads exactly what is left.
        std::uint64_t handed = 0;
        PassStream stream(set, 4000, 1, 1);
        while (const std::vector<PackedPosition>* part = stream.next()) handed += part->size();
        EXPECT_EQ(handed, memory.size()) << n;
    }
}

// Sizes around the powers of four the permutation is built on, and the
// smallest: every number comes out once, and two keys give two orders.
TEST(DataStreamPermutation, EverySizeIsPermutedWhole) {
    for (std::uint64_t n : {1u, 2u, 3u, 4u, 5u, 15u, 16u, 17u, 1000u, 4095u, 4096u, 4097u}) {
        const Permutation p(n, 11), q(n, 12);
        std::vector<int> seen(n, 0);
        bool same = true;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t v = p(i);
            ASSERT_LT(v, n) << n;
            ++seen[v];
            same = same && v == q(i);
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(n)) << n;
        if (n >= 5) {
            EXPECT_FALSE(same) << n;
        }
    }
}
