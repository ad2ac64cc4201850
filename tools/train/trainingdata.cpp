/*
 * Converts training positions between FEN text, the unpacked board and the 32-byte record, and
 * moves records to and from files. On the way out a position goes through pack into the writer's
 * buffer, which reaches the file in large blocks. On the way in the reader checks the header and
 * file length once, and unpack then judges each record. pack checks nothing itself, so the rules
 * for a valid record live in unpack and a change to the layout has to be made in both. load_packed
 * and split_holdout work on records that stay packed in memory.
 */
#include "train/trainingdata.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace Velloran::Train {

namespace {

// Indexed by piece code, so the blanks fill the unused codes 0, 7 and 8. fen() maps code to letter
// with it and from_fen letter to code.
constexpr const char* PieceChars = " PNBRQK  pnbrqk";

// The low three bits are the piece type and bit 3 the colour; a nibble of 0, 7, 8 or 15 names no
// piece.
bool valid_piece(int pc) { return (pc >= 1 && pc <= 6) || (pc >= 9 && pc <= 14); }

// Shifting byte by byte keeps the file little-endian whatever the byte order of the host.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(p[i]) << (8 * i);
    return v;
}

void make_header(std::uint8_t* h) {
    put32(h, DataMagic);
    put32(h + 4, DataVersion);
    put32(h + 8, RecordSize);
    put32(h + 12, 0);
}

// Empty for a header this program reads, otherwise what is wrong with it.
std::string header_problem(const std::uint8_t* h) {
    // The magic comes first, so that a file of some other kind is not reported as a wrong version.
    // The reserved word at offset 12 is not looked at.
    if (get32(h) != DataMagic) return "not a training data file (bad header)";
    if (get32(h + 4) != DataVersion)
        return "training data of format version " + std::to_string(get32(h + 4)) + ", this program reads version "
             + std::to_string(DataVersion);
    if (get32(h + 8) != RecordSize)
        return "records of " + std::to_string(get32(h + 8)) + " bytes, this program reads " + std::to_string(RecordSize);
    return "";
}

// Castling letters as the engine reads them: K and Q the outermost rook of
// that colour on its first rank on that side of the king, A-H (a-h) the
// rook's file. The side of a file letter follows from the king's file.
bool parse_castling(const std::string& field, TrainingPosition& pos) {
    int files[2][2] = {{-1, -1}, {-1, -1}};  // [king side, queen side][colour]
    for (char c : field) {
        const int color = c >= 'a' && c <= 'z';
        const char up = color ? char(c - 'a' + 'A') : c;
        const int rank = color ? 56 : 0;
        const int king = pos.king_square(color);
        // Rights need the king on its own first rank: squares 0-7 for white, 56-63 for black. A
        // missing king gives 64, which is refused as well.
        if (king == 64 || king < rank || king >= rank + 8) return false;
        const int kf = king - rank;
        const int rook = 8 * color + 4;
        int side, file = -1;
        if (up == 'K') {
            side = 0;
            // Walks from the h file in towards the king and stops at the first rook, which is the
            // outermost one.
            for (int f = 7; f > kf && file < 0; --f)
                if (pos.board[rank + f] == rook) file = f;
            if (file < 0) file = 7;
        } else if (up == 'Q') {
            side = 1;
            for (int f = 0; f < kf && file < 0; ++f)
                if (pos.board[rank + f] == rook) file = f;
            if (file < 0) file = 0;
        } else if (up >= 'A' && up <= 'H' && up - 'A' != kf) {
            // A file letter is taken as it stands, without looking for a rook there. With the king
            // on f (5), G gives 6 > 5 and so the king side, B gives 1 and the queen side.
            file = up - 'A';
            side = file > kf ? 0 : 1;
        } else {
            return false;
        }
        files[side][color] = file;
        // Bit number is 2 * colour + side: black's queen side is 2 + 1 = 3, value 8.
        pos.castling |= 1 << (2 * color + side);
    }
    // One file per side, shared by both colours.
    for (int side = 0; side < 2; ++side) {
        // -1 means that colour has no right on this side, and then the other colour's file counts
        // alone. With neither, the default file stays.
        const int w = files[side][0], b = files[side][1];
        if (w >= 0 && b >= 0 && w != b) return false;
        const int f = w >= 0 ? w : b;
        if (f >= 0) (side ? pos.queenRookFile : pos.kingRookFile) = f;
    }
    // The colours can still clash across sides: with white's king on f1 and black's on h8, "Gg"
    // gives file 6 for both the king side and the queen side, and 6 > 6 fails. King-side file 0
    // and queen-side file 7 are refused because unpack rejects them.
    return (pos.castling & 5 ? pos.kingRookFile : 7) > (pos.castling & 10 ? pos.queenRookFile : 0)
        && pos.kingRookFile != 0 && pos.queenRookFile != 7;
}

} // namespace

