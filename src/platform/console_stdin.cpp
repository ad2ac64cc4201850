#include "platform/console.h"

namespace Velloran::Console {

// The standard streams serve as they are.
void init() {}

} // namespace Velloran::Console
