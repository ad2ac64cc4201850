#include "datagen/selfplay.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <streambuf>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "misc.h"
#include "search/search.h"
#include "search/thread.h"
#include "startup.h"
#include "ucioption.h"

namespace Velloran::Datagen {

namespace {

constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Swallows the engine's info and bestmove lines.
struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c == EOF ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};
NullBuffer nullBuffer;

struct SearchResult {
    Move move = NO_MOVE;
    Value score = ValueNone;
};

// One search of the current position with the game's history, which the
// pool borrows for the search and hands back afterwards.
SearchResult search(Position& pos, StateListPtr& history, std::int64_t nodes, int depth) {
    Search::LimitsType limits;
    limits.startTime = now();
    limits.nodes = nodes;
    limits.depth = depth;
    Threads.start_thinking(pos, history, limits);
    Threads.main()->wait_for_search_finished();
    history = std::move(Threads.setupStates);
    const Search::RootMove& best = Threads.main()->rootMoves[0];
    return {best.pv[0], best.score};
}

// No sequence of legal moves can mate: kings only, or one minor piece, or
// bishops all on squares of one colour.
bool insufficient_material(const Position& pos) {
    if (pos.pieces(PAWN, ROOK) || pos.pieces(QUEEN)) return false;
    const Bitboard minors = pos.pieces(KNIGHT, BISHOP);
    if (popcount(minors) <= 1) return true;
    if (pos.pieces(KNIGHT)) return false;
    constexpr Bitboard Dark = 0xAA55AA55AA55AA55ull;
    return !(minors & Dark) || !(minors & ~Dark);
}

Train::TrainingPosition record_of(const Position& pos, Value score) {
    Train::TrainingPosition r;
    for (int s = 0; s < 64; ++s) r.board[s] = std::uint8_t(pos.piece_on(Square(s)));
    r.sideToMove = int(pos.side_to_move());
    r.castling = pos.castling_rights();
    r.epSquare = int(pos.ep_square());
    r.rule50 = std::min(pos.rule50_count(), 255);
    r.ply = std::min(pos.game_ply(), 65535);
    r.score = std::clamp(int(score), -32767, 32767);
    return r;
}

// Sets up a new opening in pos/history; false when it has to be drawn again.
bool make_opening(const SelfPlayOptions& opt, std::mt19937_64& rng, Position& pos, StateListPtr& history) {
    history = std::make_unique<std::deque<StateInfo>>(1);
    const std::string& fen = opt.openings.empty() ? std::string(StartFen) : opt.openings[rng() % opt.openings.size()];
    pos.set(fen, false, &history->back(), nullptr);
    const int plies = opt.randomPliesMin + int(rng() % std::uint64_t(opt.randomPliesMax - opt.randomPliesMin + 1));
    for (int i = 0; i < plies; ++i) {
        MoveList<GEN_LEGAL> moves(pos);
        if (moves.size() == 0) return false;
        const Move m = moves.begin()[rng() % moves.size()].move;
        history->emplace_back();
        pos.do_move(m, history->back());
    }
    if (MoveList<GEN_LEGAL>(pos).size() == 0 || pos.is_draw(0)) return false;
    const SearchResult r = search(pos, history, 0, opt.openingDepth);
    return std::abs(r.score) <= opt.openingLimit;
}

} // namespace

void GameStats::add(const GameStats& o) {
    games += o.games, positions += o.positions, nodes += o.nodes;
    whiteWins += o.whiteWins, draws += o.draws, blackWins += o.blackWins;
    byRule += o.byRule, byScore += o.byScore, byLength += o.byLength;
    openingsDropped += o.openingsDropped;
}

