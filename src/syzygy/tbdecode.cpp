// Header parsing of mapped table files and decoding of their compressed
// value streams.

#include "syzygy/tbcore.h"

#include <cstdint>
#include <string>

namespace Velloran::Tablebases::Detail {

namespace {

// Bounds of the mapping being parsed: every header read and every region the
// headers describe must lie inside it.
struct Bounds {
    const uint8_t* end;
    bool fits(const uint8_t* p, uint64_t n) const { return p && p <= end && n <= uint64_t(end - p); }
};

const uint8_t* align(const uint8_t* p, uintptr_t to) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return p + ((to - a % to) % to);
}

int pair_left(const PairsData* d, int s) {
    const uint8_t* e = d->btree + 3 * s;
    return ((e[1] & 0xF) << 8) | e[0];
}

int pair_right(const PairsData* d, int s) {
    const uint8_t* e = d->btree + 3 * s;
    return (e[2] << 4) | (e[1] >> 4);
}

// Number of values symbol s expands to, minus one. Children are resolved
// first. Returns -1 on a pair entry that points outside the symbol table, on
// a symbol that contains itself, and on an expansion longer than the 256
// values an 8-bit length can count (the decoder could not walk it).
int set_symlen(PairsData* d, int s, std::vector<uint8_t>& visited) {
    visited[s] = 1; // in progress; a cycle back to s is caught below
    int r = pair_right(d, s);
    if (r == 0xFFF) {
        visited[s] = 2;
        return 0;
    }
    int l = pair_left(d, s);
    int n = int(d->sym_len.size());
    if (l >= n || r >= n)
        return -1;
    for (int c : {l, r}) {
        if (visited[c] == 1)
            return -1;
        if (!visited[c]) {
            int len = set_symlen(d, c, visited);
            if (len < 0)
                return -1;
            d->sym_len[c] = uint8_t(len);
        }
    }
    visited[s] = 2;
    const int len = d->sym_len[l] + d->sym_len[r] + 1;
    return len > 0xFF ? -1 : len;
}

void set_groups(bool hasPawns, bool hasUnique, int pieceCount, bool bothPawns, PairsData* d, const int order[2],
                int file) {
    int n = 0, firstLen = hasPawns ? 0 : hasUnique ? 3 : 2;
    d->group_len[0] = 1;
    for (int i = 1; i < pieceCount; ++i)
        if (--firstLen > 0 || d->pieces[i] == d->pieces[i - 1])
            d->group_len[n]++;
        else
            d->group_len[++n] = 1;
    d->group_len[++n] = 0; // n is now the number of groups

    int next = bothPawns ? 2 : 1;
    int freeSquares = 64 - d->group_len[0] - (bothPawns ? d->group_len[1] : 0);
    uint64_t idx = 1;

    for (int k = 0; next < n || k == order[0] || k == order[1]; ++k)
        if (k == order[0]) {
            d->group_idx[0] = idx;
            idx *= hasPawns ? LeadPawnsSize[d->group_len[0]][file] : hasUnique ? 31332 : 462;
        } else if (k == order[1]) {
            d->group_idx[1] = idx;
            idx *= Binomial[d->group_len[1]][48 - d->group_len[0]];
        } else {
            d->group_idx[next] = idx;
            idx *= Binomial[d->group_len[next]][freeSquares];
            freeSquares -= d->group_len[next];
            ++next;
        }

    d->group_idx[n] = idx;
}

// Reads one compression header; returns the byte after it, or null with the
// reason in *why when it is inconsistent or does not fit.
const uint8_t* set_sizes(PairsData* d, const uint8_t* data, const Bounds& b, const char** why) {
    *why = "its compression header ends beyond the file";
    if (!b.fits(data, 2))
        return nullptr;
    d->flags = data[0];

    if (d->flags & SingleValue) {
        d->num_blocks = 0;
        d->span = 0;
        d->block_length_size = 0;
        d->sparse_index_size = 0;
        d->min_sym_len = data[1];
        return data + 2;
    }

    if (!b.fits(data, 10))
        return nullptr;

    uint64_t tbSize = 0;
    for (int k = 0; k < 7; ++k)
        if (d->group_len[k] == 0) {
            tbSize = d->group_idx[k];
            break;
        }

    *why = "its compression header gives impossible sizes";
    if (data[1] > 40 || data[2] > 40)
        return nullptr;
    d->block_size = uint64_t(1) << data[1];
    d->span = uint64_t(1) << data[2];
    d->sparse_index_size = (tbSize + d->span - 1) / d->span;
    int padding = data[3];
    d->num_blocks = le32(data + 4);
    if (d->num_blocks > UINT32_MAX - uint32_t(padding))
        return nullptr;
    d->block_length_size = d->num_blocks + uint32_t(padding);
    d->max_sym_len = data[8];
    d->min_sym_len = data[9];

    // Code lengths must leave the 64-bit window at least 32 bits to refill.
    *why = "its compression header gives impossible code lengths";
    if (d->min_sym_len < 1 || d->max_sym_len < d->min_sym_len || d->max_sym_len > 32)
        return nullptr;

    d->lowest_sym = data + 10;
    int h = d->max_sym_len - d->min_sym_len + 1;
    *why = "its compression header ends beyond the file";
    if (!b.fits(d->lowest_sym, 2 * h + 2))
        return nullptr;

    d->base64.assign(h, 0);
    for (int i = h - 2; i >= 0; --i)
        d->base64[i] = (d->base64[i + 1] + le16(d->lowest_sym + 2 * i) - le16(d->lowest_sym + 2 * (i + 1))) / 2;
    for (int i = 0; i < h; ++i)
        d->base64[i] <<= 64 - i - d->min_sym_len;

    data += 10 + 2 * h;
    int symbols = le16(data);
    data += 2;
    d->btree = data;
    *why = "its symbol table ends beyond the file";
    if (!b.fits(data, 3 * uint64_t(symbols) + (symbols & 1)))
        return nullptr;

    d->sym_len.assign(symbols, 0);
    std::vector<uint8_t> visited(symbols, 0);
    *why = "its symbol table is inconsistent";
    for (int s = 0; s < symbols; ++s)
        if (!visited[s]) {
            int len = set_symlen(d, s, visited);
            if (len < 0)
                return nullptr;
            d->sym_len[s] = uint8_t(len);
        }

    *why = "";
    return data + 3 * symbols + (symbols & 1);
}

// Value maps of a DTZ table; returns the byte after them (even offset), or
// null with the reason in *why when they end beyond the file or beyond what
// the 16-bit run starts can address.
const uint8_t* set_dtz_map(TBTable<DTZ>& e, const uint8_t* data, int maxFile, const Bounds& b, const char** why) {
    const char* const Beyond = "its value maps end beyond the file";
    const char* const TooLong = "its value maps reach beyond what their offsets can address";
    e.dtz_maps = data;
    for (int f = 0; f <= maxFile; ++f) {
        PairsData* d = e.get(0, f);
        if (!(d->flags & Mapped))
            continue;
        if (d->flags & Wide) {
            data = align(data, 2);
            for (int i = 0; i < 4; ++i) {
                if (!b.fits(data, 2) || !b.fits(data, 2 + 2 * uint64_t(le16(data))))
                    return *why = Beyond, nullptr;
                const uint64_t start = uint64_t(data - e.dtz_maps) / 2 + 1;
                if (start > UINT16_MAX)
                    return *why = TooLong, nullptr;
                d->map_idx[i] = uint16_t(start);
                data += 2 + 2 * le16(data);
            }
        } else {
            for (int i = 0; i < 4; ++i) {
                if (!b.fits(data, 1) || !b.fits(data, 1 + uint64_t(*data)))
                    return *why = Beyond, nullptr;
                const uint64_t start = uint64_t(data - e.dtz_maps) + 1;
                if (start > UINT16_MAX)
                    return *why = TooLong, nullptr;
                d->map_idx[i] = uint16_t(start);
                data += 1 + *data;
            }
        }
    }
    return align(data, 2);
}

} // namespace

