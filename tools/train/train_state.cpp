/*
 * Stores a training between epochs as a text header followed by the trainer's own block, and reads
 * it back in the same order. The header holds a magic line, the settings, the epoch record and the
 * counted result lines; the trainer's data comes last, and the loader expects the file to end
 * right after it. A failed load may already have changed the record and the trainer, so the caller
 * must reset both.
 */
#include "train/train_state.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Velloran::Train {

namespace {

constexpr const char* Magic = "tarnwick-train state 1";

// Reads a word and converts it with strtod, since stream extraction of a double does not
// dependably accept the hexadecimal form that exact_text writes.
bool read_exact(std::istream& is, double& x) {
    std::string w;
    if (!(is >> w)) return false;
    char* end = nullptr;
    x = std::strtod(w.c_str(), &end);
    return end != w.c_str() && !*end;
}

} // namespace

std::string exact_text(double x) {
    char b[40];
    std::snprintf(b, sizeof b, "%a", x);
    return b;
}

bool save_training_state(const std::string& path, const std::string& settings, const EpochRecord& r,
                         const Trainer& trainer) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream os(tmp, std::ios::binary | std::ios::trunc);
        if (!os) return false;
        os << Magic << '\n' << "settings " << settings << '\n'
           << "epoch " << r.epoch << " best " << r.bestEpoch << ' ' << exact_text(r.bestLoss) << " fall " << r.fallEpoch
           << ' ' << exact_text(r.fallLoss) << " stopped " << (r.stopped ? 1 : 0) << '\n'
           << "lines " << r.lines.size() << '\n';
        for (const std::string& l : r.lines) os << l << '\n';
        if (!trainer.save_state(os) || !os.flush()) return false;
    }
    // The inner block has closed the stream by now, so the rename moves a complete file.
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool load_training_state(const std::string& path, const std::string& settings, EpochRecord& r, Trainer& trainer,
                         std::string& why) {
    why.clear();
    std::ifstream is(path, std::ios::binary);
    if (!is) return false;
    auto fail = [&](const std::string& m) {
        why = m;
        return false;
    };
    std::string line;
    if (!std::getline(is, line) || line != Magic) return fail("not a training state");
    if (!std::getline(is, line) || line != "settings " + settings)
        return fail("made with other data or settings");
    std::string w[5];
    int stopped = 0;
    std::size_t count = 0;
    // The final get consumes the newline after the count; without it the first getline below would
    // return an empty line.
    if (!(is >> w[0] >> r.epoch >> w[1] >> r.bestEpoch) || !read_exact(is, r.bestLoss)
        || !(is >> w[2] >> r.fallEpoch) || !read_exact(is, r.fallLoss) || !(is >> w[3] >> stopped >> w[4] >> count)
        || w[0] != "epoch" || w[1] != "best" || w[2] != "fall" || w[3] != "stopped" || w[4] != "lines"
        || r.epoch < 0 || r.bestEpoch < 0 || r.bestEpoch > r.epoch || count > 100000 || is.get() != '\n')
        return fail("damaged");
    r.stopped = stopped != 0;
    r.lines.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::getline(is, line)) return fail("damaged");
        r.lines.push_back(line);
    }
    if (!trainer.load_state(is)) return fail("damaged or of another network shape");
    if (is.peek() != std::char_traits<char>::eof()) return fail("damaged (trailing bytes)");
    return true;
}

} // namespace Velloran::Train
