#ifndef DATAGEN_RUNINFO_H_INCLUDED
#define DATAGEN_RUNINFO_H_INCLUDED

// What a finished self-play run was made with, kept in a small text file
// beside its data file (OUT.info), so that a file made on another machine
// can be checked against the command that was meant to make it before it is
// used. The data file itself stays exactly as the generator always wrote it.
//
// OUT.info holds one "key value" line each:
//   build      the generator's build (see build_id)
//   seed       the run's seed
//   workers    worker processes (the data depends on their number)
//   positions  the position target (0 when the run counted games)
//   games      the game target (0 when the run counted positions)
//   settings   every other setting that shapes the games, the network and
//              the opening file by a hash of their contents
//   records    records in OUT
//   data       hash of the whole of OUT
// A run writes OUT.info only after OUT is complete.

#include <cstdint>
#include <string>

#include "datagen/selfplay.h"

namespace Velloran::Datagen {

// 64-bit FNV-1a hash of a file's bytes; false when the file cannot be read.
bool hash_file(const std::string& path, std::uint64_t& hash);

// This program's build: the source revision it was compiled from and a
// hash of its own binary, so that two machines print the same text only
// when they run the same program.
std::string build_id();

struct RunInfo {
    std::string build;
    std::uint64_t seed = 0;
    int workers = 0;
    std::int64_t positions = 0, games = 0;
    std::string settings;
    std::uint64_t records = 0;
    std::uint64_t data = 0;
};

// The settings line of opt (reads the network file to hash it).
std::string settings_text(const SelfPlayOptions& opt);

// Writes path through a temporary file and a rename, so that path is
// either absent or whole.
bool write_info(const std::string& path, const RunInfo& info);
bool read_info(const std::string& path, RunInfo& info, std::string& error);

// Checks the data file `out` and `out`.info against the run `want` asked
// for: the same seed, targets and settings (and workers when
// want.workers > 0), a valid header, as many valid records as the info
// says and at least the position target, and the data hash. The build is
// recorded but not compared: the settings name the network by its hash, so
// a file that another revision of the program played with the same network
// and settings is the same data and is used again. Returns an
// empty string when the file is good, else what is wrong; fills `found`
// with the info read.
std::string check_run(const std::string& out, const RunInfo& want, RunInfo& found);

} // namespace Velloran::Datagen

#endif // #ifndef DATAGEN_RUNINFO_H_INCLUDED