template <TBType Type>
std::string set(TBTable<Type>& e, const uint8_t* data) {
    const Bounds b{static_cast<const uint8_t*>(e.base_address) + e.mapping_length};
    const int sides = e.sides();
    const int files = e.has_pawns ? 4 : 1;
    const bool pp = e.has_pawns && e.pawn_count[1];
    const PieceCounts ending = piece_counts(e.code);

    data++; // table flags: the record's own fields decide the layout

    for (int f = 0; f < files; ++f) {
        for (int i = 0; i < sides; ++i)
            *e.get(i, f) = PairsData();

        if (!b.fits(data, 1 + pp + e.piece_count))
            return "its header ends beyond the file";
        int order[2][2] = {{data[0] & 0xF, pp ? data[1] & 0xF : 0xF}, {data[0] >> 4, pp ? data[1] >> 4 : 0xF}};
        data += 1 + pp;

        for (int k = 0; k < e.piece_count; ++k, ++data)
            for (int i = 0; i < sides; ++i)
                e.get(i, f)->pieces[k] = uint8_t(i ? *data >> 4 : *data & 0xF);

        for (int i = 0; i < sides; ++i) {
            std::string why = check_pieces(e, ending, *e.get(i, f));
            if (why.empty()) {
                set_groups(e.has_pawns, e.has_unique_pieces, e.piece_count, pp, e.get(i, f), order[i], f);
                why = check_groups(e, ending, *e.get(i, f), *e.get(0, 0), order[i]);
            }
            if (!why.empty())
                return why;
        }
    }

    data = align(data, 2);

    const char* why = "";
    for (int f = 0; f < files; ++f)
        for (int i = 0; i < sides; ++i)
            if (!(data = set_sizes(e.get(i, f), data, b, &why)))
                return why;

    if constexpr (Type == DTZ)
        if (!(data = set_dtz_map(e, data, files - 1, b, &why)))
            return why;

    for (int f = 0; f < files; ++f)
        for (int i = 0; i < sides; ++i) {
            PairsData* d = e.get(i, f);
            d->sparse_index = data;
            if (!b.fits(data, 6 * d->sparse_index_size))
                return "its sparse index ends beyond the file";
            data += 6 * d->sparse_index_size;
        }

    for (int f = 0; f < files; ++f)
        for (int i = 0; i < sides; ++i) {
            PairsData* d = e.get(i, f);
            d->block_length = data;
            if (!b.fits(data, 2 * uint64_t(d->block_length_size)))
                return "its block lengths end beyond the file";
            data += 2 * uint64_t(d->block_length_size);
        }

    for (int f = 0; f < files; ++f)
        for (int i = 0; i < sides; ++i) {
            PairsData* d = e.get(i, f);
            data = align(data, 64);
            d->data = data;
            d->data_end = b.end;
            // Divided rather than multiplied: a damaged block count times the
            // block size can overflow 64 bits.
            if (!b.fits(data, 0) || (d->num_blocks && d->num_blocks > uint64_t(b.end - data) / d->block_size))
                return "its compressed data ends beyond the file";
            data += uint64_t(d->num_blocks) * d->block_size;
        }

    return "";
}

