#ifndef UCI_H_INCLUDED
#define UCI_H_INCLUDED

#include <charconv>
#include <istream>
#include <system_error>
#include <string>
#include <type_traits>

#include "board/types.h"
#include "misc.h"
#include "ucioption.h"

namespace Velloran {

class Position;

namespace UCI {

// Fills the table with every engine option, its default and its change
// handler. No handler runs.
void init(OptionsMap&);

// Reads commands from standard input until "quit" or the end of input. With
// command-line arguments, executes them once as a single command instead.
void loop(int argc, char* argv[]);

// The info lines of the principal variations of the thread that owns pos,
// one per multi-PV line, separated by newlines.
std::string pv(const Position& pos, int depth, Value alpha, Value beta);

// The legal move whose text form is str, or NO_MOVE. A five-character text
// has its promotion letter lower-cased in place first.
Move to_move(const Position& pos, std::string& str);

// Reads the words of a "go" command (after the word "go") into a search
// limits record: the start time first, then every limit given. A limit's
// value must be a whole word that is a number of its field's type (an
// optional sign and decimal digits); reading stops at the first one that is
// missing or is not, that field keeps its old value and the limits read so
// far stand. Unknown words are skipped; "searchmoves" takes every remaining
// word as a move and keeps the legal ones (when none is, the list stays
// empty: every move is searched). A value below 0 is read as 0. A depth,
// nodes, movetime, mate or perft of 0 asks for the first completed
// iteration at once (firstIterationOnly); a wtime or btime marks the search
// as one with a clock, whatever its value (timeGiven). Returns what was
// dropped or changed, for the user to see, or the empty text when nothing
// was.
template <typename Limits>
std::string parse_go(const Position& pos, std::istream& is, Limits& limits, bool& ponderMode) {
    limits.startTime = now();

    std::string token, problem, leftOut, negatives;
    int negativeCount = 0;

    auto read = [&is, &token, &problem, &negatives, &negativeCount](auto& field) {
        std::string word;
        if (!(is >> word)) {
            problem = token + " has no number";
            return false;
        }
        std::remove_reference_t<decltype(field)> v{};
        const char* first = word.data();
        const char* last = first + word.size();
        if (word.size() > 1 && word[0] == '+' && word[1] >= '0' && word[1] <= '9')
            ++first;
        const auto [end, error] = std::from_chars(first, last, v);
        if (error != std::errc() || end != last) {
            problem = token + " " + word + " is not a number";
            return false;
        }
        if (v < 0) {
            negatives += (negatives.empty() ? "" : ", ") + token + " " + word;
            ++negativeCount;
            v = 0;
        }
        field = v;
        return true;
    };
    // A limit of 0 is one too: it is answered at once.
    auto readLimit = [&read, &limits](auto& field) {
        const bool ok = read(field);
        if (ok && !field)
            limits.firstIterationOnly = true;
        return ok;
    };

    bool ok = true;
    while (ok && is >> token) {
        if (token == "searchmoves") {
            std::string illegal;
            int illegalCount = 0;
            while (is >> token) {
                const std::string word = token;
                const Move m = to_move(pos, token);
                if (m == NO_MOVE) {
                    illegal += (illegal.empty() ? "" : " ") + word;
                    ++illegalCount;
                } else
                    limits.searchmoves.push_back(m);
            }
            // The words take the rest of the line, so no limit problem can
            // follow this note.
            if (illegalCount)
                leftOut = "searchmoves " + illegal
                          + (illegalCount > 1 ? ": not legal moves here" : ": not a legal move here")
                          + (limits.searchmoves.empty() ? ", all moves are searched" : ", left out");
        } else if (token == "wtime" || token == "btime") {
            ok = read(limits.time[token == "wtime" ? WHITE : BLACK]);
            limits.timeGiven = limits.timeGiven || ok;
        } else if (token == "winc")
            ok = read(limits.inc[WHITE]);
        else if (token == "binc")
            ok = read(limits.inc[BLACK]);
        else if (token == "movestogo")
            ok = read(limits.movestogo);
        else if (token == "depth")
            ok = readLimit(limits.depth);
        else if (token == "nodes")
            ok = readLimit(limits.nodes);
        else if (token == "movetime")
            ok = readLimit(limits.movetime);
        else if (token == "mate")
            ok = readLimit(limits.mate);
        else if (token == "perft")
            ok = readLimit(limits.perft);
        else if (token == "infinite")
            limits.infinite = 1;
        else if (token == "ponder")
            ponderMode = true;
    }

    // Every note in one line: a value below 0 first, then what was dropped.
    std::string said;
    if (negativeCount)
        said = negatives + (negativeCount > 1 ? " are" : " is") + " below 0, read as 0";
    const std::string dropped = !problem.empty() ? problem + ", the rest of the line is ignored" : leftOut;
    if (!dropped.empty())
        said += (said.empty() ? "" : "; ") + dropped;
    return said;
}

} // namespace UCI
} // namespace Velloran

#endif // #ifndef UCI_H_INCLUDED
