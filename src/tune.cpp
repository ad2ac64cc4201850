#include "tune.h"

#include "ucioption.h"

namespace Velloran {

std::map<std::string, int> TuneResults;

void Tune::init() {
    for (auto& e : instance().list)
        e->init_option();
    read_options();
}

void Tune::read_options() {
    for (auto& e : instance().list)
        e->read_option();
}

void Tune::IntEntry::init_option() {
    // A tuning run may have left a better value behind: start from it.
    auto it = TuneResults.find(name);
    if (it != TuneResults.end())
        value = it->second;
    if (!Options.count(name))
        Options[name] << UCI::Option(value, min, max);
}

void Tune::IntEntry::read_option() {
    if (Options.count(name))
        value = int(double(Options[name]));
}

} // namespace Velloran
