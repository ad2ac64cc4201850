// Table records: structural fields from the ending's name, and the lazy,
// thread-safe mapping of their files.

#include "syzygy/tbcore.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <system_error>

#include "misc.h"

namespace Velloran::Tablebases::Detail {

template <TBType Type>
void init_from_code(TBTable<Type>& e, const std::string& code) {
    e.code = code;
    std::size_t v = code.find('v');
    std::string sides[2] = {code.substr(0, v), v == std::string::npos ? "" : code.substr(v + 1)};

    e.piece_count = int(sides[0].size() + sides[1].size());
    e.has_pawns = code.find('P') != std::string::npos;
    e.has_unique_pieces = false;
    for (const std::string& s : sides)
        for (char c : std::string("PNBRQ"))
            if (std::count(s.begin(), s.end(), c) == 1)
                e.has_unique_pieces = true;

    int pawns[2] = {int(std::count(sides[0].begin(), sides[0].end(), 'P')),
                    int(std::count(sides[1].begin(), sides[1].end(), 'P'))};
    // The leading colour is the one with fewer pawns (white on a tie), unless
    // it has none.
    bool blackLeads = pawns[1] && (!pawns[0] || pawns[1] < pawns[0]);
    e.pawn_count[0] = uint8_t(pawns[blackLeads]);
    e.pawn_count[1] = uint8_t(pawns[!blackLeads]);
}

template void init_from_code<WDL>(TBTable<WDL>&, const std::string&);
template void init_from_code<DTZ>(TBTable<DTZ>&, const std::string&);

void init_dtz_from_wdl(TBTable<DTZ>& dtz, const TBTable<WDL>& wdl) {
    dtz.key = wdl.key;
    dtz.mirrored_key = wdl.mirrored_key;
    dtz.piece_count = wdl.piece_count;
    dtz.has_pawns = wdl.has_pawns;
    dtz.has_unique_pieces = wdl.has_unique_pieces;
    dtz.pawn_count[0] = wdl.pawn_count[0];
    dtz.pawn_count[1] = wdl.pawn_count[1];
    dtz.code = wdl.code;
}

namespace {
std::mutex& kind_mutex(TBType type) {
    static std::mutex mutexes[2];
    return mutexes[type];
}

// Names a file that cannot be used, once: the registry is rebuilt at every
// new game, and the same file with the same fault is not named again. Any
// search thread may get here, so the line goes out under the console lock
// like all engine output.
void refuse(const std::string& name, const std::string& problem) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::error_code ec;
    const auto size = std::filesystem::file_size(name, ec);
    const std::string key = name + '\n' + std::to_string(ec ? 0 : size) + '\n' + problem;
    std::lock_guard<std::mutex> lock(mutex);
    if (said.insert(key).second)
        sync_cout << "info string Syzygy file " << name << " " << problem << "; it is not used" << sync_endl;
}
} // namespace

template <TBType Type>
void* mapped(TBTable<Type>& e) {
    if (e.ready.load(std::memory_order_acquire))
        return e.base_address;

    std::lock_guard<std::mutex> lock(kind_mutex(Type));
    if (e.ready.load(std::memory_order_relaxed))
        return e.base_address;

    TBFile file(e.code + (Type == WDL ? ".rtbw" : ".rtbz"));
    if (file.is_open()) {
        std::string problem;
        const uint8_t* data = file.map(&e.base_address, &e.mapping_length, Type, &problem);
        const std::string why = data ? set(e, data) : "";
        if (!why.empty()) {
            // Headers that do not fit the ending or the file: the file is
            // unusable rather than read outside the mapping.
            problem = "is damaged (" + why + ")";
            TBFile::unmap(e.base_address, e.mapping_length);
            e.base_address = nullptr;
            e.mapping_length = 0;
        }
        // The record stays ready, and its probes fail from now on as if the
        // file were absent.
        if (!problem.empty())
            refuse(file.name, problem);
    }

    e.ready.store(true, std::memory_order_release);
    return e.base_address;
}

template void* mapped<WDL>(TBTable<WDL>&);
template void* mapped<DTZ>(TBTable<DTZ>&);

} // namespace Velloran::Tablebases::Detail
