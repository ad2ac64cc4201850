#include <gtest/gtest.h>

#include "notation.h"

using namespace Velloran;

TEST(Notation, Squares) {
    EXPECT_EQ(UCI::square(SQ_A1), "a1");
    EXPECT_EQ(UCI::square(SQ_H1), "h1");
    EXPECT_EQ(UCI::square(SQ_E4), "e4");
    EXPECT_EQ(UCI::square(SQ_A8), "a8");
    EXPECT_EQ(UCI::square(SQ_H8), "h8");
}

// A castling move holds the king's square and the rook's square, not the king's target. With
// chess960 set those two squares are the text, as in e1h1; without it the king's target is
// printed, on file g or c. A king on b8 with its rook on c8 gives b8g8, because c lies to the
// right of b.
TEST(Notation, Moves) {
    struct Case {
        Move m;
        bool chess960;
        const char* text;
    } cases[] = {
        {NO_MOVE, false, "(none)"},
        {NULL_MOVE, false, "0000"},
        {NULL_MOVE, true, "0000"},
        {make_move(SQ_E2, SQ_E4), false, "e2e4"},
        {make<MOVE_PROMOTION>(SQ_E7, SQ_E8, KNIGHT), false, "e7e8n"},
        {make<MOVE_PROMOTION>(SQ_E7, SQ_D8, BISHOP), false, "e7d8b"},
        {make<MOVE_PROMOTION>(SQ_A2, SQ_A1, ROOK), true, "a2a1r"},
        {make<MOVE_PROMOTION>(SQ_H7, SQ_H8, QUEEN), false, "h7h8q"},
        {make<MOVE_EN_PASSANT>(SQ_E5, SQ_D6), false, "e5d6"},
        {make<MOVE_CASTLING>(SQ_E1, SQ_H1), false, "e1g1"},
        {make<MOVE_CASTLING>(SQ_E1, SQ_H1), true, "e1h1"},
        {make<MOVE_CASTLING>(SQ_E1, SQ_A1), false, "e1c1"},
        {make<MOVE_CASTLING>(SQ_E8, SQ_A8), false, "e8c8"},
        {make<MOVE_CASTLING>(SQ_E8, SQ_H8), false, "e8g8"},
        // Chess960: the rook may stand anywhere; the king side is decided
        // by where the rook stands.
        {make<MOVE_CASTLING>(SQ_B1, SQ_A1), true, "b1a1"},
        {make<MOVE_CASTLING>(SQ_B1, SQ_A1), false, "b1c1"},
        {make<MOVE_CASTLING>(SQ_F8, SQ_G8), false, "f8g8"},
        {make<MOVE_CASTLING>(SQ_B8, SQ_C8), false, "b8g8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UCI::move(c.m, c.chess960), c.text) << c.text;
}

// Centipawns are v * 100 / 208 cut toward zero: 207 gives 99.5 and prints 99. From 31754 on, the
// text is a mate distance in moves, made from plies: 31997 is 3 plies below 32000, and (3 + 1) / 2
// = 2. Negative scores halve without the added 1, so -31999 prints 0 and -31998 prints -1.
TEST(Notation, Values) {
    struct Case {
        Value v;
        const char* text;
    } cases[] = {
        {0, "cp 0"},         {208, "cp 100"},      {-208, "cp -100"},   {-1, "cp 0"},
        {207, "cp 99"},      {-207, "cp -99"},     {31753, "cp 15265"}, {-31753, "cp -15265"},
        {31754, "mate 123"}, {31999, "mate 1"},    {31998, "mate 1"},   {31997, "mate 2"},
        {32000, "mate 0"},   {-32000, "mate 0"},   {-31999, "mate 0"},  {-31998, "mate -1"},
        {-31754, "mate -123"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UCI::value(c.v), c.text) << c.v;
}

TEST(Notation, WinDrawLoss) {
    EXPECT_EQ(UCI::wdl(0, 0), " wdl 41 918 41");
    EXPECT_EQ(UCI::win_rate_model(0, 0), 41);

    // Symmetric: the loss of one side is the win of the other.
    for (int ply : {0, 30, 100, 240, 400})
        for (Value v : {-3000, -208, -1, 0, 17, 208, 900, 5000}) {
            const int w = UCI::win_rate_model(v, ply), l = UCI::win_rate_model(-v, ply);
            EXPECT_GE(w, 0);
            EXPECT_LE(w, 1000);
            // The draw share is what the other two leave of 1000, as in 1000 - 41 - 41 = 918
            // above, so the three figures add up despite rounding.
            EXPECT_EQ(UCI::wdl(v, ply), " wdl " + std::to_string(w) + " " + std::to_string(1000 - w - l)
                                            + " " + std::to_string(l));
        }

    // Larger values never lower the win rate.
    for (int ply : {0, 80, 240})
        for (Value v = -5000; v < 5000; v += 37)
            EXPECT_LE(UCI::win_rate_model(v, ply), UCI::win_rate_model(v + 37, ply)) << v << " " << ply;

    // The input saturates at 2000 centipawns (v >= 4160).
    EXPECT_EQ(UCI::win_rate_model(4160, 0), 1000);
    EXPECT_EQ(UCI::win_rate_model(4160, 0), UCI::win_rate_model(31000, 0));
    EXPECT_EQ(UCI::win_rate_model(-4160, 0), UCI::win_rate_model(-31000, 0));
    EXPECT_EQ(UCI::win_rate_model(4160, 150), UCI::win_rate_model(ValueMate, 150));
    // Plies beyond 240 count as 240.
    for (Value v : {-300, 0, 150, 600})
        EXPECT_EQ(UCI::win_rate_model(v, 241), UCI::win_rate_model(v, 240));
}

// Away from 0 the triples follow the model's own parameters, worked out by
// hand: at ply p, m = p / 64, a and b are the cubics of the model in m, and
// the win rate of a value v is 1000 / (1 + exp((a - 100 v / 208) / b)),
// rounded. A wrong scale of the value or of the curve passes every check
// at 0 and by symmetry, and none of these.
TEST(Notation, WinDrawLossAwayFromZero) {
    struct Case { Value v; int ply; const char* triple; };
    const Case cases[] = {
        // m = 0: a = 149.5338, b = 47.5908; x = 100: 1000 / (1 + e^1.04082) = 261.0,
        // x = -100: 1000 / (1 + e^5.24330) = 5.25.
        {208, 0, " wdl 261 734 5"},
        // m = 1: a = 115.3918, b = 31.5949; x = 200: 1000 / (1 + e^-2.67792) = 935.7,
        // x = -200: 1000 / (1 + e^9.98236) = 0.05.
        {416, 64, " wdl 936 64 0"},
        // m = 0.46875: a = 127.3888, b = 36.8822; x = -50: 1000 / (1 + e^4.80959) = 8.09,
        // x = 50: 1000 / (1 + e^2.09827) = 109.3.
        {-104, 30, " wdl 8 883 109"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UCI::wdl(c.v, c.ply), c.triple) << c.v << " at ply " << c.ply;
}
