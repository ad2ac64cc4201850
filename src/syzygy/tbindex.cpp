#include "syzygy/tbcore.h"

#include <algorithm>

namespace Velloran::Tablebases::Detail {

int MapB1H1H7[64];
int MapA1D1D4[64];
int MapKK[10][64];
uint64_t Binomial[6][64];
int MapPawns[64];
uint64_t LeadPawnIdx[6][64];
uint64_t LeadPawnsSize[6][4];

namespace {

int file_of(int s) { return s & 7; }
int rank_of(int s) { return s >> 3; }
int off_diag(int s) { return rank_of(s) - file_of(s); }
int distance(int a, int b) { return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b))); }

} // namespace

void init_indices() {
    // Squares below the a1-h8 diagonal, in increasing square order.
    int code = 0;
    for (int s = 0; s < 64; ++s)
        MapB1H1H7[s] = off_diag(s) < 0 ? code++ : 0;

    // The a1-d1-d4 triangle: the six squares below the diagonal first, then
    // the four diagonal squares.
    code = 0;
    std::fill(std::begin(MapA1D1D4), std::end(MapA1D1D4), 0);
    for (int s = 0; s < 64; ++s)
        if (file_of(s) <= 3 && off_diag(s) < 0)
            MapA1D1D4[s] = code++;
    for (int s = 0; s < 64; ++s)
        if (file_of(s) <= 3 && off_diag(s) == 0)
            MapA1D1D4[s] = code++;

    // Legal placements of two kings with the first king in the triangle; pairs
    // with both kings on the diagonal come last.
    for (auto& row : MapKK)
        std::fill(std::begin(row), std::end(row), 0);
    std::vector<std::pair<int, int>> deferred;
    code = 0;
    for (int t = 0; t < 10; ++t)
        for (int k1 = 0; k1 < 28; ++k1) {
            if (MapA1D1D4[k1] != t || (t == 0 && k1 != 1))
                continue;
            for (int s2 = 0; s2 < 64; ++s2) {
                if (s2 == k1 || distance(k1, s2) <= 1)
                    continue;
                if (off_diag(k1) == 0 && off_diag(s2) > 0)
                    continue;
                if (off_diag(k1) == 0 && off_diag(s2) == 0)
                    deferred.emplace_back(t, s2);
                else
                    MapKK[t][s2] = code++;
            }
        }
    for (auto [t, s2] : deferred)
        MapKK[t][s2] = code++;

    for (int k = 0; k < 6; ++k)
        for (int n = 0; n < 64; ++n)
            Binomial[k][n] = k == 0 ? 1 : n == 0 ? 0 : Binomial[k - 1][n - 1] + Binomial[k][n - 1];

    // Pawn squares numbered from 47 down, edge files first, rank upward.
    code = 47;
    std::fill(std::begin(MapPawns), std::end(MapPawns), 0);
    for (int f = 0; f < 4; ++f)
        for (int r = 1; r < 7; ++r) {
            int s = 8 * r + f;
            MapPawns[s] = code--;
            MapPawns[s ^ 7] = code--;
        }

    for (auto& row : LeadPawnIdx)
        std::fill(std::begin(row), std::end(row), 0);
    for (auto& row : LeadPawnsSize)
        std::fill(std::begin(row), std::end(row), 0);
    for (int n = 1; n <= 5; ++n)
        for (int f = 0; f < 4; ++f) {
            uint64_t idx = 0;
            for (int r = 1; r < 7; ++r) {
                int s = 8 * r + f;
                LeadPawnIdx[n][s] = idx;
                idx += Binomial[n - 1][MapPawns[s]];
            }
            LeadPawnsSize[n][f] = idx;
        }
}

} // namespace Velloran::Tablebases::Detail
