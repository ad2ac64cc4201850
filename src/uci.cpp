#include "uci.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "benchmark.h"
#include "misc.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "eval/context.h"
#include "eval/evaluate.h"
#include "nnue/evaluate_nnue.h"
#include "nnue/simd.h"
#include "notation.h"
#include "platform/platform.h"
#include "syzygy/tbprobe.h"
#include "ucioption.h"

namespace Velloran {

namespace {

using UCI::Option;

// Change handlers of the options. Each subsystem applies an option here and
// nowhere else.
void on_logger(const Option& o) { Logger::start(o); }
void on_threads(const Option& o) {
    const std::size_t n = std::size_t(double(o));
    if (!Threads.set(n))
        sync_cout << "info string Option Threads: " << n << " threads cannot be started, the search uses "
                  << Threads.size() << sync_endl;
}
// A size that cannot be had leaves the option at the size in use, so that
// later messages and reads of the option tell the truth. (The handler is
// given the table's own option.)
void on_hash_size(const Option& o) {
    const std::size_t mb = std::size_t(double(o));
    if (!TT.resize(mb, Threads.size())) {
        const_cast<Option&>(o).set_in_use(std::to_string(TT.megabytes()));
        sync_cout << "info string Option Hash: " << mb << " MB cannot be allocated, the table stays at "
                  << TT.megabytes() << " MB" << sync_endl;
    }
}
void on_clear_hash(const Option&) { Search::clear(); }
// The tables are swapped only while no search probes them. A folder that
// does not exist is named, since nothing would be found there.
void on_tb_path(const Option& o) {
    const std::string paths = o;
    if (paths != "<empty>") {
        for (const std::string& dir : Platform::split_path_list(paths)) {
            std::error_code ec;
            if (dir.empty() || std::filesystem::is_directory(dir, ec))
                continue;
            const bool exists = std::filesystem::exists(dir, ec);
            sync_cout << "info string SyzygyPath folder " << dir << (exists ? " is not a folder" : " does not exist")
                      << sync_endl;
        }
    }
    Threads.wait_until_idle();
    Tablebases::init(paths);
}
// A new network replaces the blocks the search threads read, and "Use NNUE"
// is read at every evaluation: both options change only between searches
// (the value too, which the search reads when it starts).
void on_use_NNUE(const Option&) { Eval::NNUE::init(Eval::NNUE::LoadReport::IfNew); }
void on_eval_file(const Option&) { Eval::NNUE::init(Eval::NNUE::LoadReport::Always); }
void wait_for_search() { Threads.wait_until_idle(); }

const char* const StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// What the command loop keeps between commands: the current position and
// the states of the moves that led to it (the first one belongs to the
// position as set up from its FEN). After a rejected position command there
// is no position to play from until the next valid one.
struct Session {
    Position pos;
    StateListPtr states;
    bool hasPosition = true;
};

// Answers a command that needs a position when there is none; true if so.
bool without_position(const Session& s) {
    if (s.hasPosition)
        return false;
    sync_cout << "info string No position: the last position command was rejected" << sync_endl;
    return true;
}

// The thread that owns the loop's positions: the pool's main thread once
// there is a pool.
Thread* owner_thread() { return Threads.empty() ? nullptr : Threads.main(); }

// "position (startpos | fen <fen>) [moves <move>...]". A malformed FEN is
// reported and leaves no position at all, so that no later command answers
// for the previous one; the move list ends, with a report, at the first word
// that is no legal move. Any other first word is reported and changes
// nothing.
void position(Session& s, std::istringstream& is) {
    std::string token, fen;

    is >> token;
    if (token == "startpos") {
        fen = StartFEN;
        is >> token; // "moves"
    } else if (token == "fen")
        while (is >> token && token != "moves")
            fen += token + " ";
    else {
        sync_cout << "info string position needs startpos or fen"
                  << (token.empty() ? std::string() : ", not " + token) << "; the position is unchanged" << sync_endl;
        return;
    }

    // A castling right whose king or rook has moved away is common in pasted
    // FENs: it is dropped, with a word, and the rest of the FEN is used.
    const bool chess960 = bool(double(Options["UCI_Chess960"]));
    std::string why, stale;
    fen = Position::drop_stale_castling(fen, chess960, &stale);
    if (!Position::is_valid_fen(fen, chess960, &why)) {
        s.hasPosition = false;
        sync_cout << "info string Invalid FEN (" << why << "), no position until a valid one" << sync_endl;
        return;
    }
    if (!stale.empty())
        sync_cout << "info string FEN castling rights dropped (" << stale << "), the rest of the FEN is used"
                  << sync_endl;

    s.states = StateListPtr(new std::deque<StateInfo>(1));
    s.pos.set(fen, chess960, &s.states->back(), owner_thread());
    s.hasPosition = true;

    for (int played = 0; is >> token; ++played) {
        const std::string word = token;
        const Move m = UCI::to_move(s.pos, token);
        if (m == NO_MOVE) {
            sync_cout << "info string Move " << played + 1 << " (" << word
                      << ") is not a legal move here; it and the moves after it are dropped" << sync_endl;
            return;
        }
        s.states->emplace_back();
        s.pos.do_move(m, s.states->back());
    }
}

// "setoption name <name words> [value <value words>]": name and value are
// joined with single blanks; an unknown name is reported.
void setoption(Session&, std::istringstream& is) {
    std::string token, name, value;

    is >> token; // "name"

    while (is >> token && token != "value")
        name += (name.empty() ? "" : " ") + token;

    while (is >> token)
        value += (value.empty() ? "" : " ") + token;

    const auto it = Options.find(name);
    if (it == Options.end()) {
        sync_cout << "No such option: " << name << sync_endl;
        return;
    }

    const std::string why = it->second.refusal(value);
    if (!why.empty())
        sync_cout << "info string Option " << it->first << ": " << why << ", it stays " << it->second.shown()
                  << sync_endl;
    else
        it->second = value;
}

// "go [limits]": starts a search, or a perft count, on the thread pool, and
// tells whether it did. Without a position the answer is that of a position
// without legal moves.
bool go(Session& s, std::istringstream& is) {
    Search::LimitsType limits;
    bool ponderMode = false;
    const std::string dropped = UCI::parse_go(s.pos, is, limits, ponderMode);

    if (!dropped.empty())
        sync_cout << "info string go: " << dropped << sync_endl;

    if (limits.perft > MaxPly) {
        sync_cout << "info string perft depth " << limits.perft << " is beyond the limit of " << MaxPly
                  << sync_endl;
        return false;
    }

    if (!s.hasPosition) {
        Threads.wait_until_idle();
        without_position(s);
        if (limits.perft)
            sync_cout << "\nNodes searched: 0\n" << sync_endl;
        else
            sync_cout << "bestmove " << UCI::move(NO_MOVE, false) << sync_endl;
        return false;
    }

    Threads.start_thinking(s.pos, s.states, limits, ponderMode);
    return true;
}

void go_command(Session& s, std::istringstream& is) { go(s, is); }

void uci(Session&, std::istringstream&) {
    sync_cout << "id name " << engine_info(true) << "\n" << Options << "\nuciok" << sync_endl;
}

void isready(Session&, std::istringstream&) { sync_cout << "readyok" << sync_endl; }

void flip(Session& s, std::istringstream&) {
    if (!without_position(s))
        s.pos.flip();
}

// "d": the board, and for a position the tables cover its win/draw/loss
// value and distance to zero, probed on a scratch copy.
void display(Session& s, std::istringstream&) {
    if (without_position(s))
        return;

    std::ostringstream os;
    os << s.pos;

    if (popcount(s.pos.pieces()) <= Tablebases::MaxCardinality && !s.pos.castling_rights()) {
        StateInfo st;
        Position p;
        p.set(s.pos.fen(), s.pos.is_chess960(), &st, s.pos.this_thread());
        Tablebases::ProbeState s1, s2;
        const Tablebases::WDLScore wdl = Tablebases::probe_win_draw_loss(p, &s1);
        const int dtz = Tablebases::probe_dtz(p, &s2);
        os << "\nTablebases WDL: " << std::setw(4) << Tablebases::wdl_name(wdl) << " ("
           << Tablebases::probe_state_name(s1) << ")"
           << "\nTablebases DTZ: " << std::setw(4) << dtz << " (" << Tablebases::probe_state_name(s2) << ")";
    }
    sync_cout << os.str() << sync_endl;
}

void compiler(Session&, std::istringstream&) { sync_cout << compiler_info(Eval::NNUE::Simd::Name) << sync_endl; }

// "quit" and "stop" end a running search; the loop ends after "quit".
void quit(Session&, std::istringstream&) { Threads.stop = true; }
void stop(Session&, std::istringstream&) { Threads.stop = true; }
void ponderhit(Session&, std::istringstream&) { Threads.main()->pondering = false; }
void ucinewgame(Session&, std::istringstream&) { Search::clear(); }

// "eval": the evaluation breakdown of a scratch copy of the current position,
// with the main thread's evaluation context. While a search runs, that
// context belongs to the search, so the breakdown then gets one of its own
// (the result is the same: the trace evaluates without biases either way).
void eval(Session& s, std::istringstream&) {
    if (without_position(s))
        return;

    StateListPtr states(new std::deque<StateInfo>(1));
    Position p;
    p.set(s.pos.fen(), bool(double(Options["UCI_Chess960"])), &states->back(), nullptr);

    std::unique_ptr<Eval::Context> own;
    Thread* owner = owner_thread();
    if (!owner || owner->is_searching())
        own = std::make_unique<Eval::Context>();
    Eval::Context& ctx = own ? *own : owner->evalContext;

    Eval::NNUE::verify();

    sync_cout << "\n" << Eval::trace(p, ctx) << sync_endl;
}

// "bench [hash threads limit source limitType evalType]": runs the
// benchmark's command list through the loop's own handlers, waiting for each
// search, and reports on standard error.
void bench(Session& s, std::istringstream& args) {
    const std::vector<std::string> list = setup_bench(s.pos, args);
    const auto num = std::count_if(list.begin(), list.end(), [](const std::string& c) {
        return c.compare(0, 3, "go ") == 0 || c.compare(0, 4, "eval") == 0;
    });

    TimePoint elapsed = now();
    std::uint64_t nodes = 0;
    int n = 1;

    for (const std::string& cmd : list) {
        std::istringstream is(cmd);
        std::string token;
        is >> std::skipws >> token;

        if (token == "go" || token == "eval") {
            std::cerr << "\nPosition: " << n++ << '/' << num << " (" << s.pos.fen() << ")" << std::endl;
            if (token == "go") {
                if (go(s, is)) {
                    Threads.main()->wait_for_search_finished();
                    nodes += Threads.total_nodes();
                }
            } else
                eval(s, is);
        } else if (token == "setoption")
            setoption(s, is);
        else if (token == "position")
            position(s, is);
        else if (token == "ucinewgame") {
            Search::clear();
            elapsed = now(); // clearing is not timed
        }
    }

    elapsed = now() - elapsed + 1;

    std::cerr << "\n==========================="
              << "\nTotal time (ms) : " << elapsed
              << "\nNodes searched  : " << nodes
              << "\nNodes/second    : " << 1000 * nodes / std::uint64_t(elapsed) << std::endl;
}

// "export_net [file]": writes the loaded network, to the named file if given.
void export_net(Session&, std::istringstream& is) {
    std::string name;
    if (is >> name)
        Eval::NNUE::save_eval(name);
    else
        Eval::NNUE::save_eval(std::nullopt);
}

// The search's messages, written as protocol lines under the console lock.
void report_to_console() {
    Search::Report.pv = [](const Position& pos, int depth, Value alpha, Value beta) {
        sync_cout << UCI::pv(pos, depth, alpha, beta) << sync_endl;
    };
    Search::Report.currmove = [](const Position& pos, int depth, Move m, int number) {
        sync_cout << "info depth " << depth << " currmove " << UCI::move(m, pos.is_chess960())
                  << " currmovenumber " << number << sync_endl;
    };
    Search::Report.no_moves = [](Value v) { sync_cout << "info depth 0 score " << UCI::value(v) << sync_endl; };
    Search::Report.bestmove = [](const Position& pos, Move best, Move ponder) {
        std::ostringstream line;
        line << "bestmove " << UCI::move(best, pos.is_chess960());
        if (ponder != NO_MOVE)
            line << " ponder " << UCI::move(ponder, pos.is_chess960());
        sync_cout << line.str() << sync_endl;
    };
}

using Handler = void (*)(Session&, std::istringstream&);

// Command words are compared exactly (case-sensitive).
const std::map<std::string, Handler> Commands = {
    {"quit", quit},
    {"stop", stop},
    {"ponderhit", ponderhit},
    {"uci", uci},
    {"setoption", setoption},
    {"go", go_command},
    {"position", position},
    {"ucinewgame", ucinewgame},
    {"isready", isready},
    {"flip", flip},
    {"bench", bench},
    {"d", display},
    {"eval", eval},
    {"compiler", compiler},
    {"export_net", export_net},
};

} // namespace

std::string UCI::pv(const Position& pos, int depth, Value alpha, Value beta) {
    std::ostringstream ss;
    const Thread* th = pos.this_thread();
    const Search::RootMoves& rootMoves = th->rootMoves;
    const int64_t elapsed = Time.elapsed() + 1;
    const size_t multiPV = std::min(size_t(double(Options["MultiPV"])), rootMoves.size());
    const uint64_t nodesSearched = Threads.total_nodes();
    const uint64_t tbHits = Threads.total_tbhits() + (Tablebases::RootInTB ? rootMoves.size() : 0);
    bool first = true;

    for (size_t i = 0; i < multiPV; ++i) {
        const bool updated = rootMoves[i].score != -ValueInfinite;

        // At depth 1 the lines not searched yet have nothing to show.
        if (depth == 1 && !updated && i > 0)
            continue;

        const int d = updated ? depth : std::max(1, depth - 1);
        Value v = updated ? rootMoves[i].score : rootMoves[i].previousScore;
        if (v == -ValueInfinite)
            v = ValueDraw;

        // Inside the tables the exact tablebase score is shown.
        const bool tb = Tablebases::RootInTB && std::abs(v) < ValueMateInMaxPly;
        if (tb)
            v = rootMoves[i].tbScore;

        if (!first)
            ss << "\n";
        first = false;

        ss << "info depth " << d << " seldepth " << rootMoves[i].seldepth << " multipv " << i + 1
           << " score " << UCI::value(v);

        if (bool(Options["UCI_ShowWDL"]))
            ss << UCI::wdl(v, pos.game_ply());

        if (i == th->pvIndex && !tb)
            ss << (v >= beta ? " lowerbound" : v <= alpha ? " upperbound" : "");

        ss << " nodes " << nodesSearched << " nps " << nodesSearched * 1000 / uint64_t(elapsed);
        if (elapsed > 1000)
            ss << " hashfull " << TT.hashfull();
        ss << " tbhits " << tbHits << " time " << elapsed << " pv";

        for (Move m : rootMoves[i].pv)
            ss << " " << UCI::move(m, pos.is_chess960());
    }
    return ss.str();
}

void UCI::init(OptionsMap& o) {
    constexpr int MaxHashMB = 33554432;

    o["Debug Log File"] << Option("", on_logger);
    o["Threads"] << Option(1, 1, 512, on_threads);
    o["Hash"] << Option(16, 1, MaxHashMB, on_hash_size);
    o["Clear Hash"] << Option(on_clear_hash);
    o["Ponder"] << Option(false);
    o["MultiPV"] << Option(1, 1, 500);
    o["Skill Level"] << Option(20, 0, 20);
    o["Move Overhead"] << Option(10, 0, 5000);
    o["Slow Mover"] << Option(100, 10, 1000);
    o["nodestime"] << Option(0, 0, 10000);
    o["UCI_Chess960"] << Option(false);
    o["UCI_AnalyseMode"] << Option(false);
    o["UCI_LimitStrength"] << Option(false);
    o["UCI_Elo"] << Option(1350, 1350, 2850);
    o["UCI_ShowWDL"] << Option(false);
    o["SyzygyPath"] << Option("<empty>", on_tb_path);
    o["SyzygyProbeDepth"] << Option(1, 1, 100);
    o["Syzygy50MoveRule"] << Option(true);
    o["SyzygyProbeLimit"] << Option(7, 0, 7);
    o["Use NNUE"] << Option(true, on_use_NNUE).waits_for(wait_for_search);
    o["EvalFile"] << Option(Eval::NNUE::DefaultEvalFile, on_eval_file).waits_for(wait_for_search);
}

Move UCI::to_move(const Position& pos, std::string& str) {
    if (str.size() == 5)
        str[4] = char(std::tolower(static_cast<unsigned char>(str[4])));

    for (const auto& m : MoveList<GEN_LEGAL>(pos))
        if (str == UCI::move(m, pos.is_chess960()))
            return m;

    return NO_MOVE;
}

void UCI::loop(int argc, char* argv[]) {
    Session s;
    std::string token, cmd;

    report_to_console();

    s.states = StateListPtr(new std::deque<StateInfo>(1));
    s.pos.set(StartFEN, false, &s.states->back(), owner_thread());

    for (int i = 1; i < argc; ++i)
        cmd += std::string(argv[i]) + " ";

    do {
        if (argc <= 1 && !std::getline(std::cin, cmd))
            cmd = "quit";

        std::istringstream is(cmd);
        token.clear();
        is >> std::skipws >> token;

        auto it = Commands.find(token);
        if (it != Commands.end())
            it->second(s, is);
        else if (!token.empty() && token[0] != '#')
            sync_cout << "Unknown command: " << cmd << sync_endl;

    } while (token != "quit" && argc <= 1);
}

} // namespace Velloran
