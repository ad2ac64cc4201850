#ifndef NNUE_EMBEDDED_NETWORK_H_INCLUDED
#define NNUE_EMBEDDED_NETWORK_H_INCLUDED

// The network file built into the program at compile time, read by the
// loader as the "<internal>" source of the default network name.

#include <cstddef>

namespace Velloran::Eval::NNUE {

// The bytes of the built-in network file. Without a built-in network this is
// a single zero byte, which the header check always rejects.
const unsigned char* embedded_network_data();
std::size_t embedded_network_size();

// True when the build carries a real network image.
bool has_embedded_network();

} // namespace Velloran::Eval::NNUE

#endif // #ifndef NNUE_EMBEDDED_NETWORK_H_INCLUDED
