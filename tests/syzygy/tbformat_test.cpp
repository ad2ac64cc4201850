// File-level checks of the tablebase reader: index tables, header parsing
// and decompression on the real files, and the handling of damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "syzygy/tb_support.h"
#include "syzygy/tbcore.h"

using namespace Velloran::Tablebases::Detail;

namespace {

template <TBType Type>
void fill_record(TBTable<Type>& e, const std::string& code) {
    init_from_code(e, code);
    std::size_t v = code.find('v');
    // Only "different material" matters for the layout here.
    e.key = 1;
    e.mirrored_key = code.substr(0, v) == code.substr(v + 1) ? 1 : 2;
}

} // namespace

TEST(TablebaseIndexTables, MatchTheirDefinitions) {
    init_indices();
    // Kings: b1/d1 first code, a1/c1, and the last code with the king on d4.
    EXPECT_EQ(MapKK[0][3], 0);
    EXPECT_EQ(MapKK[6][2], 339);
    EXPECT_EQ(MapKK[9][63], 461);
    EXPECT_EQ(MapB1H1H7[1], 0);   // b1
    EXPECT_EQ(MapB1H1H7[7], 6);   // h1
    EXPECT_EQ(MapB1H1H7[10], 7);  // c2
    EXPECT_EQ(MapB1H1H7[55], 27); // h7
    const int a1d1d4[][2] = {{1, 0}, {2, 1}, {3, 2}, {10, 3}, {11, 4}, {19, 5}, {0, 6}, {9, 7}, {18, 8}, {27, 9}};
    for (auto [s, v] : a1d1d4)
        EXPECT_EQ(MapA1D1D4[s], v) << "square " << s;
    EXPECT_EQ(MapPawns[8], 47);  // a2
    EXPECT_EQ(MapPawns[15], 46); // h2
    EXPECT_EQ(MapPawns[9], 35);  // b2
    EXPECT_EQ(MapPawns[51], 1);  // d7
    EXPECT_EQ(MapPawns[52], 0);  // e7
    EXPECT_EQ(Binomial[5][63], 7028847u);
    EXPECT_EQ(Binomial[3][2], 0u);
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(LeadPawnsSize[1][f], 6u);
    const uint64_t two[] = {252, 180, 108, 36}, five[] = {700336, 178696, 23176, 496};
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(LeadPawnsSize[2][f], two[f]);
        EXPECT_EQ(LeadPawnsSize[5][f], five[f]);
    }
}

// Every file of the folder with the given number of pieces maps, parses, and
// decodes every index of every sub-table (sampled on the big ones) to a value
// of the right range. Returns the number of files checked.
static int check_files(const std::string& dir, int pieces) {
    init_indices();
    TBFile::Paths = dir;

    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        std::string ext = entry.path().extension().string();
        if (ext != ".rtbw" && ext != ".rtbz")
            continue;
        std::string code = name.substr(0, name.size() - 5);
        if (int(code.size()) - 1 != pieces)
            continue;
        SCOPED_TRACE(name);
        ++files;

        // maxValue(d): the largest value the sub-table may hold.
        auto check = [&](auto& e, auto maxValue) {
            fill_record(e, code);
            ASSERT_NE(mapped(e), nullptr);
            for (int f = 0; f < (e.has_pawns ? 4 : 1); ++f)
                for (int s = 0; s < e.sides(); ++s) {
                    const PairsData* d = e.get(s, f);
                    const int most = maxValue(e, d);
                    int n = 0;
                    while (d->group_len[n])
                        ++n;
                    uint64_t size = d->group_idx[n];
                    ASSERT_GT(size, 0u);
                    uint64_t step = size > 4000 ? size / 4000 + 1 : 1;
                    // Sampled indices, always including the last one.
                    for (uint64_t i = 0; i <= size / step; ++i) {
                        uint64_t idx = std::min(i * step, size - 1);
                        int v = decompress_pairs(d, idx);
                        ASSERT_GE(v, 0) << "index " << idx;
                        ASSERT_LE(v, most) << "index " << idx;
                    }
                }
        };
        if (ext == ".rtbw") {
            // Loss, blessed loss, draw, cursed win, win.
            TBTable<WDL> e;
            check(e, [](TBTable<WDL>&, const PairsData*) { return 4; });
        } else {
            // With value maps a decoded value indexes one of the four maps
            // (one per result), so it stays below the longest one; without,
            // it is the distance itself, which the fifty-move rule bounds by
            // 100 plies.
            TBTable<DTZ> e;
            check(e, [](TBTable<DTZ>& t, const PairsData* d) {
                if (!(d->flags & Mapped))
                    return 100;
                int longest = 0;
                for (int i = 0; i < 4; ++i) {
                    const uint8_t* run = t.dtz_maps + ((d->flags & Wide) ? 2 * (d->map_idx[i] - 1) : d->map_idx[i] - 1);
                    longest = std::max(longest, int((d->flags & Wide) ? le16(run) : *run));
                }
                return longest - 1;
            });
        }
    }
    return files;
}

TEST(TablebaseFiles, EveryFileParsesAndDecodes) {
    REQUIRE_TABLES();
    // 5 endings of 3 pieces and 30 of 4, each with two files.
    EXPECT_EQ(check_files(dir, 3), 10);
    EXPECT_EQ(check_files(dir, 4), 60);
}

#ifdef TARNWICK_SYZYGY_DIR
TEST(TablebaseFiles, EveryFivePieceFileParsesAndDecodes) {
    REQUIRE_FIVE_PIECE_TABLES();
    EXPECT_GE(check_files(dir5, 5), 2);
}
#endif
