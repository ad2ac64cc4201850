// Colour symmetry: a position and its colour-flipped mirror must get the
// same value for the side to move, from the classical evaluation, from the
// full entry point, and from every specialised endgame function.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "benchmark.h"
#include "board/movegen.h"
#include "board/position.h"
#include "eval/classical.h"
#include "eval/eval_fixture.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "shared/placement_fen.h"

using namespace Velloran;

namespace {

// The benchmark's standard-chess positions, without their move suffixes.
std::vector<std::string> seed_fens() {
    std::vector<std::string> fens;
    for (const std::string& entry : bench_defaults()) {
        if (entry.find("setoption") != std::string::npos) {
            if (entry.find("UCI_Chess960 value true") != std::string::npos)
                break;
            continue;
        }
        fens.push_back(entry.substr(0, entry.find(" moves")));
    }
    return fens;
}


// Every value the evaluation can produce for a position, for the side to
// move: the entry point, and the classical value or specialised function.
struct Values {
    Value full;
    Value classical;
};

Values values_of(const Position& pos) {
    Eval::Context& ctx = EvalTest::context();
    Material::Entry* e = Material::probe(pos, ctx.material);
    Value classical =
        e->has_endgame_eval() ? e->evaluate(pos) : Eval::classical_value<Eval::Trace::NO_TRACE>(pos, ctx);
    return {Eval::evaluate(pos, ctx), classical};
}

void expect_symmetric(const std::string& fen) {
    auto a = EvalTest::make(fen);
    auto b = EvalTest::make(fen);
    b->pos.flip();
    Values va = values_of(a->pos);
    Values vb = values_of(b->pos);
    ASSERT_EQ(va.classical, vb.classical) << fen << " vs " << b->pos.fen();
    ASSERT_EQ(va.full, vb.full) << fen << " vs " << b->pos.fen();
}

long env_or(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// Random playouts from the seed positions, collecting the FEN of every
// position reached that is not in check.
std::vector<std::string> playout_fens(unsigned games, unsigned plies, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> fens;
    for (unsigned g = 0; g < games; ++g)
        for (const std::string& seed : seed_fens()) {
            std::deque<StateInfo> states(1);
            Position pos;
            pos.set(seed, false, &states.back(), nullptr);
            for (unsigned ply = 0; ply < plies; ++ply) {
                MoveList<GEN_LEGAL> moves(pos);
                if (!moves.size())
                    break;
                Move m = moves.begin()[rng() % moves.size()];
                states.emplace_back();
                pos.do_move(m, states.back());
                if (!pos.checkers())
                    fens.push_back(pos.fen());
            }
        }
    return fens;
}

TEST(EvalSymmetry, SeedPositions) {
    for (const std::string& fen : seed_fens())
        expect_symmetric(fen);
}

// TARNWICK_SYMMETRY_GAMES and TARNWICK_SYMMETRY_SEED widen the sweep
// (tools/eval-symmetry).
TEST(EvalSymmetry, RandomPlayouts) {
    EvalTest::init_tables();
    const unsigned games = unsigned(env_or("TARNWICK_SYMMETRY_GAMES", 3));
    const unsigned seed = unsigned(env_or("TARNWICK_SYMMETRY_SEED", 20261222));
    std::vector<std::string> fens = playout_fens(games, 30, seed);
    ASSERT_GT(fens.size(), 1000u * games);
    for (const std::string& fen : fens)
        expect_symmetric(fen);
}

// Random placements of the material of every endgame code (and of the
// generic rules), so that each specialised function is reached.
TEST(EvalSymmetry, EndgameFunctions) {
    EvalTest::init_tables();
    const char* codes[] = {"KPK",   "KNNK",   "KBNK",   "KRKP",    "KRKB",  "KRKN",   "KQKP",   "KQKR",
                           "KNNKP", "KRPKR",  "KRPKB",  "KBPKB",   "KBPKN", "KBPPKB", "KRPPKRP", "KQK",
                           "KRRK",  "KBBK",   "KBPPK",  "KQKRP",   "KPPK",  "KPKP",   "KRKNN",  "KBPKP"};
    std::mt19937 rng(7);
    int checked = 0;
    for (const char* code : codes) {
        std::string s = code;
        size_t second = s.find('K', 1);
        std::string strong = s.substr(0, second), weak = s.substr(second);
        for (int tries = 0, found = 0; tries < 4000 && found < 60; ++tries) {
            // Place the pieces on random empty squares; pawns off the back
            // ranks.
            char board[64];
            std::fill(board, board + 64, '.');
            bool ok = true;
            auto place = [&](char pc) {
                for (int n = 0; n < 100; ++n) {
                    int sq = int(rng() % 64);
                    if (board[sq] != '.' || ((pc == 'P' || pc == 'p') && (sq < 8 || sq >= 56)))
                        continue;
                    board[sq] = pc;
                    return;
                }
                ok = false;
            };
            for (char c : strong)
                place(c);
            for (char c : weak)
                place(char(c - 'A' + 'a'));
            if (!ok)
                continue;
            std::string fen = Shared::placement_fen(board);
            fen += (rng() & 1) ? " w - - 0 1" : " b - - 0 1";
            if (!Position::is_valid_fen(fen, false))
                continue;
            auto p = EvalTest::make(fen);
            if (p->pos.checkers())
                continue;
            expect_symmetric(fen);
            ++found;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

} // namespace
