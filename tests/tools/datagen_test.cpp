// The self-play generator, run as the built program: its records are
// positions the engine accepts, recorded under the stated rules, and a run is
// reproducible from its seed; and the Chess960 start positions it draws from.

#include <gtest/gtest.h>

#if defined(TARNWICK_DATAGEN_BIN)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>

#include "board/position.h"
#include "datagen/chess960.h"
#include "datagen/selfplay.h"
#include "nnue/evaluate_nnue.h"
#include "nnue/nnue_network.h"
#include "search/thread.h"
#include "train/trainingdata.h"
#include "tools/scratch_files.h"

using TestSupport::temp_path;
using TestSupport::slurp;
using namespace Velloran;

namespace {

int run_datagen(const std::string& out, const std::string& args) {
    const std::string cmd = std::string(TARNWICK_DATAGEN_BIN) + " --out " + out + " " + args + " > " + out + ".log 2>&1";
    return std::system(cmd.c_str());
}

} // namespace

TEST(Datagen, RecordsFollowTheRulesAndRunsRepeat) {
    const std::string a = temp_path("tw_dg_a"), b = temp_path("tw_dg_b");
    const std::string args = "--games 4 --workers 2 --nodes 400 --seed 7 --opening-depth 3 --min-ply 12";
    ASSERT_EQ(run_datagen(a, args), 0) << slurp(a + ".log");
    ASSERT_EQ(run_datagen(b, args), 0) << slurp(b + ".log");
    EXPECT_NE(slurp(a + ".log").find("4 games"), std::string::npos) << slurp(a + ".log");

    // Same seed, same node budgets: the same games, byte for byte.
    const std::string dataA = slurp(a);
    EXPECT_EQ(dataA, slurp(b));

    Train::TrainingReader reader;
    ASSERT_TRUE(reader.open(a));
    ASSERT_GT(reader.size(), 20u);
    Train::TrainingPosition p;
    int results[3] = {};
    while (reader.next(p)) {
        const std::string fen = p.fen();
        std::string why;
        ASSERT_TRUE(Position::is_valid_fen(fen, false, &why)) << fen << ": " << why;
        StateInfo st;
        Position pos;
        pos.set(fen, false, &st, nullptr);
        EXPECT_FALSE(pos.checkers()) << "recorded in check: " << fen;
        EXPECT_GE(p.ply, 12) << fen;
        EXPECT_LT(std::abs(p.score), ValueTbWinInMaxPly) << fen;
        ++results[p.result + 1];
    }
    EXPECT_TRUE(reader.error().empty()) << reader.error();
    std::remove(a.c_str()), std::remove(b.c_str());
    std::remove((a + ".log").c_str()), std::remove((b + ".log").c_str());
}