int TrainingPosition::piece_count() const {
    int n = 0;
    for (int pc : board) n += pc != 0;
    return n;
}

// Scans up from a1 for code 6 (white) or 14 (black) and returns the first match.
int TrainingPosition::king_square(int color) const {
    for (int s = 0; s < 64; ++s)
        if (board[s] == 8 * color + 6) return s;
    return 64;
}

// Rook files count even when no castling right uses them. A trip through pack and unpack resets
// such unused files to 7 and 0.
bool TrainingPosition::operator==(const TrainingPosition& o) const {
    return board == o.board && sideToMove == o.sideToMove && castling == o.castling
        && kingRookFile == o.kingRookFile && queenRookFile == o.queenRookFile && epSquare == o.epSquare && rule50 == o.rule50 && ply == o.ply && score == o.score
        && result == o.result;
}

std::string TrainingPosition::fen() const {
    std::string s;
    for (int r = 7; r >= 0; --r) {
        int empty = 0;
        for (int f = 0; f < 8; ++f) {
            int pc = board[8 * r + f];
            if (!pc) { ++empty; continue; }
            if (empty) s += char('0' + empty), empty = 0;
            s += PieceChars[pc];
        }
        if (empty) s += char('0' + empty);
        if (r) s += '/';
    }
    s += sideToMove ? " b " : " w ";
    if (!castling) s += '-';
    // The choice between KQkq and file letters is made once for both sides: with rooks on h and b,
    // all four rights come out as "HBhb".
    const bool standard = kingRookFile == 7 && queenRookFile == 0;
    if (castling & 1) s += standard ? 'K' : char('A' + kingRookFile);
    if (castling & 2) s += standard ? 'Q' : char('A' + queenRookFile);
    if (castling & 4) s += standard ? 'k' : char('a' + kingRookFile);
    if (castling & 8) s += standard ? 'q' : char('a' + queenRookFile);
    s += ' ';
    if (epSquare == 64) s += '-';
    else s += char('a' + (epSquare & 7)), s += char('1' + (epSquare >> 3));
    // Two plies make one move: ply 5 is move 3 with black to play, and from_fen turns that back
    // into 2 * 2 + 1 = 5.
    s += ' ' + std::to_string(rule50) + ' ' + std::to_string(1 + ply / 2);
    return s;
}

