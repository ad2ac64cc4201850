#ifndef BENCHMARK_H_INCLUDED
#define BENCHMARK_H_INCLUDED

#include <iosfwd>
#include <string>
#include <vector>

namespace Velloran {

class Position;

// Turns the arguments of the bench command (hash, threads, limit, position
// source, limit type, evaluation type) into the list of ordinary command
// lines the command loop runs.
std::vector<std::string> setup_bench(const Position& current, std::istream& args);

// The built-in benchmark list: FEN texts (some followed by "moves" and
// moves) and the option lines that switch Chess960 on for the last entry.
const std::vector<std::string>& bench_defaults();

} // namespace Velloran

#endif // #ifndef BENCHMARK_H_INCLUDED
