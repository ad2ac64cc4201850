#ifndef NNUE_EVALUATE_NNUE_H_INCLUDED
#define NNUE_EVALUATE_NNUE_H_INCLUDED

// The network evaluation: loading, verifying and exporting the network file,
// and evaluating a position with it.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "board/types.h"

namespace Velloran {

class Position;
namespace Eval::NNUE {
struct AccumulatorCache;
}
using Eval::NNUE::AccumulatorCache;

namespace Eval {

// Network evaluation enabled (copied from the "Use NNUE" option by
// Eval::NNUE::init) and the name of the network last loaded successfully
// ("None" until then). Both are defined in nnue/evaluate_nnue.cpp and written
// only by the network loader.
extern bool useNNUE;
extern std::string currentEvalFileName;

} // namespace Eval

namespace Eval::NNUE {

// Name of the network used whenever the EvalFile option is empty; also the
// option's default value.
constexpr const char* DefaultEvalFile = "nn-ac07bd334b62.nnue";

// Name of the network last read (load_eval sets it before reading; the
// option handlers only once a file has loaded) and the description text of
// the loaded network file.
extern std::string fileName;
extern std::string netDescription;

// When a network file that cannot be loaded is reported: never (start-up),
// always (the EvalFile option), or unless it was the last one reported (the
// "Use NNUE" option, which bench switches between its positions).
enum class LoadReport { Never, Always, IfNew };

// Start-up and the "Use NNUE" / "EvalFile" option handlers: when "Use NNUE"
// is set, loads the requested network unless it is loaded already. A file
// that cannot be loaded leaves the network in use as it was, and one info
// string names the file, what is wrong with it (not found, not a network of
// this format, damaged) and the network that stays. Eval::useNNUE is the
// option while some network is loaded, false otherwise.
void init(LoadReport report = LoadReport::Never);

// Start of every search and of the eval command: reports which evaluation is
// in use.
void verify();

// Replaces the parameters with zero-filled storage, records name in fileName
// and reads a complete network from stream.
bool load_eval(const std::string& name, std::istream& stream);

// The export_net command: writes the loaded network to the given file, or to
// the default network name when that network is loaded. Reports by message.
void save_eval(const std::optional<std::string>& filename);

// (Re)allocates and zero-fills all parameter storage.
void initialize();

bool read_header(std::istream& stream, std::uint32_t* hashValue, std::string* description);
// The description's length and text, the last part of the header.
bool read_description(std::istream& stream, std::string* description);
bool write_header(std::ostream& stream, std::uint32_t hashValue, const std::string& description);
bool read_parameters(std::istream& stream);
bool write_parameters(std::ostream& stream);

// The refresh cache of one evaluating thread (about 280 KiB), from the
// platform's allocator; null when the memory cannot be had, and the
// evaluations then refresh from scratch.
struct AccumulatorCacheDeleter {
    void operator()(AccumulatorCache* cache) const;
};
using AccumulatorCachePtr = std::unique_ptr<AccumulatorCache, AccumulatorCacheDeleter>;
AccumulatorCachePtr make_accumulator_cache();

// The network's value of the position for the side to move. With adjusted
// set, the positional output gets slightly more weight than the material
// output (the blend the evaluation entry point uses). A cache (the
// evaluating thread's) makes the refreshes of the input sums cheaper; the
// value is the same.
Value evaluate(const Position& pos, bool adjusted = false, AccumulatorCache* cache = nullptr);

// Outputs of every layer stack for one position, for the eval command.
struct NetworkTrace {
    Value material[8];
    Value positional[8];
    int used_bucket;
};
NetworkTrace trace_evaluate(const Position& pos);

// The network section of the eval command: piece values and the per-bucket
// table. The position is changed temporarily and restored.
std::string trace(Position& pos);

// Seven characters and a terminator: sign and pawns with two decimals.
void format_cp_aligned_dot(Value v, char* buffer);

// Five characters, no terminator: sign and pawns in a compact form
// ("+1.00", "+10.0", "+100 ").
void format_cp_short(Value v, char* buffer);

} // namespace Eval::NNUE

} // namespace Velloran

#endif // #ifndef NNUE_EVALUATE_NNUE_H_INCLUDED