PackedPosition pack(const TrainingPosition& pos) {
    PackedPosition r{};
    std::uint64_t occ = 0;
    int n = 0;
    for (int s = 0; s < 64; ++s) {
        int pc = pos.board[s];
        if (!pc) continue;
        occ |= std::uint64_t(1) << s;
        // Even-numbered pieces go to the low nibble, odd ones to the high: piece 3 lands in the
        // high nibble of byte 9. The limit of 32 keeps further pieces out of the score bytes;
        // their occupancy bits are still set, so unpack refuses the record.
        if (n < 32) r[8 + n / 2] |= std::uint8_t((pc & 15) << (4 * (n & 1)));
        ++n;
    }
    for (int i = 0; i < 8; ++i) r[i] = std::uint8_t(occ >> (8 * i));
    // Only the low 16 bits survive, so the score must lie within -32768..32767.
    std::uint16_t sc = std::uint16_t(std::int16_t(pos.score));
    r[24] = std::uint8_t(sc);
    r[25] = std::uint8_t(sc >> 8);
    // Black to move, a white win and all four rights give 1 + (2 << 1) + (15 << 3) = 125.
    r[26] = std::uint8_t((pos.sideToMove & 1) | ((pos.result + 1) & 3) << 1 | (pos.castling & 15) << 3);
    r[27] = std::uint8_t(pos.epSquare);
    r[28] = std::uint8_t(pos.rule50);
    // Stored as the distance from the standard file, 0 without rights. Rooks on f and b give 7 - 5
    // = 2 and 1, so the byte is 2 + (1 << 3) = 10.
    const int kingField = pos.castling & 5 ? 7 - pos.kingRookFile : 0;
    const int queenField = pos.castling & 10 ? pos.queenRookFile : 0;
    r[29] = std::uint8_t((kingField & 7) | (queenField & 7) << 3);
    r[30] = std::uint8_t(pos.ply);
    r[31] = std::uint8_t(pos.ply >> 8);
    return r;
}

// Fields are written as they are checked, so after a false return pos may be partly overwritten
// and must not be used.
bool unpack(const PackedPosition& r, TrainingPosition& pos) {
    std::uint64_t occ = 0;
    for (int i = 0; i < 8; ++i) occ |= std::uint64_t(r[i]) << (8 * i);
    int n = __builtin_popcountll(occ);
    if (n > 32) return false;
    pos.board.fill(0);
    int kings[2] = {0, 0};
    // Taking the lowest set bit each time visits the squares in the order pack wrote them, so the
    // i-th square owns the i-th nibble. The loop uses up occ, which is why n is counted
    // beforehand.
    for (int i = 0; occ; ++i, occ &= occ - 1) {
        int s = __builtin_ctzll(occ);
        int pc = (r[8 + i / 2] >> (4 * (i & 1))) & 15;
        if (!valid_piece(pc)) return false;
        if ((pc & 7) == 1 && (s < 8 || s >= 56)) return false;
        if ((pc & 7) == 6) ++kings[pc >> 3];
        pos.board[s] = std::uint8_t(pc);
    }
    // Nibbles past the last piece must be zero, so a record has one form.
    for (int i = n; i < 32; ++i)
        if ((r[8 + i / 2] >> (4 * (i & 1))) & 15) return false;
    if (kings[0] != 1 || kings[1] != 1) return false;
    int flags = r[26];
    int res = (flags >> 1) & 3;
    // The two result bits have three meanings; the fourth pattern, 3, is an error.
    if (res == 3 || (flags & 0x80)) return false;
    pos.sideToMove = flags & 1;
    pos.result = res - 1;
    pos.castling = (flags >> 3) & 15;
    // Rook files: only for a side with rights, never on the outer file of
    // the other side (the king stands between the rooks).
    const int kingField = r[29] & 7, queenField = (r[29] >> 3) & 7;
    if ((r[29] & 0xC0) || (kingField && !(pos.castling & 5)) || (queenField && !(pos.castling & 10))
        || kingField == 7 || queenField == 7 || 7 - kingField <= queenField)
        return false;
    // A field of 0 gives the h and a files, so a side without rights gets the defaults with no
    // extra case.
    pos.kingRookFile = 7 - kingField;
    pos.queenRookFile = queenField;
    int ep = r[27];
    // An en-passant square lies on the sixth rank of the side to move.
    if (ep != 64 && (ep > 63 || (ep >> 3) != (pos.sideToMove ? 2 : 5))) return false;
    pos.epSquare = ep;
    pos.rule50 = r[28];
    pos.score = std::int16_t(std::uint16_t(r[24] | r[25] << 8));
    pos.ply = r[30] | r[31] << 8;
    return true;
}

