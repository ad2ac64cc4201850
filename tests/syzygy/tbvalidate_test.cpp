// The checks a table file passes when it is mapped, on copies of the real
// files with one thing broken, and the decoder on copies whose index and
// data are damaged in ways no check at mapping time can see. Every copy is
// held in a heap block of exactly the file's size, so that the sanitizer
// build reports any read past its end.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "syzygy/tb_support.h"
#include "syzygy/tbcore.h"

using namespace Velloran;
using namespace Velloran::Tablebases::Detail;

namespace {

std::string read_table(const std::string& name) {
    std::ifstream f(TBTest::test_tables() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A table file's bytes in a 64-byte aligned block of exactly their size (the
// layout aligns the compressed data to 64 bytes of the mapping), and the
// record parsed from them.
template <TBType Type>
class Image {
public:
    Image(const std::string& code, const std::string& bytes) : size_(bytes.size()) {
        base_ = static_cast<uint8_t*>(::operator new(size_ ? size_ : 1, std::align_val_t(64)));
        std::memcpy(base_, bytes.data(), size_);
        init_from_code(e, code);
        StateInfo st;
        Position pos;
        e.key = pos.set(code, WHITE, &st).material_key();
        e.mirrored_key = pos.set(code, BLACK, &st).material_key();
        e.base_address = base_;
        e.mapping_length = size_;
        problem = set(e, base_ + 4);
    }
    ~Image() {
        e.base_address = nullptr; // not a mapping: the record must not unmap it
        ::operator delete(base_, std::align_val_t(64));
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    uint64_t offset(const uint8_t* p) const { return uint64_t(p - base_); }

    TBTable<Type> e;
    std::string problem;

private:
    uint8_t* base_;
    std::size_t size_;
};

template <TBType Type>
std::string problem_of(const std::string& name, const std::string& bytes) {
    return Image<Type>(name.substr(0, name.size() - 5), bytes).problem;
}

std::string problem_of(const std::string& name, const std::string& bytes) {
    return name.back() == 'w' ? problem_of<WDL>(name, bytes) : problem_of<DTZ>(name, bytes);
}

void put16(std::string& b, uint64_t at, unsigned v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// A 3-byte pair entry: left and right symbol (4095 on the right: a leaf).
void put_pair(std::string& b, uint64_t at, unsigned left, unsigned right) {
    b[at] = char(left & 0xFF);
    b[at + 1] = char(((left >> 8) & 0xF) | ((right & 0xF) << 4));
    b[at + 2] = char(right >> 4);
}

// Where the parts of the first compressed sub-table of a file are.
struct Parts {
    uint64_t header;     // its compression header
    uint64_t btree;      // its pair entries
    int symbols;         // their number
    uint64_t maps;       // start of the value maps (DTZ)
    uint64_t indexStart; // start of the first sparse index
    uint64_t indexEnd;   // end of the last sparse index
    uint64_t lengthsEnd; // end of the last block-length list
    uint64_t dataStart;  // start of the first compressed block
};

template <TBType Type>
Parts parts_of(const std::string& name) {
    Image<Type> img(name.substr(0, name.size() - 5), read_table(name));
    EXPECT_EQ(img.problem, "") << name;
    Parts p{};
    const int files = img.e.has_pawns ? 4 : 1;
    const PairsData* first = img.e.get(0, 0);
    EXPECT_FALSE(first->flags & SingleValue) << name << " needs a compressed first sub-table";
    p.header = img.offset(first->lowest_sym) - 10;
    p.btree = img.offset(first->btree);
    p.symbols = int(first->sym_len.size());
    if constexpr (Type == DTZ)
        p.maps = img.offset(img.e.dtz_maps);
    p.indexStart = img.offset(first->sparse_index);
    const PairsData* last = img.e.get(img.e.sides() - 1, files - 1);
    p.indexEnd = img.offset(last->sparse_index) + 6 * last->sparse_index_size;
    p.lengthsEnd = img.offset(last->block_length) + 2 * uint64_t(last->block_length_size);
    p.dataStart = img.offset(first->data);
    return p;
}

template <TBType Type>
Parts parts(const std::string& name) {
    TBTest::init_board_tables();
    init_indices();
    return parts_of<Type>(name);
}

} // namespace

TEST(TableChecks, IntactFilesPass) {
    TBTest::init_board_tables();
    init_indices();
    for (const char* name : {"KQvK.rtbw", "KPvK.rtbz", "KPvKP.rtbw", "KRvKP.rtbz", "KBBvK.rtbz", "KPPvK.rtbz"})
        EXPECT_EQ(problem_of(name, read_table(name)), "") << name;
}

// One broken thing per case; the reason names it.
TEST(TableChecks, BrokenHeadersAreRefusedWithTheirReason) {
    TBTest::init_board_tables();
    init_indices();
    const Parts kqkr = parts<WDL>("KQvKR.rtbw");
    const Parts krkp = parts<DTZ>("KRvKP.rtbz");

    struct Case {
        const char* what;
        const char* file;
        std::function<void(std::string&)> damage;
        std::string reason;
    } cases[] = {
        // Piece and order bytes: magic (4), table flags (1), one order byte
        // (two when both sides have pawns), then one byte per piece.
        {"a knight where KQvK has none", "KQvK.rtbw", [](std::string& b) { b[6] = char((b[6] & 0xF0) | 2); },
         "its header does not list the pieces of KQvK"},
        {"a black piece for a white one", "KQvK.rtbw", [](std::string& b) { b[7] = char(b[7] ^ 8); },
         "its header does not list the pieces of KQvK"},
        {"the pawn not first", "KPvK.rtbw", [](std::string& b) { std::swap(b[6], b[7]); },
         "its header does not start with the leading pawns of KPvK"},
        {"a king as the second pawn group", "KPvKP.rtbw", [](std::string& b) { std::swap(b[8], b[9]); },
         "its header does not give the second pawn group of KPvKP"},
        {"an order beyond the groups", "KRvK.rtbw", [](std::string& b) { b[5] = char((b[5] & 0xF0) | 0xE); },
         "its header orders groups that KRvK does not have"},
        {"both pawn groups in one place", "KPvKP.rtbw",
         [](std::string& b) { b[6] = char((b[6] & 0xF0) | (b[5] & 0x0F)); },
         "its header orders groups that KPvKP does not have"},
        // Compression header of the first sub-table.
        {"blocks of 2^41 bytes", "KQvKR.rtbw", [&](std::string& b) { b[kqkr.header + 1] = 41; },
         "its compression header gives impossible sizes"},
        {"a block count that overflows with its padding", "KQvKR.rtbw",
         [&](std::string& b) {
             b[kqkr.header + 3] = 1;
             for (int i = 4; i < 8; ++i)
                 b[kqkr.header + i] = char(0xFF);
         },
         "its compression header gives impossible sizes"},
        {"codes of no bits", "KQvKR.rtbw", [&](std::string& b) { b[kqkr.header + 9] = 0; },
         "its compression header gives impossible code lengths"},
        {"codes longer than 32 bits", "KQvKR.rtbw", [&](std::string& b) { b[kqkr.header + 8] = 33; },
         "its compression header gives impossible code lengths"},
        // Pair entries.
        {"a symbol made of itself", "KQvKR.rtbw", [&](std::string& b) { put_pair(b, kqkr.btree, 0, 0); },
         "its symbol table is inconsistent"},
        {"a symbol made of one beyond the table", "KQvKR.rtbw",
         [&](std::string& b) { put_pair(b, kqkr.btree, 4094, 0); }, "its symbol table is inconsistent"},
        {"a symbol of 511 values", "KQvKR.rtbw",
         [&](std::string& b) {
             // Symbol 0 a leaf, each next one two of the one before: symbol
             // k stands for 2^k values, and symbol 9 for more than 256.
             put_pair(b, kqkr.btree, 0, 4095);
             for (unsigned k = 1; k <= 9; ++k)
                 put_pair(b, kqkr.btree + 3 * k, k - 1, k - 1);
         },
         "its symbol table is inconsistent"},
        {"more symbols than the file holds", "KQvKR.rtbw", [&](std::string& b) { put16(b, kqkr.btree - 2, 0xFFFF); },
         "its symbol table ends beyond the file"},
        // Parts that end beyond a shortened file.
        {"cut inside the sparse index", "KQvKR.rtbw", [&](std::string& b) { b.resize(kqkr.indexEnd - 1); },
         "its sparse index ends beyond the file"},
        {"cut inside the block lengths", "KQvKR.rtbw", [&](std::string& b) { b.resize(kqkr.lengthsEnd - 1); },
         "its block lengths end beyond the file"},
        {"cut inside the data", "KQvKR.rtbw", [&](std::string& b) { b.resize(b.size() - 64); },
         "its compressed data ends beyond the file"},
        {"cut inside the value maps", "KRvKP.rtbz", [&](std::string& b) { b.resize(krkp.maps + 1); },
         "its value maps end beyond the file"},
        {"cut inside the header", "KRvKP.rtbz", [&](std::string& b) { b.resize(krkp.header + 5); },
         "its compression header ends beyond the file"},
        // 16-bit value maps whose second run starts past what map_idx (16
        // bits, in 2-byte units) can address.
        {"value maps longer than their offsets reach", "KRvKP.rtbz",
         [&](std::string& b) {
             b[krkp.header] = char(b[krkp.header] | Mapped | Wide);
             put16(b, krkp.maps, 0xFFFF);
             put16(b, krkp.maps + 2 + 2 * 0xFFFF, 0);
         },
         "its value maps reach beyond what their offsets can address"},
    };
    for (const Case& c : cases) {
        std::string bytes = read_table(c.file);
        c.damage(bytes);
        EXPECT_EQ(problem_of(c.file, bytes), c.reason) << c.what;
    }
}

// Damage that only shows when a block is decoded: every index decodes to a
// value of the table kind's range or to -1, inside the file and in bounded
// time.
TEST(TableChecks, DamagedIndexAndDataDecodeInsideTheFile) {
    TBTest::init_board_tables();
    init_indices();

    struct Damage {
        const char* what;
        std::function<void(std::string&, const Parts&)> apply;
    } damages[] = {
        {"sparse index all ones",
         [](std::string& b, const Parts& p) {
             for (uint64_t i = p.indexStart; i < p.indexEnd; ++i)
                 b[i] = char(0xFF);
         }},
        {"sparse index naming the last block",
         [](std::string& b, const Parts& p) {
             for (uint64_t i = p.indexStart; i + 6 <= p.indexEnd; i += 6) {
                 put16(b, i, 0xFFFF);
                 put16(b, i + 2, 0);
                 put16(b, i + 4, 0xFFFF);
             }
         }},
        {"block lengths all ones",
         [](std::string& b, const Parts& p) {
             for (uint64_t i = p.indexEnd; i < p.lengthsEnd; ++i)
                 b[i] = char(0xFF);
         }},
        {"block lengths all zero",
         [](std::string& b, const Parts& p) {
             for (uint64_t i = p.indexEnd; i < p.lengthsEnd; ++i)
                 b[i] = 0;
         }},
        {"compressed data all ones",
         [](std::string& b, const Parts& p) {
             for (uint64_t i = p.dataStart; i < b.size(); ++i)
                 b[i] = char(0xFF);
         }},
        {"compressed data scrambled",
         [](std::string& b, const Parts& p) {
             uint64_t s = 0x2545F4914F6CDD1DULL;
             for (uint64_t i = p.dataStart; i < b.size(); ++i) {
                 s ^= s << 13, s ^= s >> 7, s ^= s << 17;
                 b[i] = char(s);
             }
         }},
    };

    for (const char* name : {"KQvKR.rtbw", "KRvKP.rtbw", "KPvKP.rtbw", "KQvKR.rtbz", "KRvKP.rtbz", "KPPvK.rtbz"}) {
        const bool wdl = std::string(name).back() == 'w';
        const Parts p = wdl ? parts<WDL>(name) : parts<DTZ>(name);
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(name) + ", " + d.what);
            std::string bytes = read_table(name);
            d.apply(bytes, p);
            auto check = [&](auto& img, int maxValue) {
                ASSERT_EQ(img.problem, "");
                for (int f = 0; f < (img.e.has_pawns ? 4 : 1); ++f)
                    for (int s = 0; s < img.e.sides(); ++s) {
                        const PairsData* pd = img.e.get(s, f);
                        int n = 0;
                        while (pd->group_len[n])
                            ++n;
                        const uint64_t size = pd->group_idx[n];
                        const uint64_t step = size > 3000 ? size / 3000 + 1 : 1;
                        for (uint64_t idx = 0; idx < size; idx += step) {
                            const int v = decompress_pairs(pd, idx);
                            ASSERT_GE(v, -1) << "index " << idx;
                            ASSERT_LE(v, maxValue) << "index " << idx;
                        }
                    }
            };
            if (wdl) {
                Image<WDL> img(std::string(name).substr(0, std::strlen(name) - 5), bytes);
                check(img, 4095);
            } else {
                Image<DTZ> img(std::string(name).substr(0, std::strlen(name) - 5), bytes);
                check(img, 4095);
            }
        }
    }
}