template std::string set<WDL>(TBTable<WDL>&, const uint8_t*);
template std::string set<DTZ>(TBTable<DTZ>&, const uint8_t*);

int decompress_pairs(const PairsData* d, uint64_t idx) {
    if (d->flags & SingleValue)
        return d->min_sym_len;

    // The sparse index gives the block and offset of the middle of each span;
    // walk from there to the block that holds idx.
    uint64_t k = idx / d->span;
    if (k >= d->sparse_index_size)
        return -1;
    const uint8_t* entry = d->sparse_index + 6 * k;
    int64_t block = le32(entry);
    int64_t offset = le16(entry + 4);
    offset += int64_t(idx % d->span) - int64_t(d->span / 2);

    auto blockLength = [d](int64_t blk) { return int64_t(le16(d->block_length + 2 * blk)); };

    // Sparse entries near the end may name padding blocks; only the block
    // finally reached must hold data.
    if (block >= int64_t(d->block_length_size))
        return -1;
    while (offset < 0) {
        if (--block < 0)
            return -1;
        offset += blockLength(block) + 1;
    }
    while (offset > blockLength(block)) {
        offset -= blockLength(block) + 1;
        if (++block >= int64_t(d->block_length_size))
            return -1;
    }
    if (block >= int64_t(d->num_blocks))
        return -1;

    const uint8_t* ptr = d->data + uint64_t(block) * d->block_size;
    if (d->data_end - ptr < 8)
        return -1;
    uint64_t buf64 = number<uint64_t, false>(ptr);
    ptr += 8;
    int buf64Size = 64;
    const int symbols = int(d->sym_len.size());
    int sym;

    while (true) {
        int len = 0;
        while (buf64 < d->base64[len])
            ++len;

        sym = int(le16(d->lowest_sym + 2 * len) + ((buf64 - d->base64[len]) >> (64 - len - d->min_sym_len)));
        if (sym >= symbols)
            return -1;

        if (offset < d->sym_len[sym] + 1)
            break;

        offset -= d->sym_len[sym] + 1;
        len += d->min_sym_len;
        buf64 <<= len;
        buf64Size -= len;

        if (buf64Size <= 32) {
            if (d->data_end - ptr < 4)
                return -1;
            buf64Size += 32;
            buf64 |= uint64_t(number<uint32_t, false>(ptr)) << (64 - buf64Size);
            ptr += 4;
        }
    }

    // Descend the pair tree to the single value at the remaining offset.
    while (d->sym_len[sym] != 0) {
        int left = pair_left(d, sym);
        if (offset < d->sym_len[left] + 1)
            sym = left;
        else {
            offset -= d->sym_len[left] + 1;
            sym = pair_right(d, sym);
        }
    }

    return pair_left(d, sym);
}

} // namespace Velloran::Tablebases::Detail
