#ifndef TRAIN_TRAININGDATA_H_INCLUDED
#define TRAIN_TRAININGDATA_H_INCLUDED

// Binary format for training positions, shared by the data generator and the
// trainer.
//
// A file is a 16-byte header followed by fixed-size 32-byte records, all
// integers little-endian:
//
//   header  offset 0  4 bytes  magic "TWTD"
//                  4  4 bytes  format version (1)
//                  8  4 bytes  record size (32)
//                 12  4 bytes  reserved, 0
//
//   record  offset 0  8 bytes  occupied squares, bit i = square i (a1 = 0)
//                  8 16 bytes  piece codes of the occupied squares in
//                              increasing square order, two per byte, the
//                              first of each pair in the low nibble; unused
//                              nibbles are 0. Codes: 1..6 white pawn..king,
//                              9..14 black pawn..king.
//                 24  2 bytes  search score, signed, from the side to move's
//                              point of view, in internal value units
//                              (a pawn is 208 in the end game)
//                 26  1 byte   bit 0 side to move (1 = black); bits 1-2 game
//                              result from white's point of view + 1
//                              (0 black won, 1 draw, 2 white won); bits 3-6
//                              castling rights (white king 1, white queen 2,
//                              black king 4, black queen 8); bit 7 zero
//                 27  1 byte   en-passant square, 64 when there is none
//                 28  1 byte   half-move clock of the fifty-move rule
//                 29  1 byte   castling rook files: bits 0-2 are 7 minus the
//                              file of the king-side rook, bits 3-5 the file
//                              of the queen-side rook (a = 0), both colours
//                              alike; 0 for a side without rights, so
//                              standard chess (h and a) always has 0 here;
//                              bits 6-7 zero
//                 30  2 bytes  game ply of the position (0 = first position)
//
// A record holds everything a FEN holds except the full-move counter, which
// the ply replaces. Castling rook files other than h and a are those of
// Chess960 games; both colours start from the same arrangement there, so one
// file per side is enough (a position whose two colours would need different
// files cannot be recorded). Records are independent, so files can be concatenated
// after dropping the second header (tarnwick-train reads several files
// anyway) and shuffled freely.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Velloran::Train {

constexpr std::uint32_t DataMagic = 0x44545754;  // "TWTD" read little-endian
constexpr std::uint32_t DataVersion = 1;
constexpr std::size_t HeaderSize = 16;
constexpr std::size_t RecordSize = 32;

// One position in its unpacked form.
struct TrainingPosition {
    std::array<std::uint8_t, 64> board{};  // piece code per square, 0 = empty
    int sideToMove = 0;                    // 0 white, 1 black
    int castling = 0;                      // castling-right bits
    int kingRookFile = 7, queenRookFile = 0;  // castling rooks' files (a = 0)
    int epSquare = 64;                     // 64 = none
    int rule50 = 0;
    int ply = 0;
    int score = 0;                         // side to move's point of view
    int result = 0;                        // white's point of view: -1, 0, +1

    int piece_count() const;
    int king_square(int color) const;      // 64 when the colour has no king
    // FEN of the position (full-move number derived from the ply). Castling
    // rights are KQkq with rooks on h and a, else the rooks' file letters
    // (as in Chess960 FENs).
    std::string fen() const;
    bool operator==(const TrainingPosition& o) const;
};

using PackedPosition = std::array<std::uint8_t, RecordSize>;

PackedPosition pack(const TrainingPosition& pos);
// Fails (returns false) on records that cannot come from a legal position:
// more than 32 pieces, a bad piece code, not exactly one king per side,
// pawns on the first or last rank, bad flags, castling files or en-passant
// square.
bool unpack(const PackedPosition& rec, TrainingPosition& pos);

// Parses the board, side, castling, en-passant and clock fields of a FEN.
// Castling letters K and Q name the outermost rook on that side of the king
// (h and a when there is none), A-H the rook's file. Returns false on
// malformed text and on castling files the record cannot hold. Score and
// result are left at 0.
bool from_fen(const std::string& fen, TrainingPosition& pos);

// Appends records to a file, writing the header first when the file is new
// or empty. Buffered; flush() or the destructor writes the buffer out.
class TrainingWriter {
public:
    TrainingWriter() = default;
    ~TrainingWriter();
    TrainingWriter(const TrainingWriter&) = delete;
    TrainingWriter& operator=(const TrainingWriter&) = delete;

    // Opens for appending (truncate = false) or rewriting. Returns false
    // when the file cannot be opened or an existing file has a bad header.
    bool open(const std::string& path, bool truncate);
    bool write(const TrainingPosition& pos);
    bool flush();
    bool close();
    std::uint64_t written() const { return count; }

private:
    std::FILE* file = nullptr;
    std::vector<std::uint8_t> buffer;
    std::uint64_t count = 0;
    bool failed = false;
};

// Reads the records of one file.
class TrainingReader {
public:
    TrainingReader() = default;
    ~TrainingReader();
    TrainingReader(const TrainingReader&) = delete;
    TrainingReader& operator=(const TrainingReader&) = delete;

    // Checks the header and that the file holds a whole number of records.
    bool open(const std::string& path, std::string* error = nullptr);
    std::uint64_t size() const { return total; }
    // Reads the next record; false at the end or on a bad record (then
    // error() says which).
    bool next(TrainingPosition& pos);
    bool next_packed(PackedPosition& rec);
    const std::string& error() const { return err; }

private:
    std::FILE* file = nullptr;
    std::uint64_t total = 0, done = 0;
    std::string err;
};

// Loads whole files as packed records (validated). Appends to out; returns
// false with a message on the first bad file or record.
bool load_packed(const std::string& path, std::vector<PackedPosition>& out, std::string& error);

// Moves the last games of data, about n positions, into the returned held-out
// set. The cut is made where a game starts (the ply does not grow), so that
// no game has positions on both sides: neighbouring positions of one game
// are nearly the same, and a loss measured on them would reward memorising.
// Data files keep each game's positions together, as the generator writes
// them; the order of data is otherwise kept.
std::vector<PackedPosition> split_holdout(std::vector<PackedPosition>& data, std::size_t n);

} // namespace Velloran::Train

#endif // #ifndef TRAIN_TRAININGDATA_H_INCLUDED
