#ifndef TBREGISTRY_H_INCLUDED
#define TBREGISTRY_H_INCLUDED

// The registry of found tables: records owned by two deques and a hash
// table from material keys to them. Internal to the syzygy sources.

#include <deque>
#include <string>
#include <vector>

#include "board/types.h"
#include "syzygy/tbcore.h"

namespace Velloran {
class Position;
}

namespace Velloran::Tablebases::Detail {

class TBTables {
public:
    static constexpr int Size = 1 << 12;

    // Drops every record (unmapping its files) and empties the hash table.
    void clear();
    // Registers the ending if its win/draw/loss file exists.
    void add(const std::vector<PieceType>& pieces);

    template <TBType Type>
    TBTable<Type>* lookup(Key key) {
        for (const Entry* e = &hashTable[key & (Size - 1)];; ++e) {
            TBTable<Type>* t = e->template get<Type>();
            if (e->key == key || !t)
                return t;
        }
    }

    std::size_t size() const { return wdlTable.size(); }

private:
    struct Entry {
        Key key;
        TBTable<WDL>* wdl;
        TBTable<DTZ>* dtz;

        template <TBType Type>
        TBTable<Type>* get() const {
            if constexpr (Type == WDL)
                return wdl;
            else
                return dtz;
        }
    };

    void insert(Key key, TBTable<WDL>* wdl, TBTable<DTZ>* dtz);

    // One spare entry at the end always stays empty, so a lookup ends.
    Entry hashTable[Size + 1] = {};
    std::deque<TBTable<WDL>> wdlTable;
    std::deque<TBTable<DTZ>> dtzTable;
};

extern TBTables Registry;

// Names of every ending the registry looks for, in registration order.
std::vector<std::vector<PieceType>> ending_piece_lists();
std::string ending_code(const std::vector<PieceType>& pieces);

// Flags of the DTZ sub-table that holds pos, or -1 without a usable table.
int dtz_flags(const Position& pos);

} // namespace Velloran::Tablebases::Detail

#endif // #ifndef TBREGISTRY_H_INCLUDED
