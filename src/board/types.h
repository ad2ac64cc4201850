#ifndef BOARD_TYPES_H_INCLUDED
#define BOARD_TYPES_H_INCLUDED

// Plain value types shared by the whole engine: squares, colours, pieces,
// moves, castling rights, values, packed middle-game/end-game scores and the
// piece values. Everything here is a small integer type with free helpers.

#include <cassert>
#include <cstdint>

namespace Velloran {

using Bitboard = std::uint64_t;
using Key = std::uint64_t;

constexpr int MaxMoves = 256;
constexpr int MaxPly = 246;

// ---------------------------------------------------------------------------
// Colours, piece types, pieces

enum Color : int { WHITE = 0, BLACK = 1, COLOR_NB = 2 };

enum PieceType : int {
    NO_PIECE_TYPE = 0,
    ALL_PIECES = 0,
    PAWN = 1,
    KNIGHT = 2,
    BISHOP = 3,
    ROOK = 4,
    QUEEN = 5,
    KING = 6,
    PIECE_TYPE_NB = 8
};

enum Piece : int {
    NO_PIECE = 0,
    W_PAWN = 1, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING,
    B_PAWN = 9, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING,
    PIECE_NB = 16
};

// The twelve real piece codes in the order every loop over pieces uses.
constexpr Piece Pieces[12] = {W_PAWN, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING,
                              B_PAWN, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING};

// Index of a letter in this text is its piece code.
constexpr const char* PieceToChar = " PNBRQK  pnbrqk";

// ---------------------------------------------------------------------------
// Squares, files, ranks, directions

enum Square : int {
    SQ_A1, SQ_B1, SQ_C1, SQ_D1, SQ_E1, SQ_F1, SQ_G1, SQ_H1,
    SQ_A2, SQ_B2, SQ_C2, SQ_D2, SQ_E2, SQ_F2, SQ_G2, SQ_H2,
    SQ_A3, SQ_B3, SQ_C3, SQ_D3, SQ_E3, SQ_F3, SQ_G3, SQ_H3,
    SQ_A4, SQ_B4, SQ_C4, SQ_D4, SQ_E4, SQ_F4, SQ_G4, SQ_H4,
    SQ_A5, SQ_B5, SQ_C5, SQ_D5, SQ_E5, SQ_F5, SQ_G5, SQ_H5,
    SQ_A6, SQ_B6, SQ_C6, SQ_D6, SQ_E6, SQ_F6, SQ_G6, SQ_H6,
    SQ_A7, SQ_B7, SQ_C7, SQ_D7, SQ_E7, SQ_F7, SQ_G7, SQ_H7,
    SQ_A8, SQ_B8, SQ_C8, SQ_D8, SQ_E8, SQ_F8, SQ_G8, SQ_H8,
    SQUARE_NONE = 64,
    SQUARE_ZERO = 0,
    SQUARE_NB = 64
};

enum File : int { FILE_A, FILE_B, FILE_C, FILE_D, FILE_E, FILE_F, FILE_G, FILE_H, FILE_NB };
enum Rank : int { RANK_1, RANK_2, RANK_3, RANK_4, RANK_5, RANK_6, RANK_7, RANK_8, RANK_NB };

enum Direction : int {
    NORTH = 8,
    EAST = 1,
    SOUTH = -NORTH,
    WEST = -EAST,
    NORTH_EAST = NORTH + EAST,
    SOUTH_EAST = SOUTH + EAST,
    SOUTH_WEST = SOUTH + WEST,
    NORTH_WEST = NORTH + WEST
};

// ---------------------------------------------------------------------------
// Castling rights: one bit per colour and side.

enum CastlingRights : int {
    CR_NONE = 0,
    CR_WHITE_KING = 1,
    CR_WHITE_QUEEN = 2,
    CR_BLACK_KING = 4,
    CR_BLACK_QUEEN = 8,
    CR_KING_SIDE = CR_WHITE_KING | CR_BLACK_KING,     // 5
    CR_QUEEN_SIDE = CR_WHITE_QUEEN | CR_BLACK_QUEEN,  // 10
    CR_WHITE = CR_WHITE_KING | CR_WHITE_QUEEN,        // 3
    CR_BLACK = CR_BLACK_KING | CR_BLACK_QUEEN,        // 12
    CR_ANY = CR_WHITE | CR_BLACK,                     // 15
    CASTLING_RIGHT_NB = 16
};

// ---------------------------------------------------------------------------
// Moves: bits 0-5 destination, 6-11 origin, 12-13 promotion type - 2,
// 14-15 move type. Castling is "king takes own rook".

enum Move : int { NO_MOVE = 0, NULL_MOVE = 65 };

enum MoveType : int {
    MOVE_NORMAL = 0,
    MOVE_PROMOTION = 1 << 14,
    MOVE_EN_PASSANT = 2 << 14,
    MOVE_CASTLING = 3 << 14
};

struct ExtMove {
    Move move;
    int value;

