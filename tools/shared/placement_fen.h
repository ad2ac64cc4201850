#ifndef TOOLS_SHARED_PLACEMENT_FEN_H_INCLUDED
#define TOOLS_SHARED_PLACEMENT_FEN_H_INCLUDED

// Shared by the tools and the tests (which find tools/ on their include
// path): the piece placement of a FEN from a board of characters.

#include <string>

namespace Shared {

// The piece-placement field of a FEN for a board given as 64 characters
// indexed by square (a1 = 0, h8 = 63); '.' and '\0' mark empty squares.
inline std::string placement_fen(const char* board) {
    std::string fen;
    for (int r = 7; r >= 0; --r) {
        int empty = 0;
        for (int f = 0; f < 8; ++f) {
            const char c = board[8 * r + f];
            if (c == '.' || c == '\0')
                ++empty;
            else {
                if (empty)
                    fen += char('0' + empty);
                empty = 0;
                fen += c;
            }
        }
        if (empty)
            fen += char('0' + empty);
        if (r)
            fen += '/';
    }
    return fen;
}

} // namespace Shared

#endif // #ifndef TOOLS_SHARED_PLACEMENT_FEN_H_INCLUDED
