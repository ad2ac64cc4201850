#include "misc.h"

#include <mutex>

namespace Velloran {

std::ostream& operator<<(std::ostream& os, SyncCout sc) {
    static std::mutex consoleMutex;
    if (sc == LOCK_CONSOLE)
        consoleMutex.lock();
    if (sc == UNLOCK_CONSOLE)
        consoleMutex.unlock();
    return os;
}

} // namespace Velloran