// Chess960 games: the records set up in the engine with the same castling
// rights and rook squares the game had, some of them off the h and a files;
// and the run is reproducible with its one progress line for all workers.
TEST(Datagen, Chess960GamesKeepTheirCastlingRooks) {
    const std::string a = temp_path("tw_dg_960a"), b = temp_path("tw_dg_960b");
    const std::string args =
        "--games 12 --workers 2 --nodes 300 --seed 5 --opening-depth 3 --min-ply 4 --frc-fraction 0.7 --progress 0.001";
    ASSERT_EQ(run_datagen(a, args), 0) << slurp(a + ".log");
    ASSERT_EQ(run_datagen(b, args), 0) << slurp(b + ".log");
    EXPECT_EQ(slurp(a), slurp(b));
    const std::string log = slurp(a + ".log");
    EXPECT_NE(log.find("Chess960 games"), std::string::npos) << log;
    EXPECT_NE(log.find("progress: "), std::string::npos) << log;
    EXPECT_NE(log.find("positions/s"), std::string::npos) << log;

    Train::TrainingReader reader;
    ASSERT_TRUE(reader.open(a));
    Train::TrainingPosition p;
    int offFiles = 0, withRights = 0;
    while (reader.next(p)) {
        const std::string fen = p.fen();
        std::string why;
        ASSERT_TRUE(Position::is_valid_fen(fen, true, &why)) << fen << ": " << why;
        StateInfo st;
        Position pos;
        pos.set(fen, true, &st, nullptr);
        EXPECT_EQ(pos.castling_rights(), p.castling) << fen;
        const struct { CastlingRights cr; int file; } rooks[] = {
            {CR_WHITE_KING, p.kingRookFile}, {CR_BLACK_KING, p.kingRookFile},
            {CR_WHITE_QUEEN, p.queenRookFile}, {CR_BLACK_QUEEN, p.queenRookFile}};
        for (const auto& r : rooks)
            if (pos.can_castle(r.cr)) {
                EXPECT_EQ(int(file_of(pos.castling_rook_square(r.cr))), r.file) << fen;
            }
        withRights += p.castling != 0;
        offFiles += p.castling && (p.kingRookFile != 7 || p.queenRookFile != 0);
    }
    EXPECT_TRUE(reader.error().empty()) << reader.error();
    EXPECT_GT(withRights, 0);
    EXPECT_GT(offFiles, 0) << "no Chess960 position with rooks off the h and a files";
    std::remove(a.c_str()), std::remove(b.c_str());
    std::remove((a + ".log").c_str()), std::remove((b + ".log").c_str());
}

// An opening file is walked through whole before any line comes back: three
// lines and six games give each line two games.
TEST(Datagen, OpeningLinesComeBackOnlyAfterAllWerePlayed) {
    const std::string out = temp_path("tw_dg_book"), book = out + ".epd";
    const char* lines[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
                           "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -",
                           "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq -"};
    {
        std::ofstream os(book);
        for (const char* l : lines) os << l << " c0 \"test\";\n";
    }
    ASSERT_EQ(run_datagen(out, "--games 6 --workers 1 --nodes 300 --seed 3 --opening-depth 3 --random-plies 0 0"
                               " --min-ply 0 --openings " + book), 0) << slurp(out + ".log");
    Train::TrainingReader reader;
    ASSERT_TRUE(reader.open(out));
    Train::TrainingPosition p;
    std::map<std::string, int> starts;
    int lastPly = 1 << 30;
    while (reader.next(p)) {
        if (p.ply <= lastPly) {  // a new game
            const std::string fen = p.fen();
            ++starts[fen.substr(0, fen.rfind(' ', fen.rfind(' ') - 1))];
        }
        lastPly = p.ply;
    }
    ASSERT_EQ(starts.size(), 3u) << slurp(out + ".log");
    for (const char* l : lines) EXPECT_EQ(starts[l], 2) << l;
    std::remove(out.c_str()), std::remove(book.c_str()), std::remove((out + ".log").c_str());
}