    operator Move() const { return move; }
    void operator=(Move m) { move = m; }
    // Prevents accidental comparisons through the implicit conversion.
    operator float() const = delete;
};
static_assert(sizeof(ExtMove) == 8, "ExtMove is a move and an int");

inline bool operator<(const ExtMove& a, const ExtMove& b) { return a.value < b.value; }

// ---------------------------------------------------------------------------
// Values (internal units; a pawn is 126 in the middle game, 208 in the end game)

using Value = int;
using Depth = int;

constexpr Value ValueZero = 0;
constexpr Value ValueDraw = 0;
constexpr Value ValueKnownWin = 10000;
constexpr Value ValueMate = 32000;
constexpr Value ValueInfinite = 32001;
constexpr Value ValueNone = 32002;
constexpr Value ValueMateInMaxPly = ValueMate - MaxPly;        // 31754
constexpr Value ValueMatedInMaxPly = -ValueMateInMaxPly;
constexpr Value ValueTbWinInMaxPly = ValueMate - 2 * MaxPly;   // 31508
constexpr Value ValueTbLossInMaxPly = -ValueTbWinInMaxPly;

constexpr Value PawnValueMg = 126, PawnValueEg = 208;
constexpr Value KnightValueMg = 781, KnightValueEg = 854;
constexpr Value BishopValueMg = 825, BishopValueEg = 915;
constexpr Value RookValueMg = 1276, RookValueEg = 1380;
constexpr Value QueenValueMg = 2538, QueenValueEg = 2682;

constexpr Value MidgameMaterial = 15258;
constexpr Value EndgameMaterial = 3915;

enum Phase : int { MG = 0, EG = 1, PHASE_NB = 2, PhaseEndgame = 0, PhaseMidgame = 128 };

// PieceValue[phase][piece code]; both colours carry the same value.
constexpr Value PieceValue[PHASE_NB][PIECE_NB] = {
    {0, PawnValueMg, KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg, 0, 0,
     0, PawnValueMg, KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg, 0, 0},
    {0, PawnValueEg, KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg, 0, 0,
     0, PawnValueEg, KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg, 0, 0}};

constexpr Value mate_in(int ply) { return ValueMate - ply; }
constexpr Value mated_in(int ply) { return ply - ValueMate; }

// ---------------------------------------------------------------------------
// Score: middle-game value in the low 16 bits, end-game value in the high 16
// bits, so that both halves are added and subtracted in one operation.

enum Score : int { SCORE_ZERO = 0 };

constexpr Score make_score(int mg, int eg) {
    return Score(int((unsigned int)eg << 16) + mg);
}

// The 0x8000 compensates the borrow a negative middle-game half causes.
inline Value eg_value(Score s) {
    union { std::uint16_t u; std::int16_t s; } eg = {std::uint16_t(unsigned(s + 0x8000) >> 16)};
    return Value(eg.s);
}

inline Value mg_value(Score s) {
    union { std::uint16_t u; std::int16_t s; } mg = {std::uint16_t(unsigned(s))};
    return Value(mg.s);
}

constexpr Score operator+(Score a, Score b) { return Score(int(a) + int(b)); }
constexpr Score operator-(Score a, Score b) { return Score(int(a) - int(b)); }
constexpr Score operator-(Score a) { return Score(-int(a)); }
inline Score& operator+=(Score& a, Score b) { return a = a + b; }
inline Score& operator-=(Score& a, Score b) { return a = a - b; }

// Division of a score by an int divides both halves separately.
inline Score operator/(Score s, int i) { return make_score(mg_value(s) / i, eg_value(s) / i); }

inline Score operator*(Score s, int i) {
    Score result = Score(int(s) * i);
    assert(eg_value(result) == (i * eg_value(s)));
    assert(mg_value(result) == (i * mg_value(s)));
    assert((i == 0) || (result / i) == s);
    return result;
}
inline Score operator*(int i, Score s) { return s * i; }
inline Score& operator*=(Score& s, int i) { return s = s * i; }
inline Score& operator/=(Score& s, int i) { return s = s / i; }

// Multiplying two scores or a score by a bool is almost always a mistake.
Score operator*(Score, Score) = delete;
inline Score operator*(Score s, bool b) { return b ? s : SCORE_ZERO; }

// ---------------------------------------------------------------------------
// Arithmetic on the small enumerations

#define ENABLE_INCR_OPERATORS_ON(T)                                   \
    inline T& operator++(T& d) { return d = T(int(d) + 1); }          \
    inline T& operator--(T& d) { return d = T(int(d) - 1); }

ENABLE_INCR_OPERATORS_ON(PieceType)
ENABLE_INCR_OPERATORS_ON(Square)
ENABLE_INCR_OPERATORS_ON(File)
ENABLE_INCR_OPERATORS_ON(Rank)

#undef ENABLE_INCR_OPERATORS_ON

constexpr Square operator+(Square s, Direction d) { return Square(int(s) + int(d)); }
constexpr Square operator-(Square s, Direction d) { return Square(int(s) - int(d)); }
inline Square& operator+=(Square& s, Direction d) { return s = s + d; }
inline Square& operator-=(Square& s, Direction d) { return s = s - d; }
constexpr Direction operator+(Direction a, Direction b) { return Direction(int(a) + int(b)); }
constexpr Direction operator*(int i, Direction d) { return Direction(i * int(d)); }

constexpr Color operator~(Color c) { return Color(c ^ BLACK); }

// Swaps the colour of a piece.
constexpr Piece operator~(Piece pc) { return Piece(pc ^ 8); }

constexpr CastlingRights operator&(Color c, CastlingRights cr) {
    return CastlingRights((c == WHITE ? CR_WHITE : CR_BLACK) & cr);
}
constexpr CastlingRights operator|(CastlingRights a, CastlingRights b) { return CastlingRights(int(a) | int(b)); }
constexpr CastlingRights operator&(CastlingRights a, CastlingRights b) { return CastlingRights(int(a) & int(b)); }
constexpr CastlingRights operator~(CastlingRights a) { return CastlingRights(~int(a) & CR_ANY); }
inline CastlingRights& operator|=(CastlingRights& a, CastlingRights b) { return a = a | b; }
inline CastlingRights& operator&=(CastlingRights& a, CastlingRights b) { return a = a & b; }

// ---------------------------------------------------------------------------
// Helpers

constexpr bool is_ok(Square s) { return s >= SQ_A1 && s <= SQ_H8; }

constexpr File file_of(Square s) { return File(s & 7); }
constexpr Rank rank_of(Square s) { return Rank(s >> 3); }
constexpr Square make_square(File f, Rank r) { return Square((r << 3) + f); }

constexpr Square relative_square(Color c, Square s) { return Square(s ^ (c * 56)); }
constexpr Rank relative_rank(Color c, Rank r) { return Rank(r ^ (c * 7)); }
constexpr Rank relative_rank(Color c, Square s) { return relative_rank(c, rank_of(s)); }

// Mirrors the square vertically (a1 <-> a8).
constexpr Square flip_rank(Square s) { return Square(s ^ SQ_A8); }
// Mirrors the square horizontally (a1 <-> h1).
constexpr Square flip_file(Square s) { return Square(s ^ SQ_H1); }

constexpr Direction pawn_push(Color c) { return c == WHITE ? NORTH : SOUTH; }

constexpr Piece make_piece(Color c, PieceType pt) { return Piece((c << 3) + pt); }
constexpr PieceType type_of(Piece pc) { return PieceType(pc & 7); }
constexpr Color color_of(Piece pc) { return Color(pc >> 3); }

constexpr Square from_sq(Move m) { return Square((m >> 6) & 0x3F); }
constexpr Square to_sq(Move m) { return Square(m & 0x3F); }
constexpr int from_to(Move m) { return m & 0xFFF; }
constexpr MoveType type_of(Move m) { return MoveType(m & (3 << 14)); }
constexpr PieceType promotion_type(Move m) { return PieceType(((m >> 12) & 3) + KNIGHT); }

constexpr Move make_move(Square from, Square to) { return Move((from << 6) + to); }

template <MoveType T>
constexpr Move make(Square from, Square to, PieceType pt = KNIGHT) {
    return Move(T + ((pt - KNIGHT) << 12) + (from << 6) + to);
}

// A move is well-formed when origin and destination differ (this excludes
// NO_MOVE and NULL_MOVE).
constexpr bool is_ok(Move m) { return from_sq(m) != to_sq(m); }

// Key of a small integer, used to band the fifty-move counter into the key.
constexpr Key make_key(std::uint64_t seed) {
    return seed * 6364136223846793005ULL + 1442695040888963407ULL;
}

} // namespace Velloran

#endif // #ifndef BOARD_TYPES_H_INCLUDED
