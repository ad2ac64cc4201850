#ifndef DATAGEN_CHESS960_H_INCLUDED
#define DATAGEN_CHESS960_H_INCLUDED

// The 960 start positions of Chess960 by their usual numbers 0-959 (518 is
// the standard start position): from the number n, the light-squared bishop
// goes to file b, d, f or h by n mod 4; then the dark-squared bishop to a,
// c, e or g by the next base-4 digit; the queen to one of the six free files
// by the next base-6 digit; the two knights to one of the ten pairs of the
// five free files by what is left; rook, king and rook fill the last three
// files in this order. Black mirrors white.

#include <string>

namespace Velloran::Datagen {

constexpr int Chess960Count = 960;

// The first rank of white's pieces, as letters from a to h ("RNBQKBNR").
std::string chess960_rank(int number);

// FEN of the start position, castling rights written KQkq (each names the
// only rook on that side of the king).
std::string chess960_fen(int number);

} // namespace Velloran::Datagen

#endif // #ifndef DATAGEN_CHESS960_H_INCLUDED
