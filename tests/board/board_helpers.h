#ifndef TESTS_BOARD_HELPERS_H_INCLUDED
#define TESTS_BOARD_HELPERS_H_INCLUDED

#include <cstdint>
#include <deque>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "notation.h"

namespace BoardTest {

using namespace Velloran;

// A position with its own history of states, for playing moves in tests.
struct Game {
    Position pos;
    std::deque<StateInfo> states{1};

    explicit Game(const std::string& fen, bool chess960 = false) { pos.set(fen, chess960, &states.back(), nullptr); }

    // Plays moves given in protocol notation; fails the test on an illegal one.
    bool play(std::initializer_list<const char*> moves) {
        for (const char* text : moves) {
            const Move m = find(text);
            if (m == NO_MOVE)
                return false;
            states.emplace_back();
            pos.do_move(m, states.back());
        }
        return true;
    }

    Move find(const std::string& text) const {
        for (const auto& m : MoveList<GEN_LEGAL>(pos))
            if (UCI::move(m, pos.is_chess960()) == text)
                return m;
        return NO_MOVE;
    }
};

// Move paths counted by making every move, the last ply included.
inline std::uint64_t walk(Position& pos, int depth) {
    if (depth == 0)
        return 1;
    std::uint64_t nodes = 0;
    StateInfo st;
    for (const auto& m : MoveList<GEN_LEGAL>(pos)) {
        pos.do_move(m, st);
        nodes += walk(pos, depth - 1);
        pos.undo_move(m);
    }
    return nodes;
}

constexpr const char* StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

} // namespace BoardTest

#endif // #ifndef TESTS_BOARD_HELPERS_H_INCLUDED
