#ifndef TBCORE_H_INCLUDED
#define TBCORE_H_INCLUDED

// Internal data of the tablebase code: the file wrapper, the per-table
// records with their compression data, and the index tables. Only the
// syzygy sources include this header.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Velloran::Tablebases::Detail {

enum TBType { WDL, DTZ };

// Host byte order, set once when the code starts.
extern const bool IsLittleEndian;

// Reads a T stored at addr in the given byte order.
template <typename T, bool LittleEndianStored>
inline T number(const void* addr) {
    T v;
    std::memcpy(&v, addr, sizeof(T));
    if (LittleEndianStored != IsLittleEndian) {
        T r = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            r = T((r << 8) | ((v >> (8 * i)) & 0xFF));
        v = r;
    }
    return v;
}

inline uint16_t le16(const uint8_t* p) { return number<uint16_t, true>(p); }
inline uint32_t le32(const uint8_t* p) { return number<uint32_t, true>(p); }

// A tablebase file looked up through the directory list. The stream is open
// when some directory holds the file; `name` is the last full name tried.
class TBFile : public std::ifstream {
public:
    static std::string Paths;
    std::string name;

    explicit TBFile(const std::string& file);

    // Maps the whole file; returns the byte after the magic, or null with the
    // reason in *problem (a phrase that follows the file's name, such as "is
    // damaged (...)") when the file cannot be opened or mapped, or has a size
    // or magic that no table of this kind has.
    const uint8_t* map(void** baseAddress, uint64_t* mappingLength, TBType type, std::string* problem);
    static void unmap(void* baseAddress, uint64_t mappingLength);
};

// Compression data of one sub-table (side to move, leading-pawn file).
struct PairsData {
    uint8_t flags = 0;
    uint8_t max_sym_len = 0;
    uint8_t min_sym_len = 0; // the value itself for single-value tables
    uint32_t num_blocks = 0;
    uint64_t block_size = 0;
    uint64_t span = 0;
    const uint8_t* lowest_sym = nullptr;   // little-endian 16-bit per length
    const uint8_t* btree = nullptr;        // 3-byte pair entries
    const uint8_t* block_length = nullptr; // little-endian 16-bit per block
    uint32_t block_length_size = 0;
    const uint8_t* sparse_index = nullptr; // 6-byte entries
    uint64_t sparse_index_size = 0;
    const uint8_t* data = nullptr;
    const uint8_t* data_end = nullptr; // end of the mapping, bounds reads
    std::vector<uint64_t> base64;
    std::vector<uint8_t> sym_len;
    uint8_t pieces[7] = {};
    uint64_t group_idx[8] = {};
    int group_len[8] = {};
    uint16_t map_idx[4] = {};
};

// Sub-table flag bits.
enum TBFlag : uint8_t { STM = 1, Mapped = 2, WinPlies = 4, LossPlies = 8, Wide = 16, SingleValue = 128 };

template <TBType Type>
struct TBTable {
    static constexpr int Sides = Type == WDL ? 2 : 1;

    std::atomic<bool> ready{false};
    void* base_address = nullptr;
    const uint8_t* dtz_maps = nullptr;
    uint64_t mapping_length = 0;
    uint64_t key = 0;
    uint64_t mirrored_key = 0;
    int piece_count = 0;
    bool has_pawns = false;
    bool has_unique_pieces = false;
    uint8_t pawn_count[2] = {};
    PairsData pairs[Sides][4];
    std::string code; // name of the ending, e.g. "KQRvKP"

    TBTable() = default;
    TBTable(const TBTable&) = delete;
    TBTable& operator=(const TBTable&) = delete;
    ~TBTable() {
        if (base_address)
            TBFile::unmap(base_address, mapping_length);
    }

    // Sub-tables per leading-pawn file in use: 2 sides for a win/draw/loss
    // table of unequal material, else 1.
    int sides() const { return Type == WDL && key != mirrored_key ? 2 : 1; }

    PairsData* get(int stm, int file) { return &pairs[stm % Sides][has_pawns ? file : 0]; }
};

// Fills the structural fields (counts, pawns, uniqueness, code) of a record
// from an ending code such as "KRPvKR"; the keys are left to the caller.
template <TBType Type>
void init_from_code(TBTable<Type>& e, const std::string& code);

// Copies the structural fields of a win/draw/loss record into a DTZ record.
void init_dtz_from_wdl(TBTable<DTZ>& dtz, const TBTable<WDL>& wdl);

// Parses and checks the headers after the magic. Returns "" when they fit
// the ending and describe a layout inside the mapping, else the reason the
// file cannot be used (a phrase such as "its sparse index ends beyond the
// file").
template <TBType Type>
std::string set(TBTable<Type>& e, const uint8_t* data);

// Count of each piece code (the engine's codes: white 1-6, black 9-14) in
// an ending, from its code such as "KRPvKR", whose first side is white in
// the file. Worked out once per file for the checks below.
struct PieceCounts {
    int of[16] = {};
};
PieceCounts piece_counts(const std::string& code);

// Checks of one sub-table's piece and order bytes (tbvalidate.cpp) against
// the ending's pieces; each returns "" or the reason. check_pieces, before
// its groups are formed: the pieces are exactly those of the ending (so no
// group is longer than the index tables allow). check_groups, after: the
// pawns are grouped the way the probing code indexes them, with the leading
// pawns named by first, the record's first sub-table, and the order bytes
// name groups that exist.
template <TBType Type>
std::string check_pieces(const TBTable<Type>& e, const PieceCounts& ending, const PairsData& d);
template <TBType Type>
std::string check_groups(const TBTable<Type>& e, const PieceCounts& ending, const PairsData& d,
                         const PairsData& first, const int order[2]);

// Maps and parses a record on first use; thread safe. Returns the base
// address, or null when the file is missing or unusable.
template <TBType Type>
void* mapped(TBTable<Type>& e);

// The stored value at a sub-table index, or -1 when the compressed data
// turns out to be inconsistent.
int decompress_pairs(const PairsData* d, uint64_t idx);

// Index tables shared by the layout parser and the probing code.
extern int MapB1H1H7[64];
extern int MapA1D1D4[64];
extern int MapKK[10][64];
extern uint64_t Binomial[6][64];
extern int MapPawns[64];
extern uint64_t LeadPawnIdx[6][64];
extern uint64_t LeadPawnsSize[6][4];

// Fills the index tables (idempotent).
void init_indices();

} // namespace Velloran::Tablebases::Detail

#endif // #ifndef TBCORE_H_INCLUDED