bool from_fen(const std::string& fen, TrainingPosition& pos) {
    std::istringstream is(fen);
    // Only placement and side are required. A field the text ends before keeps its value from
    // here, so a shortened FEN reads as no rights, no en-passant square, clock 0 and move 1.
    std::string placement, side, castle = "-", ep = "-";
    int rule50 = 0, fullmove = 1;
    if (!(is >> placement >> side)) return false;
    is >> castle >> ep >> rule50 >> fullmove;
    pos = TrainingPosition{};
    int r = 7, f = 0;
    for (char c : placement) {
        if (c == '/') {
            // Each rank must add up to exactly eight files before the slash, and a slash after the
            // first rank is refused.
            if (f != 8 || r == 0) return false;
            --r, f = 0;
        } else if (c >= '1' && c <= '8') {
            f += c - '0';
            if (f > 8) return false;
        } else {
            const char* p = std::strchr(PieceChars, c);
            if (!p || c == ' ' || f > 7) return false;
            pos.board[8 * r + f++] = std::uint8_t(p - PieceChars);
        }
    }
    if (r != 0 || f != 8) return false;
    if (side != "w" && side != "b") return false;
    pos.sideToMove = side == "b";
    // Has to follow the placement loop, since the castling letters are resolved against the kings
    // and rooks on the board.
    if (castle != "-" && !parse_castling(castle, pos)) return false;
    if (ep != "-") {
        if (ep.size() != 2 || ep[0] < 'a' || ep[0] > 'h' || ep[1] < '1' || ep[1] > '8') return false;
        pos.epSquare = (ep[0] - 'a') + 8 * (ep[1] - '1');
    }
    // Clamped because the record has one byte for the clock; the ply below is capped likewise for
    // its two bytes.
    pos.rule50 = rule50 < 0 ? 0 : rule50 > 255 ? 255 : rule50;
    pos.ply = 2 * (fullmove < 1 ? 0 : fullmove - 1) + pos.sideToMove;
    if (pos.ply > 65535) pos.ply = 65535;
    return pos.king_square(0) != 64 && pos.king_square(1) != 64;
}

// ---------------------------------------------------------------------------

TrainingWriter::~TrainingWriter() { close(); }

// Any file still open is finished first, so records buffered for it do not end up in the new one.
bool TrainingWriter::open(const std::string& path, bool truncate) {
    close();
    failed = false;
    count = 0;
    // Both modes allow reading, which the header check needs. In append mode every write goes to
    // the end, wherever the position stands.
    file = std::fopen(path.c_str(), truncate ? "w+b" : "a+b");
    if (!file) return false;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::uint8_t h[HeaderSize];
    if (size == 0) {
        make_header(h);
        if (std::fwrite(h, 1, HeaderSize, file) != HeaderSize) failed = true;
    } else {
        std::fseek(file, 0, SEEK_SET);
        // An odd length means a partial record at the end; appending after it would shift all
        // later records off their boundaries.
        if (size < long(HeaderSize) || std::fread(h, 1, HeaderSize, file) != HeaderSize
            || !header_problem(h).empty() || (size - long(HeaderSize)) % long(RecordSize) != 0)
            failed = true;
        // The C library requires a reposition between reading and writing on the same stream, so
        // this seek is needed even in append mode.
        std::fseek(file, 0, SEEK_END);
    }
    if (failed) {
        std::fclose(file);
        file = nullptr;
        return false;
    }
    return true;
}

bool TrainingWriter::write(const TrainingPosition& pos) {
    if (!file || failed) return false;
    PackedPosition r = pack(pos);
    buffer.insert(buffer.end(), r.begin(), r.end());
    // Counts records accepted since open(), including those still in the buffer but not those
    // already in the file.
    ++count;
    // 1 << 20 bytes are 32768 records. A write error therefore shows up only at the flush that
    // meets it, not at the write that queued the record.
    if (buffer.size() >= (1u << 20)) return flush();
    return true;
}

bool TrainingWriter::flush() {
    if (!file) return false;
    if (!buffer.empty()) {
        if (std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) failed = true;
        // Cleared even after a failed write, so the same bytes are not written twice. The failure
        // stays in failed, which makes write() refuse until the next open().
        buffer.clear();
    }
    if (std::fflush(file) != 0) failed = true;
    return !failed;
}

