#include "datagen/selfplay.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <streambuf>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "datagen/chess960.h"
#include "misc.h"
#include "search/search.h"
#include "nnue/evaluate_nnue.h"
#include "nnue/nnue_network.h"
#include "platform/platform.h"
#include "search/thread.h"
#include "search/tt.h"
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
// pool borrows for the search and hands back afterwards. The worker would
// only wait for the search, so it runs on the worker's thread: waking the
// search thread for every move cost more than a tenth of the time at a few
// hundred nodes a move. The games are the same.
SearchResult search(Position& pos, StateListPtr& history, std::int64_t nodes, int depth) {
    Search::LimitsType limits;
    limits.startTime = now();
    limits.nodes = nodes;
    limits.depth = depth;
    Threads.start_thinking(pos, history, limits, false, true);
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

// The record of pos; false when its castling rooks do not fit the record
// (the two colours on different files, which no Chess960 start gives).
bool record_of(const Position& pos, Value score, Train::TrainingPosition& r) {
    r = Train::TrainingPosition{};
    for (int s = 0; s < 64; ++s) r.board[s] = std::uint8_t(pos.piece_on(Square(s)));
    r.sideToMove = int(pos.side_to_move());
    r.castling = pos.castling_rights();
    r.epSquare = int(pos.ep_square());
    r.rule50 = std::min(pos.rule50_count(), 255);
    r.ply = std::min(pos.game_ply(), 65535);
    r.score = std::clamp(int(score), -32767, 32767);
    constexpr CastlingRights Rights[4] = {CR_WHITE_KING, CR_BLACK_KING, CR_WHITE_QUEEN, CR_BLACK_QUEEN};
    int files[2] = {-1, -1};  // king side, queen side
    for (int i = 0; i < 4; ++i) {
        if (!pos.can_castle(Rights[i])) continue;
        const int side = i / 2, file = int(file_of(pos.castling_rook_square(Rights[i])));
        if (files[side] >= 0 && files[side] != file) return false;
        files[side] = file;
    }
    if (files[0] >= 0) r.kingRookFile = files[0];
    if (files[1] >= 0) r.queenRookFile = files[1];
    return true;
}

// Sets up a new opening in pos/history, a Chess960 one when chess960 is
// set; false when it has to be drawn again.
bool make_opening(const SelfPlayOptions& opt, bool chess960, std::mt19937_64& rng, OpeningDeck& deck, Position& pos,
                  StateListPtr& history) {
    history = std::make_unique<std::deque<StateInfo>>(1);
    int lo = opt.randomPliesMin, hi = opt.randomPliesMax;
    if (chess960) {
        pos.set(chess960_fen(int(rng() % Chess960Count)), true, &history->back(), nullptr);
        lo = opt.chess960PliesMin, hi = opt.chess960PliesMax;
    } else {
        pos.set(opt.openings.empty() ? std::string(StartFen) : deck.next(opt.openings, rng), false, &history->back(),
                nullptr);
    }
    const int plies = lo + int(rng() % std::uint64_t(hi - lo + 1));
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

const std::string& OpeningDeck::next(const std::vector<std::string>& lines, std::mt19937_64& rng) {
    if (at >= order.size()) {
        order.resize(lines.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Fisher-Yates from the worker's own numbers (std::shuffle may differ
        // between standard libraries).
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng() % i]);
        at = 0;
    }
    return lines[order[at++]];
}

int default_hash_mb(std::int64_t nodes) { return nodes <= 1000 ? 1 : 16; }

void GameStats::add(const GameStats& o) {
    games += o.games, positions += o.positions, nodes += o.nodes;
    whiteWins += o.whiteWins, draws += o.draws, blackWins += o.blackWins;
    byRule += o.byRule, byScore += o.byScore, byLength += o.byLength;
    openingsDropped += o.openingsDropped, chess960Games += o.chess960Games;
}

bool load_network(const SelfPlayOptions& opt) {
    if (!opt.useNetwork)
        return true;
    const std::string name = opt.network.empty() ? Eval::NNUE::DefaultEvalFile : opt.network;
    Eval::NNUE::Detail::init(true, name, CommandLine::binaryDirectory);
    return Eval::useNNUE && Eval::currentEvalFileName == name;
}

void init_engine(const SelfPlayOptions& opt) {
    std::cout.rdbuf(&nullBuffer);
    char name[] = "tarnwick-datagen";
    char* argv[] = {name, nullptr};
    // Every start-up step but the network's, which would load the engine's
    // default network beside the one that load_network put in place.
    for (const Startup::Step& step : Startup::steps())
        if (std::strcmp(step.name, "Eval::NNUE::init") != 0)
            step.run(1, argv);
    load_network(opt);
    Options["Threads"] = "1";
    Options["Hash"] = std::to_string(opt.hashMb);
    if (!opt.useNetwork)
        Options["Use NNUE"] = "false";
    else {
        if (!opt.network.empty()) Options["EvalFile"] = opt.network;
        Options["Use NNUE"] = "true";
    }
    TT.note_touched_lines(true);
    Search::clear();
}

void shutdown_engine() { Startup::shutdown(); }

void play_game(const SelfPlayOptions& opt, std::mt19937_64& rng, OpeningDeck& deck,
               std::vector<Train::TrainingPosition>& out, GameStats& stats) {
    Search::clear();
    Position pos;
    StateListPtr history;
    // The kind of opening is drawn once per game (and only when Chess960
    // games are asked for, so that runs without them repeat earlier ones).
    const bool chess960 = opt.chess960Fraction > 0 && double(rng() >> 11) * 0x1p-53 < opt.chess960Fraction;
    while (!make_opening(opt, chess960, rng, deck, pos, history)) ++stats.openingsDropped;
    stats.chess960Games += chess960;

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

        Train::TrainingPosition rec;
        if (pos.game_ply() >= opt.minPly && !pos.checkers() && !pos.capture_or_promotion(r.move)
            && std::abs(r.score) < ValueTbWinInMaxPly && record_of(pos, r.score, rec))
            out.push_back(rec);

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
                const std::string& path, GameStats& stats, WorkerProgress* progress) {
    // A worker that cannot write says which file and why (a folder that is
    // not there, a full disk): the parent only sees that it failed. The line
    // goes out in one piece: the workers share standard error, and pieces
    // written one by one were seen interleaved when two failed together.
    auto cannot = [&path](const char* what) {
        const std::string line = path + ": " + what + ": " + std::strerror(errno) + "\n";
        std::cerr << line << std::flush;
        return false;
    };
    Train::TrainingWriter writer;
    if (!writer.open(path, true)) return cannot("cannot write");
    std::mt19937_64 rng(seed);
    OpeningDeck deck;
    std::vector<Train::TrainingPosition> game;
    while ((!positions || stats.positions < positions) && (!games || stats.games < games)) {
        game.clear();
        play_game(opt, rng, deck, game, stats);
        for (const Train::TrainingPosition& p : game)
            if (!writer.write(p)) return cannot("write failed");
        if (progress) {
            progress->games.store(stats.games, std::memory_order_relaxed);
            progress->positions.store(stats.positions, std::memory_order_relaxed);
            progress->nodes.store(stats.nodes, std::memory_order_relaxed);
        }
    }
    return writer.close() || cannot("write failed");
}

namespace {

struct WorkerCall {
    const SelfPlayOptions* opt;
    std::uint64_t seed, positions, games;
    const std::string* path;
    GameStats* stats;
    WorkerProgress* progress;
    bool ok = false;
};

void worker_entry(void* arg) {
    WorkerCall& c = *static_cast<WorkerCall*>(arg);
    init_engine(*c.opt);
    c.ok = run_worker(*c.opt, c.seed, c.positions, c.games, *c.path, *c.stats, c.progress);
    shutdown_engine();
}

} // namespace

bool run_worker_process(const SelfPlayOptions& opt, std::uint64_t seed, std::uint64_t positions,
                        std::uint64_t games, const std::string& path, GameStats& stats, WorkerProgress* progress) {
    WorkerCall call{&opt, seed, positions, games, &path, &stats, progress};
    Platform::NativeThread thread;
    if (!thread.start(worker_entry, &call, SearchThreadStackSize)) {
        std::cerr << path << ": cannot start the worker's thread\n";
        return false;
    }
    thread.join();
    return call.ok;
}

} // namespace Velloran::Datagen
