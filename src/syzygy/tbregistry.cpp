// Discovery of the tables in the configured directories and the hash table
// that finds a position's tables by its material key.

#include "syzygy/tbregistry.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "board/position.h"
#include "misc.h"
#include "syzygy/tbprobe.h"

namespace Velloran::Tablebases {

// Startup empties the registry, stores the search path, builds the index tables and then tries
// each piece list in turn. An ending whose win/draw/loss file opens gets one record per table
// kind, and both records are hashed under the material keys of the two colourings. The path must
// be set before the first ending is tried, because opening a file reads it. Files are only tested
// for existence here.
int MaxCardinality = 0;

namespace Detail {

TBTables Registry;

void TBTables::clear() {
    // Hash entries point into the two deques, so all three are emptied together.
    std::fill(std::begin(hashTable), std::end(hashTable), Entry{});
    wdlTable.clear();
    dtzTable.clear();
}

// Robin Hood open addressing: an entry that is nearer its home bucket gives
// way to one that is farther from it.
void TBTables::insert(Key key, TBTable<WDL>* wdl, TBTable<DTZ>* dtz) {
    Entry entry{key, wdl, dtz};
    std::size_t home = key & (Size - 1);

    for (std::size_t b = home; b < Size; ++b) {
        // A null wdl pointer marks a free bucket. An equal key is overwritten, which happens when
        // both sides have the same material and add() inserts one key twice.
        if (!hashTable[b].wdl || hashTable[b].key == entry.key) {
            hashTable[b] = entry;
            return;
        }
        std::size_t otherHome = hashTable[b].key & (Size - 1);
        // For example, an entry with home 5 reaching bucket 7 evicts one with home 6, which then
        // continues from bucket 8.
        if (otherHome > home) {
            std::swap(entry, hashTable[b]);
            home = otherHome;
        }
    }

    // Probing does not wrap around, so a full run up to the last bucket ends here.
    std::cerr << "TB hash table size too low!" << std::endl;
    std::exit(EXIT_FAILURE);
}

std::string ending_code(const std::vector<PieceType>& pieces) {
    std::string code;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && pieces[i] == KING)
            code += 'v';
        code += PieceToChar[pieces[i]];
    }
    return code;
}

void TBTables::add(const std::vector<PieceType>& pieces) {
    const std::string code = ending_code(pieces);

    TBFile file(code + ".rtbw");
    if (!file.is_open())
        return;
    file.close();

    MaxCardinality = std::max(int(pieces.size()), MaxCardinality);

    // A deque keeps its elements in place as it grows, so the pointers stored in the hash table
    // stay valid.
    TBTable<WDL>& wdl = wdlTable.emplace_back();
    init_from_code(wdl, code);
    StateInfo st;
    Position pos;
    wdl.key = pos.set(code, WHITE, &st).material_key();
    wdl.mirrored_key = pos.set(code, BLACK, &st).material_key();

    TBTable<DTZ>& dtz = dtzTable.emplace_back();
    init_dtz_from_wdl(dtz, wdl);

    insert(wdl.key, &wdl, &dtz);
    insert(wdl.mirrored_key, &wdl, &dtz);
}

std::vector<std::vector<PieceType>> ending_piece_lists() {
    std::vector<std::vector<PieceType>> l;
    const PieceType K = KING;
    for (PieceType p1 = PAWN; p1 < KING; ++p1) {
        l.push_back({K, p1, K});
        // Pieces of one side never increase in value, so queen and rook are listed once, not also
        // as rook and queen.
        for (PieceType p2 = PAWN; p2 <= p1; ++p2) {
            l.push_back({K, p1, p2, K});
            l.push_back({K, p1, K, p2});
            for (PieceType p3 = PAWN; p3 < KING; ++p3)
                l.push_back({K, p1, p2, K, p3});
            for (PieceType p3 = PAWN; p3 <= p2; ++p3) {
                l.push_back({K, p1, p2, p3, K});
                for (PieceType p4 = PAWN; p4 <= p3; ++p4) {
                    l.push_back({K, p1, p2, p3, p4, K});
                    for (PieceType p5 = PAWN; p5 <= p4; ++p5)
                        l.push_back({K, p1, p2, p3, p4, p5, K});
                    for (PieceType p5 = PAWN; p5 < KING; ++p5)
                        l.push_back({K, p1, p2, p3, p4, K, p5});
                }
                for (PieceType p4 = PAWN; p4 < KING; ++p4) {
                    l.push_back({K, p1, p2, p3, K, p4});
                    for (PieceType p5 = PAWN; p5 <= p4; ++p5)
                        l.push_back({K, p1, p2, p3, K, p4, p5});
                }
            }
            for (PieceType p3 = PAWN; p3 <= p1; ++p3)
                for (PieceType p4 = PAWN; p4 <= (p1 == p3 ? p2 : p3); ++p4)
                    l.push_back({K, p1, p2, K, p3, p4});
        }
    }
    return l;
}

} // namespace Detail

void init(const std::string& paths) {
    using namespace Detail;

    Registry.clear();
    MaxCardinality = 0;
    TBFile::Paths = paths;

    // Returning here leaves MaxCardinality at 0.
    if (paths.empty() || paths == "<empty>")
        return;

    init_indices();

    for (const auto& pieces : ending_piece_lists())
        Registry.add(pieces);

    sync_cout << "info string Found " << Registry.size() << " tablebases" << sync_endl;
}

} // namespace Velloran::Tablebases