// The result covers every write since open(), so this is where a caller learns whether all records
// got out; the destructor drops it.
bool TrainingWriter::close() {
    if (!file) return !failed;
    flush();
    if (std::fclose(file) != 0) failed = true;
    file = nullptr;
    return !failed;
}

// ---------------------------------------------------------------------------

TrainingReader::~TrainingReader() {
    if (file) std::fclose(file);
}

bool TrainingReader::open(const std::string& path, std::string* error) {
    if (file) std::fclose(file);
    total = done = 0;
    err.clear();
    file = std::fopen(path.c_str(), "rb");
    // Every failure ends here: the message is stored and the file closed, so that the next calls
    // see no open file.
    auto fail = [&](const std::string& m) {
        err = path + ": " + m;
        if (error) *error = err;
        if (file) std::fclose(file);
        file = nullptr;
        return false;
    };
    if (!file) return fail("cannot open");
    std::uint8_t h[HeaderSize];
    if (std::fread(h, 1, HeaderSize, file) != HeaderSize) return fail("not a training data file (no header)");
    const std::string problem = header_problem(h);
    if (!problem.empty()) return fail(problem);
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, long(HeaderSize), SEEK_SET);
    if ((size - long(HeaderSize)) % long(RecordSize) != 0)
        return fail("truncated (not a whole number of records)");
    // A file with a header alone is valid and holds 0 records.
    total = std::uint64_t(size - long(HeaderSize)) / RecordSize;
    return true;
}

bool TrainingReader::next_packed(PackedPosition& rec) {
    // The normal end leaves err empty, which is how a caller tells it from a read failure.
    if (!file || done >= total) return false;
    if (std::fread(rec.data(), 1, RecordSize, file) != RecordSize) {
        err = "read error";
        return false;
    }
    ++done;
    return true;
}

bool TrainingReader::next(TrainingPosition& pos) {
    PackedPosition rec;
    if (!next_packed(rec)) return false;
    if (!unpack(rec, pos)) {
        // done has already moved past the record, so done - 1 is its index counted from 0.
        err = "bad record " + std::to_string(done - 1);
        return false;
    }
    return true;
}

bool load_packed(const std::string& path, std::vector<PackedPosition>& out, std::string& error) {
    TrainingReader reader;
    if (!reader.open(path, &error)) return false;
    std::size_t start = out.size();
    out.resize(start + reader.size());
    TrainingPosition tmp;
    for (std::uint64_t i = 0; i < reader.size(); ++i) {
        // Unpacked only to validate it; the packed form is what stays in out.
        if (!reader.next_packed(out[start + i]) || !unpack(out[start + i], tmp)) {
            error = path + ": bad record " + std::to_string(i);
            // Drops the whole file's records but keeps what out held before the call.
            out.resize(start);
            return false;
        }
    }
    return true;
}

std::vector<PackedPosition> split_holdout(std::vector<PackedPosition>& data, std::size_t n) {
    const auto ply = [&](std::size_t i) {
        TrainingPosition p;
        // The result is not checked, so data should hold records unpack accepts, as load_packed
        // delivers them.
        unpack(data[i], p);
        return p.ply;
    };
    const std::size_t tail = data.size() - std::min(n, data.size());
    std::size_t cut = tail;
    // Moves the cut forward to the next game start, so at most n records are held out. With 100
    // records, n = 10 and plies 30, 31, 32, 0 at indices 89 to 92, the cut goes from 90 to 92 and
    // 8 are held. If n covers everything, the cut is 0 and all are held.
    while (cut > 0 && cut < data.size() && ply(cut) > ply(cut - 1))
        ++cut;
    if (cut == data.size())  // one game fills the tail: hold out the plain tail
        cut = tail;
    std::vector<PackedPosition> held(data.begin() + long(cut), data.end());
    data.resize(cut);
    return held;
}

} // namespace Velloran::Train
