#include "nnue/embedded_network.h"

namespace Velloran::Eval::NNUE {

#ifdef TARNWICK_NETWORK_FILE

// The assembler copies the file into the read-only data section, between two
// labels. The build passes the file's path and rebuilds this object when the
// file changes. Windows objects name that section .rdata and have no section
// stack to go back with; WebAssembly objects name a data section with its
// flags and type and need no way back (every function has a section of its
// own).
#if defined(_WIN32)
#define TARNWICK_RODATA ".section .rdata,\"dr\"\n"
#define TARNWICK_PREVIOUS ".text\n"
#elif defined(__wasm__)
#define TARNWICK_RODATA ".section .rodata.tarnwick_network,\"\",@\n"
#define TARNWICK_PREVIOUS ""
#else
#define TARNWICK_RODATA ".section .rodata\n"
#define TARNWICK_PREVIOUS ".previous\n"
#endif
__asm__(TARNWICK_RODATA
        ".balign 64\n"
        ".globl tarnwick_network_begin\n"
        "tarnwick_network_begin:\n"
        ".incbin \"" TARNWICK_NETWORK_FILE "\"\n"
        ".globl tarnwick_network_end\n"
        "tarnwick_network_end:\n"
        ".byte 0\n" TARNWICK_PREVIOUS);

extern "C" const unsigned char tarnwick_network_begin[];
extern "C" const unsigned char tarnwick_network_end[];

const unsigned char* embedded_network_data() { return tarnwick_network_begin; }
std::size_t embedded_network_size() { return std::size_t(tarnwick_network_end - tarnwick_network_begin); }
bool has_embedded_network() { return true; }

#else

namespace {
const unsigned char NoNetwork[1] = {0};
}

const unsigned char* embedded_network_data() { return NoNetwork; }
std::size_t embedded_network_size() { return sizeof(NoNetwork); }
bool has_embedded_network() { return false; }

#endif

} // namespace Velloran::Eval::NNUE
