// The engine's own build: the platform's answers are the system's.

#include "platform/faults.h"

namespace Velloran::Platform::Faults {

bool grant_thread() { return true; }
void thread_ended() {}
bool grant_memory(void*, std::size_t) { return true; }
void memory_released(void*) {}

} // namespace Velloran::Platform::Faults
