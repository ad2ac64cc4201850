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

} // namespace Velloran

#endif // #ifndef BENCHMARK_H_INCLUDED
