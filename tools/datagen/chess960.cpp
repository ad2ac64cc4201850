#include "datagen/chess960.h"

#include <cctype>

namespace Velloran::Datagen {

namespace {

// Places piece on the k-th still free file (k from 0).
void put_free(std::string& rank, int k, char piece) {
    for (char& c : rank)
        if (c == ' ' && k-- == 0) {
            c = piece;
            return;
        }
}

} // namespace

std::string chess960_rank(int number) {
    // The ten ways to put two knights on five free files, in number order.
    constexpr int KnightPairs[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                        {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    int n = ((number % Chess960Count) + Chess960Count) % Chess960Count;
    std::string rank(8, ' ');
    rank[2 * (n % 4) + 1] = 'B', n /= 4;
    rank[2 * (n % 4)] = 'B', n /= 4;
    put_free(rank, n % 6, 'Q'), n /= 6;
    // The second knight goes first, so the first one's free-file index holds.
    put_free(rank, KnightPairs[n][1], 'N');
    put_free(rank, KnightPairs[n][0], 'N');
    put_free(rank, 0, 'R');
    put_free(rank, 0, 'K');
    put_free(rank, 0, 'R');
    return rank;
}

std::string chess960_fen(int number) {
    const std::string white = chess960_rank(number);
    std::string black = white;
    for (char& c : black) c = char(std::tolower(static_cast<unsigned char>(c)));
    return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w KQkq - 0 1";
}

} // namespace Velloran::Datagen