// The numbered start positions: known numbers, all 960 different, each a
// legal Chess960 start (bishops on both colours, the king between the rooks)
// that the engine sets up with both castling rights of each side.
TEST(Datagen, Chess960StartPositions) {
    EXPECT_EQ(Datagen::chess960_rank(518), "RNBQKBNR");
    EXPECT_EQ(Datagen::chess960_rank(0), "BBQNNRKR");
    EXPECT_EQ(Datagen::chess960_rank(959), "RKRNNQBB");
    EXPECT_EQ(Datagen::chess960_fen(518), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    std::set<std::string> seen;
    for (int n = 0; n < Datagen::Chess960Count; ++n) {
        const std::string rank = Datagen::chess960_rank(n);
        ASSERT_EQ(rank.size(), 8u);
        seen.insert(rank);
        const std::size_t b1 = rank.find('B'), b2 = rank.rfind('B');
        const std::size_t r1 = rank.find('R'), r2 = rank.rfind('R'), k = rank.find('K');
        EXPECT_EQ(std::count(rank.begin(), rank.end(), 'N'), 2) << n;
        EXPECT_EQ(std::count(rank.begin(), rank.end(), 'Q'), 1) << n;
        EXPECT_EQ((b1 + b2) % 2, 1u) << rank;
        EXPECT_TRUE(r1 < k && k < r2 && r1 != r2) << rank;
        StateInfo st;
        Position pos;
        pos.set(Datagen::chess960_fen(n), true, &st, nullptr);
        EXPECT_EQ(pos.castling_rights(), int(CR_ANY)) << rank;
        EXPECT_EQ(pos.castling_rook_square(CR_WHITE_KING), Square(r2)) << rank;
        EXPECT_EQ(pos.castling_rook_square(CR_BLACK_QUEEN), Square(56 + r1)) << rank;
    }
    EXPECT_EQ(seen.size(), 960u);
}

// A run with --info describes itself, and --check accepts its file only for
// the command that made it (by any build of the program): a copied-back file
// with the wrong seed, settings or contents, cut short, or without its info
// is refused.
TEST(Datagen, CheckAcceptsOnlyTheFileItsCommandMakes) {
    const std::string plain = temp_path("tw_dg_plain"), out = temp_path("tw_dg_info");
    const std::string args = "--positions 150 --workers 2 --nodes 300 --seed 11 --opening-depth 3";
    ASSERT_EQ(run_datagen(plain, args), 0) << slurp(plain + ".log");
    ASSERT_EQ(run_datagen(out, args + " --info"), 0) << slurp(out + ".log");
    const std::string data = slurp(out);
    EXPECT_EQ(data, slurp(plain)) << "--info must not change the data";
    EXPECT_FALSE(std::ifstream(plain + ".info")) << "no info unless asked";
    EXPECT_FALSE(std::ifstream(out + ".tmp")) << "the joined file is renamed into place";

    const std::string ver = temp_path("tw_dg_ver");
    ASSERT_EQ(std::system((std::string(TARNWICK_DATAGEN_BIN) + " --version > " + ver).c_str()), 0);
    EXPECT_NE(slurp(out + ".info").find("build " + slurp(ver)), std::string::npos) << slurp(ver);
    EXPECT_NE(slurp(ver).find(" binary "), std::string::npos) << slurp(ver);

    const std::string check = args + " --check";
    struct Case { const char* what; std::string args; int status; };
    const Case asked[] = {
        {"same command", check, 0},
        {"any worker count when none is given", "--positions 150 --nodes 300 --seed 11 --opening-depth 3 --check", 0},
        {"other seed", "--positions 150 --workers 2 --nodes 300 --seed 12 --opening-depth 3 --check", 1},
        {"other workers", "--positions 150 --workers 3 --nodes 300 --seed 11 --opening-depth 3 --check", 1},
        {"other nodes", "--positions 150 --workers 2 --nodes 301 --seed 11 --opening-depth 3 --check", 1},
        {"other target", "--positions 151 --workers 2 --nodes 300 --seed 11 --opening-depth 3 --check", 1},
    };
    for (const Case& c : asked) EXPECT_EQ(run_datagen(out, c.args) != 0, c.status != 0) << c.what << ": " << slurp(out + ".log");

    // Another revision of the program with the same settings made the same
    // data: its file is used again, whatever build its info names.
    const std::string info = slurp(out + ".info");
    std::string otherBuild = info;
    const std::size_t b = otherBuild.find("build ");
    otherBuild.replace(b, otherBuild.find('\n', b) - b, "build tarnwick-datagen 0123456789ab binary 0123456789abcdef");
    std::ofstream(out + ".info", std::ios::trunc) << otherBuild;
    EXPECT_EQ(run_datagen(out, check), 0) << "another build: " << slurp(out + ".log");
    std::ofstream(out + ".info", std::ios::trunc) << info;

    // Damaged copies of the file, each checked with the right command.
    std::string flipped = data;
    flipped[Train::HeaderSize + 24] ^= 1;  // the first record's score: still a valid record
    std::string badHeader = data;
    badHeader[0] = 'X';
    const std::pair<const char*, std::string> damaged[] = {
        {"cut inside a record", data.substr(0, data.size() - 7)},
        {"one record short", data.substr(0, data.size() - Train::RecordSize)},
        {"contents changed", flipped},
        {"bad header", badHeader},
    };
    for (const auto& [what, bytes] : damaged) {
        std::ofstream(out, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_NE(run_datagen(out, check), 0) << what;
    }
    std::ofstream(out, std::ios::binary | std::ios::trunc) << data;
    ASSERT_EQ(run_datagen(out, check), 0) << slurp(out + ".log");
    std::remove((out + ".info").c_str());
    EXPECT_NE(run_datagen(out, check), 0) << "no info";
    std::remove(out.c_str());
    EXPECT_NE(run_datagen(out, check), 0) << "no file";

    for (const std::string& f : {plain, plain + ".log", out + ".log", ver}) std::remove(f.c_str());
}

// Without --hash the table is 1 MB for searches of up to 1000 nodes and
// 16 MB above: the same games as with that size asked for, and the size
// the description records.
TEST(Datagen, TheTableSizeFollowsTheNodeBudget) {
    const std::string given = temp_path("tw_dg_hash_given"), chosen = temp_path("tw_dg_hash_chosen");
    for (const auto& [nodes, mb] : {std::pair<int, int>{500, 1}, {1000, 1}, {1001, 16}}) {
        const std::string args = "--positions 60 --workers 1 --seed 5 --opening-depth 3 --info --nodes " + std::to_string(nodes);
        ASSERT_EQ(run_datagen(given, args + " --hash " + std::to_string(mb)), 0) << slurp(given + ".log");
        ASSERT_EQ(run_datagen(chosen, args), 0) << slurp(chosen + ".log");
        EXPECT_EQ(slurp(chosen), slurp(given)) << nodes << " nodes";
        EXPECT_NE(slurp(chosen + ".info").find(" hash " + std::to_string(mb) + " "), std::string::npos)
            << nodes << " nodes: " << slurp(chosen + ".info");
    }
    for (const std::string& f : {given, chosen})
        for (const char* ext : {"", ".log", ".info"}) std::remove((f + ext).c_str());
}

// The workers search on threads of their own stack size: the same games
// under a process stack of 128 KiB (`ulimit -s`), on which a search on the
// process's main thread runs out of stack.
TEST(Datagen, WorkersSearchWithTheirOwnStack) {
    const std::string wide = temp_path("tw_dg_stack_wide"), small = temp_path("tw_dg_stack_small");
    const std::string args = "--games 2 --workers 1 --nodes 400 --seed 7 --opening-depth 3";
    ASSERT_EQ(run_datagen(wide, args), 0) << slurp(wide + ".log");
    const std::string cmd = "ulimit -s 128 && " + std::string(TARNWICK_DATAGEN_BIN) + " --out " + small + " " + args
                          + " > " + small + ".log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(small + ".log");
    EXPECT_EQ(slurp(small), slurp(wide));
    for (const std::string& f : {wide, small, wide + ".log", small + ".log"}) std::remove(f.c_str());
}

// Kilobytes of the memory mapping that holds address p that this process
// shares with others, and that it alone has written; false when the system
// does not say (no /proc).
bool mapping_sharing(const void* p, long& sharedKb, long& privateKb) {
    std::ifstream smaps("/proc/self/smaps");
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    bool inside = false, found = false;
    sharedKb = privateKb = 0;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
            inside = a >= lo && a < hi;
            found = found || inside;
            continue;
        }
        long kb = 0;
        char key[64];
        if (inside && std::sscanf(line.c_str(), "%63[^:]: %ld kB", key, &kb) == 2) {
            const std::string k = key;
            if (k == "Shared_Clean" || k == "Shared_Dirty") sharedKb += kb;
            if (k == "Private_Dirty") privateKb += kb;
        }
    }
    return found;
}

