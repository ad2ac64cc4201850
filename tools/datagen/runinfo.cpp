/*
 * Turns a run's options into one line of text, stores that line with the run's counts and a data
 * hash, and later decides whether an existing data file still answers a request. settings_text and
 * hash_file supply values for a RunInfo, write_info puts it on disk, and read_info parses it back
 * for check_run. Settings are compared as plain text, so changing a label, the order or the number
 * format in settings_text makes info files written earlier stop matching.
 */
#include "datagen/runinfo.h"

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "train/trainingdata.h"

#ifndef TARNWICK_SOURCE_REVISION
#define TARNWICK_SOURCE_REVISION "unknown"
#endif

namespace Velloran::Datagen {

namespace {

constexpr std::uint64_t FnvOffset = 0xcbf29ce484222325ULL, FnvPrime = 0x100000001b3ULL;

// Takes the running hash and returns the new one, so feeding data in pieces gives the same result
// as one pass. The cast to an unsigned byte matters where char is signed: 0xFF would otherwise
// sign-extend and flip the upper bits of h too.
std::uint64_t fnv(std::uint64_t h, const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ std::uint8_t(data[i])) * FnvPrime;
    return h;
}

std::string hex(std::uint64_t v) {
    // Sixteen zero-padded digits and the terminating null.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)v);
    return buf;
}

} // namespace

// An empty file succeeds and yields FnvOffset; on failure the caller's hash is left untouched.
bool hash_file(const std::string& path, std::uint64_t& hash) {
    std::ifstream is(path, std::ios::binary);
    if (!is) return false;
    std::uint64_t h = FnvOffset;
    // The last read usually comes up short and sets the fail state, so gcount decides whether a
    // tail remains: 70000 bytes are hashed as 65536 and then 4464.
    char buf[1 << 16];
    while (is.read(buf, sizeof buf) || is.gcount() > 0) h = fnv(h, buf, std::size_t(is.gcount()));
    if (is.bad()) return false;
    hash = h;
    return true;
}

std::string build_id() {
    std::uint64_t self = 0;
    const bool known = hash_file("/proc/self/exe", self);
    return std::string("tarnwick-datagen ") + TARNWICK_SOURCE_REVISION + " binary "
           + (known ? hex(self) : std::string("unknown"));
}

std::string settings_text(const SelfPlayOptions& opt) {
    std::ostringstream os;
    // Seventeen significant digits are enough to tell any two doubles apart, so slightly different
    // fractions do not print alike.
    os << "nodes " << opt.nodes << " random-plies " << opt.randomPliesMin << ' ' << opt.randomPliesMax
       << " opening-depth " << opt.openingDepth << " opening-limit " << opt.openingLimit << " min-ply " << opt.minPly
       << " win " << opt.winScore << ' ' << opt.winPlies << " draw " << opt.drawScore << ' ' << opt.drawPlies << ' '
       << opt.drawMinPly << " max-plies " << opt.maxPlies << " hash " << opt.hashMb << " frc-fraction "
       << std::setprecision(17) << opt.chess960Fraction << " frc-random-plies " << opt.chess960PliesMin << ' ' << opt.chess960PliesMax;
    os << " openings ";
    if (opt.openings.empty()) os << "none";
    else {
        std::uint64_t h = FnvOffset;
        // The extra byte is each string's terminating null, which marks where a line ends:
        // "ab","c" and "a","bc" hash differently. The order of the openings counts as well.
        for (const std::string& fen : opt.openings) h = fnv(h, fen.c_str(), fen.size() + 1);
        os << opt.openings.size() << ':' << hex(h);
    }
    // The engine's own network is part of the build.
    os << " eval " << (opt.useNetwork ? "hybrid" : "classical") << " network ";
    std::uint64_t net = 0;
    if (!opt.useNetwork) os << "none";
    else if (opt.network.empty()) os << "built-in";
    else if (hash_file(opt.network, net)) os << hex(net);
    else os << "unreadable";
    return os.str();
}

bool write_info(const std::string& path, const RunInfo& info) {
    const std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream before the rename, and the flush shows a failed write
        // while the old file at path is still in place.
        std::ofstream os(tmp);
        os << "build " << info.build << "\nseed " << info.seed << "\nworkers " << info.workers << "\npositions "
           << info.positions << "\ngames " << info.games << "\nsettings " << info.settings << "\nrecords "
           << info.records << "\ndata " << hex(info.data) << '\n';
        if (!os.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool read_info(const std::string& path, RunInfo& info, std::string& error) {
    std::ifstream is(path);
    if (!is) { error = "no " + path; return false; }
    info = RunInfo{};
    std::string line;
    int seen = 0;
    while (std::getline(is, line)) {
        // Only the first space splits, so build and settings keep theirs. A line with no space is
        // all key with an empty value, which a numeric key rejects as a bad line.
        const std::size_t sp = line.find(' ');
        const std::string key = line.substr(0, sp), value = sp == std::string::npos ? "" : line.substr(sp + 1);
        std::istringstream vs(value);
        bool ok = true;
        if (key == "build") info.build = value;
        else if (key == "settings") info.settings = value;
        else if (key == "seed") ok = bool(vs >> info.seed);
        else if (key == "workers") ok = bool(vs >> info.workers);
        else if (key == "positions") ok = bool(vs >> info.positions);
        else if (key == "games") ok = bool(vs >> info.games);
        else if (key == "records") ok = bool(vs >> info.records);
        else if (key == "data") ok = bool(vs >> std::hex >> info.data);
        else continue;
        if (!ok) { error = path + ": bad line \"" + line + "\""; return false; }
        ++seen;
    }
    // write_info writes eight keys, and unknown ones are not counted. A file cut off after its
    // settings line has six and is refused.
    if (seen < 8) { error = path + ": incomplete"; return false; }
    return true;
}

std::string check_run(const std::string& out, const RunInfo& want, RunInfo& found) {
    std::string error;
    if (!read_info(out + ".info", found, error)) return error;
    auto differs = [&](const char* what, const std::string& made, const std::string& asked) {
        return out + " was made with " + what + " " + made + ", not " + asked;
    };
    // Comparing the info comes first because it is cheap; the data file is read in full only once
    // the request matches.
    if (found.seed != want.seed) return differs("seed", std::to_string(found.seed), std::to_string(want.seed));
    if (want.workers > 0 && found.workers != want.workers)
        return differs("workers", std::to_string(found.workers), std::to_string(want.workers));
    if (found.positions != want.positions || found.games != want.games)
        return differs("target", std::to_string(found.positions) + " positions " + std::to_string(found.games) + " games",
                       std::to_string(want.positions) + " positions " + std::to_string(want.games) + " games");
    if (found.settings != want.settings) return differs("settings", found.settings, want.settings);

    Train::TrainingReader reader;
    if (!reader.open(out, &error)) return error;
    if (reader.size() != found.records)
        return out + " holds " + std::to_string(reader.size()) + " records, its info says " + std::to_string(found.records);
    // A run that counted games has a position target of 0, so this passes for it.
    if (std::int64_t(found.records) < found.positions)
        return out + " holds " + std::to_string(found.records) + " records, fewer than the target";
    Train::TrainingPosition pos;
    // Reading stops early at a record the reader rejects, which leaves n short of the count.
    std::uint64_t n = 0;
    while (reader.next(pos)) ++n;
    if (n != found.records) return out + ": " + reader.error();
    std::uint64_t data = 0;
    if (!hash_file(out, data)) return "cannot read " + out;
    if (data != found.data) return out + " does not match the hash in its info";
    return "";
}

} // namespace Velloran::Datagen
