// Chess960 castling rights as a GUI sends them, through "position" and the
// "d" command: in X-FEN (K and Q name the outermost rook on the king's
// side, a file letter any other rook) and in Shredder-FEN (always the rook's
// file), with the rooks away from the corners. The engine writes the rights
// back as rook files, and castling with a right moves the rook it names.

#include <gtest/gtest.h>

#include <string>

#include "search/engine_pipe.h"

namespace {

using TestSupport::EnginePipe;

struct Case {
    const char* fen;
    const char* rights;  // the castling field that d shows
    const char* castle;  // a castling move (king takes rook), or nullptr
    const char* after;   // the first rank of the mover after it
};

const Case Cases[] = {
    // King d1, rooks b1, g1 and h1: K is the rook on h1, the outermost;
    // the rook on g1 needs its file letter.
    {"1r1k2rr/pppppppp/8/8/8/8/PPPPPPPP/1R1K2RR w KQkq - 0 1", "HBhb", nullptr, nullptr},
    {"1r1k2rr/pppppppp/8/8/8/8/PPPPPPPP/1R1K2RR w GBgb - 0 1", "GBgb", nullptr, nullptr},
    {"1r1k2rr/pppppppp/8/8/8/8/PPPPPPPP/1R1K2RR w GQhq - 0 1", "GBhb", nullptr, nullptr},
    // King d1, rooks b1 and f1, in both notations: each right castles with
    // its own rook.
    {"1r1k1r2/pppppppp/8/8/8/8/PPPPPPPP/1R1K1R2 w KQkq - 0 1", "FBfb", "d1f1", "1R3RK1"},
    {"1r1k1r2/pppppppp/8/8/8/8/PPPPPPPP/1R1K1R2 w FBfb - 0 1", "FBfb", "d1b1", "2KR1R2"},
    {"1r1k1r2/pppppppp/8/8/8/8/PPPPPPPP/1R1K1R2 b KQkq - 0 1", "FBfb", "d8b8", "2kr1r2"},
    {"1r1k1r2/pppppppp/8/8/8/8/PPPPPPPP/1R1K1R2 b FBfb - 0 1", "FBfb", "d8f8", "1r3rk1"},
    // King b1, rooks f1 and h1: the inner rook's right (F) castles with it,
    // the king passing the other rook's file short of it.
    {"1k3r1r/pppppppp/8/8/8/8/PPPPPPPP/1K3R1R w Ff - 0 1", "Ff", "b1f1", "5RKR"},
    {"1k3r1r/pppppppp/8/8/8/8/PPPPPPPP/1K3R1R b Kk - 0 1", "Hh", nullptr, nullptr},
    // Only some of the rights, mixed notations.
    {"r3k1r1/pppppppp/8/8/8/8/PPPPPPPP/R3K1R1 w Ga - 0 1", "Ga", "e1g1", "R4RK1"},
    {"r3k1r1/pppppppp/8/8/8/8/PPPPPPPP/R3K1R1 b Gq - 0 1", "Ga", "e8a8", "2kr2r1"},
};

// The text after "Fen: " that d prints for the position just set.
std::string shown_fen(EnginePipe& e, const std::string& position) {
    e.forget();
    e.send(position);
    e.send("d");
    std::string line;
    EXPECT_TRUE(e.wait_for("Fen: ", 5000, &line)) << position;
    return line.size() > 5 ? line.substr(5) : "";
}

// The field of a FEN with the given index (0: placement, 2: castling).
std::string fen_field(const std::string& fen, int index) {
    size_t from = 0;
    for (int i = 0; i < index && from != std::string::npos; ++i)
        from = fen.find(' ', from) == std::string::npos ? std::string::npos : fen.find(' ', from) + 1;
    return from == std::string::npos ? "" : fen.substr(from, fen.find(' ', from) - from);
}

TEST(Chess960Rights, XFenAndShredderFenNameTheirRooks) {
    EnginePipe e;
    ASSERT_TRUE(e.started());
    e.send("setoption name UCI_Chess960 value true");
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.fen);
        const std::string fen = shown_fen(e, std::string("position fen ") + c.fen);
        EXPECT_EQ(fen_field(fen, 2), c.rights) << fen;
        EXPECT_TRUE(e.lines_starting("info string").empty());
        if (!c.castle)
            continue;
        const std::string after = shown_fen(e, std::string("position fen ") + c.fen + " moves " + c.castle);
        EXPECT_TRUE(e.lines_starting("info string").empty()) << c.castle << " refused";
        const std::string placement = fen_field(after, 0);
        const bool white = fen_field(c.fen, 1) == "w";
        const std::string rank = white ? placement.substr(placement.rfind('/') + 1)
                                       : placement.substr(0, placement.find('/'));
        EXPECT_EQ(rank, c.after) << c.castle << ": " << after;
    }
}

} // namespace
