#include "nnue/embedded_network.h"

#include "platform/data_section.h"

namespace Velloran::Eval::NNUE {

#ifdef TARNWICK_NETWORK_FILE

// The assembler copies the file into the read-only data section, between two
// labels. The build passes the file's path and rebuilds this object when the
// file changes.
__asm__(TARNWICK_RODATA_SECTION("tarnwick_network")
        ".balign 64\n"
        ".globl tarnwick_network_begin\n"
        "tarnwick_network_begin:\n"
        ".incbin \"" TARNWICK_NETWORK_FILE "\"\n"
        ".globl tarnwick_network_end\n"
        "tarnwick_network_end:\n"
        ".byte 0\n" TARNWICK_PREVIOUS_SECTION);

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
