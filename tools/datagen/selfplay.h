#ifndef DATAGEN_SELFPLAY_H_INCLUDED
#define DATAGEN_SELFPLAY_H_INCLUDED

// Self-play games with the engine's own search for training data.
//
// A game starts from the start position (or the next line of an opening
// file, which each worker walks in its own shuffled order, so that no line
// comes back before all have been played), or for a given fraction of the
// games from one of the 960 Chess960 start positions drawn at random and
// played with Chess960 castling, followed by a few random legal plies
// (their number drawn from its own range for Chess960); the opening is
// dropped and
// drawn again when a shallow search scores it outside openingLimit. Then the
// engine plays both sides with a fixed node budget per move. The game ends by
// the rules (mate, stalemate, threefold repetition, fifty moves, material
// that cannot mate), by score (one side at or above winScore for winPlies
// plies in a row; both within drawScore for drawPlies plies in a row after
// drawMinPly), or as a draw at maxPlies.
//
// Recorded: every searched position from minPly on that is not in check,
// whose best move is neither a capture nor a promotion, and whose score is
// not a mate or tablebase score; with the search score from the side to
// move's point of view and, once the game is over, its result.

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "train/trainingdata.h"

namespace Velloran::Datagen {

struct SelfPlayOptions {
    std::int64_t nodes = 5000;        // node budget per move
    int randomPliesMin = 8, randomPliesMax = 9;
    int openingDepth = 6;             // depth of the opening check
    int openingLimit = 416;           // two pawns (end-game pawn 208)
    int minPly = 16;                  // first game ply that is recorded
    int winScore = 2500, winPlies = 4;
    int drawScore = 10, drawPlies = 10, drawMinPly = 80;
    int maxPlies = 400;
    int hashMb = 16;                  // transposition table (see default_hash_mb)
    double chess960Fraction = 0.0;    // share of games from Chess960 start positions
    int chess960PliesMin = 4, chess960PliesMax = 5;
    bool useNetwork = false;          // hybrid evaluation instead of the classical one
    std::string network;              // network file; empty = the engine's own network
    std::vector<std::string> openings;  // FEN lines to start from (optional)
};

// The table size used when none is asked for: 1 MB up to 1000 nodes a move,
// 16 MB above. A game of 500-node searches has little use for more than
// 1 MB, and a table that fits the core's own cache makes the probes cheaper
// (about a tenth more positions per second than with 16 MB, and the data
// no worse by held-out loss).
int default_hash_mb(std::int64_t nodes);

// Hands out the opening lines in a shuffled order, shuffled again after
// each pass; drawn from the worker's random numbers only when there are
// lines.
class OpeningDeck {
public:
    const std::string& next(const std::vector<std::string>& lines, std::mt19937_64& rng);

private:
    std::vector<std::size_t> order;
    std::size_t at = 0;
};

// Counters a worker keeps up to date after every game for the whole run's
// progress line; they live in memory shared with the parent process.
struct WorkerProgress {
    std::atomic<std::uint64_t> games{0}, positions{0}, nodes{0};
};

struct GameStats {
    std::uint64_t games = 0, positions = 0, nodes = 0;
    std::uint64_t whiteWins = 0, draws = 0, blackWins = 0;
    std::uint64_t byRule = 0, byScore = 0, byLength = 0, openingsDropped = 0;
    std::uint64_t chess960Games = 0;
    void add(const GameStats& o);
};

// Loads the network of the hybrid evaluation (nothing for the classical
// one) unless it is loaded already; false when it cannot be loaded. Called
// before the workers are forked, so that they all read one copy of it.
bool load_network(const SelfPlayOptions& opt);

// Brings up the engine's tables, options and one search thread in this
// process, silencing the engine's protocol output; the network as
// load_network leaves it. From then on the hash table is cleared only where
// a game touched it.
void init_engine(const SelfPlayOptions& opt);
void shutdown_engine();

// Plays one game and appends its recorded positions (with results) to out.
void play_game(const SelfPlayOptions& opt, std::mt19937_64& rng, OpeningDeck& deck,
               std::vector<Train::TrainingPosition>& out, GameStats& stats);

// One worker: plays games until it has recorded at least `positions`
// positions or played `games` games (0 = no limit), writing to path and
// counting into progress (may be null). Returns false when the file cannot
// be written. The engine must be up (init_engine).
bool run_worker(const SelfPlayOptions& opt, std::uint64_t seed, std::uint64_t positions, std::uint64_t games,
                const std::string& path, GameStats& stats, WorkerProgress* progress);

// init_engine, run_worker and shutdown_engine on a thread with the stack of
// a search thread (the process's main thread has what `ulimit -s` gives).
// False when the worker failed or no such thread could be started.
bool run_worker_process(const SelfPlayOptions& opt, std::uint64_t seed, std::uint64_t positions,
                        std::uint64_t games, const std::string& path, GameStats& stats, WorkerProgress* progress);

} // namespace Velloran::Datagen

#endif // #ifndef DATAGEN_SELFPLAY_H_INCLUDED
