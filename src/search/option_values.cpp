/*
 * Keeps a single copy of the option values for all threads and rereads the whole set whenever the
 * option change count differs from the one noted at the last copy.
 */
#include "search/option_values.h"

#include <cstdint>

#include "ucioption.h"

namespace Velloran::Search {

namespace {

OptionValues values;
// The change count the copy was made at; none before the first copy.
std::uint64_t copiedAt = ~std::uint64_t(0);

} // namespace

void refresh_option_values() {
    // Taken before the options are read, so a change counted during the copying makes the next
    // call copy again.
    const std::uint64_t now = UCI::option_changes();
    if (now == copiedAt)
        return;
    values.time = TimeManagement::settings_from_options();
    values.probing = Tablebases::ProbeSettings{bool(Options["Syzygy50MoveRule"]), int(Options["SyzygyProbeDepth"]),
                                               int(Options["SyzygyProbeLimit"])};
    values.multiPV = int(double(Options["MultiPV"]));
    values.skillLevel = int(double(Options["Skill Level"]));
    values.limitStrength = bool(Options["UCI_LimitStrength"]);
    values.elo = int(double(Options["UCI_Elo"]));
    values.useNNUE = bool(Options["Use NNUE"]);
    values.evalFile = std::string(Options["EvalFile"]);
    copiedAt = now;
}

// The reference stays valid, but a later refresh overwrites the values behind it, evalFile's text
// included.
const OptionValues& option_values() { return values; }

} // namespace Velloran::Search
