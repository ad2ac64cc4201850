#ifndef TRAIN_DURATION_H_INCLUDED
#define TRAIN_DURATION_H_INCLUDED

// Durations in progress lines: "m:ss", or "h:mm:ss" from an hour on.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace Velloran::Train {

inline std::string duration_text(double seconds) {
    const long long t = std::llround(std::max(0.0, seconds));
    char buf[32];
    if (t >= 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", t / 3600, t / 60 % 60, t % 60);
    else std::snprintf(buf, sizeof buf, "%lld:%02lld", t / 60, t % 60);
    return buf;
}

} // namespace Velloran::Train

#endif // #ifndef TRAIN_DURATION_H_INCLUDED
