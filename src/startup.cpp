#include "startup.h"

#include <iostream>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/psqt.h"
#include "misc.h"
#include "search/search.h"
#include "search/thread.h"
#include "nnue/evaluate_nnue.h"
#include "tune.h"
#include "uci.h"
#include "ucioption.h"

namespace Velloran {
namespace Startup {

const std::vector<Step>& steps() {
    // The order is fixed: the option table must exist before anything reads
    // an option; the bitboard tables before the hash keys; the thread pool
    // (which sizes the hash table) before the search state is cleared; the
    // network last, once the options that name it are in place. A subsystem
    // adds its row at its place in this order.
    static const std::vector<Step> list = {
        {"banner", [](int, char*[]) { std::cout << engine_info() << std::endl; }},
        {"CommandLine::init",
         [](int argc, char* argv[]) { CommandLine::init(argc > 0 && argv[0] ? argv[0] : ""); }},
        {"UCI::init", [](int, char*[]) { UCI::init(Options); }},
        {"Tune::init", [](int, char*[]) { Tune::init(); }},
        {"PSQT::init", [](int, char*[]) { PSQT::init(); }},
        {"Bitboards::init", [](int, char*[]) { Bitboards::init(); }},
        {"Position::init", [](int, char*[]) { Position::init(); }},
        {"Bitbases::init", [](int, char*[]) { Bitbases::init(); }},
        {"Endgames::init", [](int, char*[]) { Endgames::init(); }},
        {"ThreadPool::set", [](int, char*[]) { Threads.set(std::size_t(double(Options["Threads"]))); }},
        {"Search::clear", [](int, char*[]) { Search::clear(); }},
        {"Eval::NNUE::init", [](int, char*[]) { Eval::NNUE::init(); }},
    };
    return list;
}

void run(int argc, char* argv[]) {
    for (const Step& s : steps())
        s.run(argc, argv);
}

void shutdown() {
    // Stops and joins every search thread.
    Threads.set(0);
}

} // namespace Startup
} // namespace Velloran