void init_engine(const SelfPlayOptions& opt) {
    std::cout.rdbuf(&nullBuffer);
    char name[] = "tarnwick-datagen";
    char* argv[] = {name, nullptr};
    Startup::run(1, argv);
    Options["Threads"] = "1";
    Options["Hash"] = std::to_string(opt.hashMb);
    if (opt.network.empty())
        Options["Use NNUE"] = "false";
    else {
        Options["EvalFile"] = opt.network;
        Options["Use NNUE"] = "true";
    }
    Search::clear();
}

void shutdown_engine() { Startup::shutdown(); }

void play_game(const SelfPlayOptions& opt, std::mt19937_64& rng, std::vector<Train::TrainingPosition>& out,
               GameStats& stats) {
    Search::clear();
    Position pos;
    StateListPtr history;
    while (!make_opening(opt, rng, pos, history)) ++stats.openingsDropped;

    const std::size_t first = out.size();
    int result = 0;  // white's point of view
    int winStreak = 0, lossStreak = 0, drawStreak = 0;
    for (;;) {
        const Color us = pos.side_to_move();
        if (MoveList<GEN_LEGAL>(pos).size() == 0) {
            result = pos.checkers() ? (us == WHITE ? -1 : 1) : 0;
            ++stats.byRule;
            break;
        }
        if (pos.is_draw(0) || insufficient_material(pos)) {  // fifty moves, threefold
            ++stats.byRule;
            break;
        }
        if (pos.game_ply() >= opt.maxPlies) {
            ++stats.byLength;
            break;
        }
        const SearchResult r = search(pos, history, opt.nodes, 0);
        stats.nodes += Threads.total_nodes();
        if (r.move == NO_MOVE) {  // cannot happen with legal moves; stop the game safely
            ++stats.byRule;
            break;
        }

        if (pos.game_ply() >= opt.minPly && !pos.checkers() && !pos.capture_or_promotion(r.move)
            && std::abs(r.score) < ValueTbWinInMaxPly)
            out.push_back(record_of(pos, r.score));

        const int white = us == WHITE ? r.score : -r.score;
        winStreak = white >= opt.winScore ? winStreak + 1 : 0;
        lossStreak = white <= -opt.winScore ? lossStreak + 1 : 0;
        drawStreak = pos.game_ply() >= opt.drawMinPly && std::abs(white) <= opt.drawScore ? drawStreak + 1 : 0;
        if (winStreak >= opt.winPlies || lossStreak >= opt.winPlies) {
            result = winStreak >= opt.winPlies ? 1 : -1;
            ++stats.byScore;
            break;
        }
        if (drawStreak >= opt.drawPlies) {
            ++stats.byScore;
            break;
        }
        history->emplace_back();
        pos.do_move(r.move, history->back());
    }
    for (std::size_t i = first; i < out.size(); ++i) out[i].result = result;
    ++stats.games;
    stats.positions += out.size() - first;
    (result > 0 ? stats.whiteWins : result < 0 ? stats.blackWins : stats.draws) += 1;
}

bool run_worker(const SelfPlayOptions& opt, std::uint64_t seed, std::uint64_t positions, std::uint64_t games,
                const std::string& path, GameStats& stats, int index) {
    Train::TrainingWriter writer;
    if (!writer.open(path, true)) return false;
    std::mt19937_64 rng(seed);
    std::vector<Train::TrainingPosition> game;
    const TimePoint start = now();
    while ((!positions || stats.positions < positions) && (!games || stats.games < games)) {
        game.clear();
        play_game(opt, rng, game, stats);
        for (const Train::TrainingPosition& p : game)
            if (!writer.write(p)) return false;
        if (stats.games % 20 == 0) {
            const double secs = std::max<TimePoint>(1, now() - start) / 1000.0;
            std::fprintf(stderr, "worker %d: %llu games, %llu positions, %.0f positions/s, %.0f nodes/s\n", index,
                         (unsigned long long)stats.games, (unsigned long long)stats.positions,
                         double(stats.positions) / secs, double(stats.nodes) / secs);
        }
    }
    return writer.close();
}

} // namespace Velloran::Datagen
