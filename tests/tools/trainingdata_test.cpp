// Training data format: records survive packing, files survive writing and
// reading, and damaged input is refused instead of being trained on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "train/synthetic.h"
#include "train/trainingdata.h"
#include "tools/scratch_files.h"

using TestSupport::temp_path;
using namespace Velloran::Train;


TEST(TrainingData, PackUnpackRoundTripsEveryField) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        TrainingPosition p = random_position(rng, 2 + i % 31);
        p.score = int(rng() % 65536) - 32768;
        p.result = int(rng() % 3) - 1;
        p.castling = int(rng() % 16);
        if (i % 2) {  // Chess960 rook files: queen side left of king side
            const int q = int(rng() % 7), k = q + 1 + int(rng() % std::uint64_t(7 - q));
            if (p.castling & 5) p.kingRookFile = k;
            if (p.castling & 10) p.queenRookFile = q;
        }
        p.ply = int(rng() % 65536);
        p.rule50 = int(rng() % 256);
        p.epSquare = (rng() % 3 == 0) ? (p.sideToMove ? 16 : 40) + int(rng() % 8) : 64;
        TrainingPosition q;
        ASSERT_TRUE(unpack(pack(p), q)) << p.fen();
        ASSERT_EQ(p, q) << p.fen();
    }
}

TEST(TrainingData, FenRoundTripAndRecordLayout) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "8/8/8/8/4k3/8/3p4/K7 b - - 12 80",
    };
    for (const char* fen : fens) {
        TrainingPosition p;
        ASSERT_TRUE(from_fen(fen, p)) << fen;
        EXPECT_EQ(p.fen(), fen);
        TrainingPosition q;
        ASSERT_TRUE(unpack(pack(p), q));
        EXPECT_EQ(q.fen(), fen);
    }
    // The start position: occupancy of ranks 1, 2, 7, 8; first nibbles are
    // the white rook and knight of a1 and b1; score and flags where the
    // format puts them.
    TrainingPosition p;
    ASSERT_TRUE(from_fen(fens[0], p));
    p.score = -300;
    p.result = 1;
    PackedPosition r = pack(p);
    std::uint64_t occ = 0;
    for (int i = 0; i < 8; ++i) occ |= std::uint64_t(r[i]) << (8 * i);
    EXPECT_EQ(occ, 0xFFFF00000000FFFFull);
    EXPECT_EQ(r[8], 0x24);  // rook (4) in the low nibble, knight (2) above
    EXPECT_EQ(r[23], 0xCA);  // last pair: black knight g8 (10), rook h8 (12)
    EXPECT_EQ(std::int16_t(r[24] | r[25] << 8), -300);
    EXPECT_EQ(r[26], 0 | (2 << 1) | (15 << 3));
    EXPECT_EQ(r[27], 64);
    EXPECT_EQ(r[29], 0) << "standard castling leaves the rook-file byte empty";
}

// Chess960 castling: the rook files survive the FEN and the record, both in
// file letters and in K/Q letters (which name the outermost rook).
TEST(TrainingData, Chess960CastlingFilesRoundTrip) {
    struct Case {
        const char* fen;      // as read
        const char* written;  // as fen() writes it
        int kingFile, queenFile, byte29;
    } cases[] = {
        {"nrbqkbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBQKBRN w GBgb - 0 1",
         "nrbqkbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBQKBRN w GBgb - 0 1", 6, 1, 1 | 1 << 3},
        {"nrbqkbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBQKBRN w KQkq - 0 1",
         "nrbqkbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBQKBRN w GBgb - 0 1", 6, 1, 1 | 1 << 3},
        {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR b Hf - 3 9",
         "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR b Hf - 3 9", 7, 5, 5 << 3},
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w Gb - 0 1", "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w Gb - 0 1", 6, 1, 1 | 1 << 3},
        // Rooks on h and a with the king elsewhere: the standard letters.
        {"rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w Aa - 0 1",
         "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w Qq - 0 1", 7, 0, 0},
        {"rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1",
         "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1", 2, 0, 5},
    };
    for (const Case& c : cases) {
        TrainingPosition p;
        ASSERT_TRUE(from_fen(c.fen, p)) << c.fen;
        EXPECT_EQ(p.kingRookFile, c.kingFile) << c.fen;
        EXPECT_EQ(p.queenRookFile, c.queenFile) << c.fen;
        EXPECT_EQ(p.fen(), c.written);
        const PackedPosition r = pack(p);
        EXPECT_EQ(r[29], c.byte29) << c.fen;
        TrainingPosition q;
        ASSERT_TRUE(unpack(r, q)) << c.fen;
        EXPECT_EQ(q, p) << c.fen;
    }
    // The record has one rook file per side for both colours.
    TrainingPosition p;
    EXPECT_FALSE(from_fen("1r2k1r1/8/8/8/8/8/8/R3K1R1 w GAgb - 0 1", p));
    EXPECT_FALSE(from_fen("4k3/8/8/8/8/8/8/4K3 w E - 0 1", p)) << "a rook file on the king's file";
}