// The network is loaded once, before the workers are forked: a worker's
// start-up keeps that copy, whose pages it shares with the process that
// loaded it, instead of loading one of its own.
TEST(Datagen, WorkersKeepTheNetworkLoadedBeforeTheFork) {
    if (!std::ifstream(TARNWICK_NETWORK)) GTEST_SKIP() << "no network file " << TARNWICK_NETWORK;
    if (!std::ifstream("/proc/self/smaps")) GTEST_SKIP() << "no /proc/self/smaps to tell shared pages";
    // The parent holds the loaded network while the child starts up.
    Datagen::SelfPlayOptions opt;
    opt.useNetwork = true;
    opt.network = TARNWICK_NETWORK;
    const pid_t loader = fork();
    ASSERT_GE(loader, 0);
    if (loader == 0) {
        // The search threads of this test process are not in its children.
        Threads.threads.clear();
        if (!Datagen::load_network(opt)) _exit(1);
        const pid_t worker = fork();
        if (worker == 0) {
            Datagen::init_engine(opt);
            long sharedKb = 0, privateKb = 0;
            const bool told = mapping_sharing(Eval::NNUE::featureTransformer.get(), sharedKb, privateKb);
            Datagen::shutdown_engine();
            _exit(!told ? 2 : !Eval::useNNUE ? 3 : sharedKb > 4 * privateKb ? 0 : 4);
        }
        int status = 0;
        _exit(worker > 0 && waitpid(worker, &status, 0) == worker && WIFEXITED(status) ? WEXITSTATUS(status) : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(loader, &status, 0), loader);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the network did not load; 2: no mapping holds it; 3: the worker plays"
                                         " without it; 4: the worker's network is a copy of its own";
}

TEST(Datagen, RefusesBadArguments) {
    const std::string out = temp_path("tw_dg_bad");
    for (const char* args : {"", "--games 0", "--games 2 --nodes 0", "--games 2 --random-plies 5 2",
                             "--games 2 --bogus", "--games x", "--games 2 --network /nonexistent.nnue",
                             "--games 2 --frc-fraction 1.5", "--games 2 --frc-fraction x",
                             "--games 2 --frc-random-plies 3 1", "--games 2 --eval nnue"})
        EXPECT_NE(run_datagen(out, args), 0) << args;
    std::remove((out + ".log").c_str());
}

// A run that cannot write its data, into a folder that is not there or
// onto a disk that fills up (a file size limit stands in for that), fails
// with the file and the reason, and leaves no finished file behind. Both
// workers fail (each has 1000 records of 32 bytes for a limit of 16 KiB),
// often at the same moment, and each says so in a line of its own: the
// lines of workers that wrote them piece by piece were once found
// interleaved on a loaded machine.
TEST(Datagen, WriteFailuresNameTheFileAndTheReason) {
    const std::string folder = temp_path("tw_dg_gone") + "/out.bin", full = temp_path("tw_dg_full");
    const std::string args = "--positions 2000 --workers 2 --nodes 50 --seed 3 --opening-depth 2";
    struct Case { const char* what; std::string out, limit, said; };
    const Case cases[] = {
        {"no folder", folder, "", ": cannot write: No such file or directory"},
        {"disk full", full, "trap '' XFSZ; ulimit -f 16; ", ": write failed: File too large"},
    };
    for (const Case& c : cases) {
        const std::string log = full + ".log";
        const std::string cmd = c.limit + TARNWICK_DATAGEN_BIN + " --out " + c.out + " " + args + " > " + log + " 2>&1";
        EXPECT_NE(std::system(cmd.c_str()), 0) << c.what;
        const std::string said = slurp(log);
        for (int w = 0; w < 2; ++w) {
            const std::string line = c.out + ".part" + std::to_string(w) + c.said + "\n";
            EXPECT_TRUE(said.compare(0, line.size(), line) == 0 || said.find("\n" + line) != std::string::npos)
                << c.what << ": no line " << line << "in:\n" << said;
        }
        EXPECT_FALSE(std::ifstream(c.out)) << c.what;
        std::remove(log.c_str());
    }
    for (int w = 0; w < 2; ++w)
        for (const std::string& f : {full + ".part" + std::to_string(w), full + ".part" + std::to_string(w) + ".stats"})
            std::remove(f.c_str());
}

#endif
