#ifndef PLATFORM_FAULTS_H_INCLUDED
#define PLATFORM_FAULTS_H_INCLUDED

// Where a test build makes the platform refuse threads and memory as a
// system short of them does, so that what the engine then says and does can
// be seen through the program itself. The engine links faults_none.cpp,
// which grants everything; tarnwick-faults, a second engine built only with
// the tests, links faults_env.cpp instead, which takes its limits from the
// environment. The platform's thread and memory calls ask here first.

#include <cstddef>

namespace Velloran::Platform::Faults {

// Asked before a thread is started; false refuses it. Every granted thread
// is given back with thread_ended once it has been joined (or when the
// system then refused it after all).
bool grant_thread();
void thread_ended();

// Asked for a block of `bytes` just allocated at mem (not null); false
// refuses it, and the caller frees it and reports no memory. A granted
// block is given back with memory_released before it is freed.
bool grant_memory(void* mem, std::size_t bytes);
void memory_released(void* mem);

} // namespace Velloran::Platform::Faults

#endif // #ifndef PLATFORM_FAULTS_H_INCLUDED
