#ifndef SEARCH_OPTION_VALUES_H_INCLUDED
#define SEARCH_OPTION_VALUES_H_INCLUDED

#include <string>

#include "search/timeman.h"
#include "syzygy/tbprobe.h"

namespace Velloran::Search {

// The values of the options that a search reads. Looking an option up by
// name compares strings and parses its text, which at every search of a
// few hundred nodes (self-play) cost about a hundredth of the time; so the
// values are copied, and read by name again only after an option was set.
struct OptionValues {
    TimeManagement::Settings time;
    Tablebases::ProbeSettings probing;
    int multiPV = 1;
    int skillLevel = 20;
    bool limitStrength = false;
    int elo = 0;
    bool useNNUE = true;
    std::string evalFile;
};

// Brings the copy up to date when an option has changed since the last
// call. ThreadPool::start_thinking calls it on the command thread, and the
// main thread's time planning before it wakes the other search threads,
// which only read the copy.
void refresh_option_values();

// The copy as of the last refresh_option_values().
const OptionValues& option_values();

} // namespace Velloran::Search

#endif // #ifndef SEARCH_OPTION_VALUES_H_INCLUDED