TEST(TrainingData, DamagedRecordsAreRejected) {
    TrainingPosition p;
    ASSERT_TRUE(from_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", p));
    const PackedPosition good = pack(p);
    TrainingPosition out;
    ASSERT_TRUE(unpack(good, out));
    ASSERT_EQ(good[8], 0x16);  // e1 king, e2 pawn
    ASSERT_EQ(good[9], 0x0E);  // e8 king
    struct Case { const char* what; void (*damage)(PackedPosition&); };
    const Case cases[] = {
        {"piece code 7", [](PackedPosition& r) { r[8] = 0x07; }},
        {"no white king", [](PackedPosition& r) { r[8] = 0x12; }},
        {"two black kings", [](PackedPosition& r) { r[8] = 0x6E; r[9] = 0x0E; }},
        {"nibble after the last piece", [](PackedPosition& r) { r[10] = 0x01; }},
        {"result 3", [](PackedPosition& r) { r[26] |= 6; }},
        {"bit 7 of the flags", [](PackedPosition& r) { r[26] |= 0x80; }},
        {"en-passant on the wrong rank", [](PackedPosition& r) { r[27] = 20; }},
        {"rook file without a castling right", [](PackedPosition& r) { r[29] = 1; }},
        {"rook-file byte bit 6", [](PackedPosition& r) { r[29] = 0x40; }},
        {"pawn on the last rank", [](PackedPosition& r) { r[7] |= 0x01; r[9] = 0xE1; }},
        {"33 pieces", [](PackedPosition& r) { for (int i = 0; i < 8; ++i) r[i] = 0xFF; }},
    };
    for (const Case& c : cases) {
        PackedPosition r = good;
        c.damage(r);
        EXPECT_FALSE(unpack(r, out)) << c.what;
    }
    // Rook files that cannot be: the king side on the a-file, the queen side
    // on the h-file, the queen side right of the king side.
    TrainingPosition castle;
    ASSERT_TRUE(from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", castle));
    for (int byte29 : {7, 7 << 3, 4 | 4 << 3}) {
        PackedPosition r = pack(castle);
        r[29] = std::uint8_t(byte29);
        EXPECT_FALSE(unpack(r, out)) << byte29;
    }
}

TEST(TrainingData, FilesRoundTripAppendAndRefuseDamage) {
    const std::string path = temp_path("tw_data");
    std::mt19937_64 rng(3);
    std::vector<TrainingPosition> written;
    {
        TrainingWriter w;
        ASSERT_TRUE(w.open(path, true));
        for (int i = 0; i < 300; ++i) {
            written.push_back(random_position(rng, 2 + i % 31));
            ASSERT_TRUE(w.write(written.back()));
        }
        ASSERT_TRUE(w.close());
    }
    {
        TrainingWriter w;  // appending keeps the header and earlier records
        ASSERT_TRUE(w.open(path, false));
        for (int i = 0; i < 5; ++i) {
            written.push_back(random_position(rng, 20));
            ASSERT_TRUE(w.write(written.back()));
        }
        ASSERT_TRUE(w.close());
    }
    TrainingReader r;
    ASSERT_TRUE(r.open(path));
    ASSERT_EQ(r.size(), written.size());
    TrainingPosition p;
    for (const TrainingPosition& expected : written) {
        ASSERT_TRUE(r.next(p));
        ASSERT_EQ(p, expected);
    }
    EXPECT_FALSE(r.next(p));

    std::vector<PackedPosition> all;
    std::string error;
    ASSERT_TRUE(load_packed(path, all, error)) << error;
    EXPECT_EQ(all.size(), written.size());

    // A partial record at the end, a foreign header and a bad record.
    {
        std::ofstream os(path, std::ios::binary | std::ios::app);
        os.put(0);
    }
    EXPECT_FALSE(r.open(path));
    TrainingWriter w;
    EXPECT_FALSE(w.open(path, false)) << "appending to a damaged file";
    {
        std::fstream fs(path, std::ios::binary | std::ios::in | std::ios::out);
        fs.seekp(0);
        fs.put('X');
    }
    EXPECT_FALSE(r.open(path, &error));
    {
        TrainingWriter w2;
        ASSERT_TRUE(w2.open(path, true));
        w2.write(written[0]);
        w2.write(written[1]);
        ASSERT_TRUE(w2.close());
        std::fstream fs(path, std::ios::binary | std::ios::in | std::ios::out);
        fs.seekp(std::streamoff(HeaderSize + RecordSize + 8));
        fs.put(char(0x77));  // piece code 7 in the second record
    }
    all.clear();
    EXPECT_FALSE(load_packed(path, all, error));
    EXPECT_NE(error.find("bad record 1"), std::string::npos) << error;
    EXPECT_TRUE(all.empty());
    std::remove(path.c_str());
}

TEST(TrainingData, MalformedFenIsRefused) {
    const char* bad[] = {
        "", "8/8/8/8/8/8/8/8 w - - 0 1", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z9 0 1",
        "rnbqkbnx/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    };
    TrainingPosition p;
    for (const char* fen : bad) EXPECT_FALSE(from_fen(fen, p)) << fen;
}

// The held-out set is whole games: a cut inside a game would put near-copies
// of held-out positions into the training set.
TEST(TrainingData, HoldoutTakesWholeGamesFromTheEnd) {
    // Games of these lengths, recorded from ply 16 on; the last is one long game.
    const int lengths[] = {40, 55, 3, 70, 62, 120};
    std::mt19937_64 rng(3);
    std::vector<PackedPosition> all;
    std::vector<int> game;
    for (int g = 0; g < 6; ++g)
        for (int i = 0; i < lengths[g]; ++i) {
            TrainingPosition p = random_position(rng, 12);
            p.ply = 16 + i;
            all.push_back(pack(p));
            game.push_back(g);
        }
    const std::size_t total = all.size();  // 350

    struct Case {
        std::size_t ask, heldGames;
    } cases[] = {
        {120, 1},  // exactly the last game
        {150, 1},  // the cut falls inside game 4, which stays in training
        {200, 2},  // inside game 3
        {260, 4},  // inside game 1: games 2 to 5 are held out
        {0, 0},
    };
    for (const auto& c : cases) {
        std::vector<PackedPosition> data = all;
        const std::vector<PackedPosition> held = split_holdout(data, c.ask);
        ASSERT_EQ(data.size() + held.size(), total) << c.ask;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), all.begin())) << c.ask;
        EXPECT_TRUE(std::equal(held.begin(), held.end(), all.begin() + long(data.size()))) << c.ask;
        const int first = c.heldGames ? 6 - int(c.heldGames) : 6;
        EXPECT_EQ(data.size(), std::size_t(std::find(game.begin(), game.end(), first) - game.begin()))
            << c.ask;
    }

    // A tail inside one single game cannot be cut at a game start.
    std::vector<PackedPosition> one(all.end() - 120, all.end());
    EXPECT_EQ(split_holdout(one, 30).size(), 30u);
}
