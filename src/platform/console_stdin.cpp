#include "platform/console.h"

namespace Velloran::Console {

// Standard input serves as it is.
void init() {}

} // namespace Velloran::Console
