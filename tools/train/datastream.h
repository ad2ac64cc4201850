#ifndef TRAIN_DATASTREAM_H_INCLUDED
#define TRAIN_DATASTREAM_H_INCLUDED

// Training data read from its files in parts, so that memory does not grow
// with the data.
//
// A DataSet is the records of several files taken one after the other (a
// file may be listed more than once), cut down to a first part of them when
// the last games are held out. A pass over it hands out all its records in
// the order of a random permutation drawn from the seed and the pass, in
// parts of at most the buffer's size: each part's records are read from all
// files in file order, a stretch at a time (so the reads run forward through
// the files, whatever the order), and put at their places in the part, which
// is then as shuffled as the whole pass. The next part is read on a thread
// of its own while the current one trains; two buffers and the part's record
// numbers are the memory it takes.
//
// Self-play files hold each game's positions one after the other. Reading
// pieces of consecutive records into a part would keep every game together
// in one part, and a network that meets each game's positions within a few
// hundred steps of each other learns the games more than the positions: on
// 24 million positions, a pass in parts of 16.7 million read in pieces of
// 8192 records ended at a held-out loss of 0.010885, pieces of 8 at
// 0.010732, one part shuffled whole at 0.010448. Positions drawn one by one
// cost more reading (at many parts a pass, each part reads most of every
// file) but no memory.
//
// The order of a pass depends on the seed, the pass number, the buffer size
// and the data, nothing else (not the timing, not the number of threads), so
// a training that starts again at a pass sees what it would have seen had it
// never stopped.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "train/trainingdata.h"

namespace Velloran::Train {

class DataSet {
public:
    // Adds the records of a file after those added before. False with the
    // reason (the file named) when it cannot be opened or is not a training
    // data file of this format.
    bool add_file(const std::string& path, std::string& error);
    // Keeps only the first n records (n <= size()).
    void keep_first(std::uint64_t n);
    std::uint64_t size() const { return total; }

    // A file of the set and the records of it that are used: [0, count).
    struct File {
        std::string path;
        std::uint64_t count = 0;
    };
    const std::vector<File>& files() const { return list; }

private:
    std::vector<File> list;
    std::uint64_t total = 0;
};

// Reads records of a data set by their place in it, checking each; keeps its
// files open between reads.
class DataReader {
public:
    explicit DataReader(const DataSet& set) : data(&set) {}
    // Records [first, first + n) of the set into out; false with the file and
    // record named when one cannot be read or is not a valid record.
    bool read(std::uint64_t first, std::uint64_t n, PackedPosition* out, std::string& error);
    // The same without checking the records.
    bool read_unchecked(std::uint64_t first, std::uint64_t n, PackedPosition* out, std::string& error);
    // Checks record `index` of the set; false with the file and record named.
    bool check(std::uint64_t index, const PackedPosition& rec, std::string& error) const;

private:
    bool read_file(std::size_t file, std::uint64_t first, std::uint64_t n, PackedPosition* out, std::string& error);

    const DataSet* data;
    std::vector<std::unique_ptr<std::ifstream>> streams;
};

// The held-out positions without a held-out file: the last games of the set,
// about n positions, cut as split_holdout cuts; the set keeps the rest.
bool hold_out_last_games(DataSet& set, std::uint64_t n, std::vector<PackedPosition>& held, std::string& error);

// A random number for a pass (and a part): the seed, the pass and the part
// mixed so that neighbouring passes are unrelated.
std::uint64_t stream_seed(std::uint64_t seed, std::uint64_t pass, std::uint64_t part);

// A permutation of [0, n) drawn from a key, computed one number at a time
// (a Feistel network over the next even power of two, walked until it lands
// inside the range), so that it needs no memory.
class Permutation {
public:
    Permutation(std::uint64_t n, std::uint64_t key);
    std::uint64_t operator()(std::uint64_t i) const;

private:
    std::uint64_t feistel(std::uint64_t x) const;
    std::uint64_t size;
    int half;
    std::uint64_t mask, keys[6];
};

// One pass over a data set.
class PassStream {
public:
    // bufferSize: records of a part (at least 1). Starts reading the first
    // part at once.
    PassStream(const DataSet& set, std::uint64_t bufferSize, std::uint64_t seed, std::uint64_t pass);
    ~PassStream();
    PassStream(const PassStream&) = delete;
    PassStream& operator=(const PassStream&) = delete;

    // The next part, shuffled; it stays valid until the next call. Null at
    // the end of the pass, and on a record that cannot be read (then error
    // says which and where).
    const std::vector<PackedPosition>* next();
    const std::string& error() const { return err; }
    std::uint64_t parts() const { return partCount; }

private:
    void fill(std::vector<PackedPosition>& part, std::uint64_t index);
    void start_fill();

    const DataSet& set;
    DataReader reader;
    Permutation order;
    std::uint64_t bufferSize;
    std::uint64_t partCount = 0, partsFilled = 0;
    // The part being read: (record of the set, place in the part), by record.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> wanted;
    std::vector<PackedPosition> stretch;
    std::vector<PackedPosition> buffers[2];
    int filling = 0;                    // the buffer the reading thread fills
    std::thread worker;
    std::string fillError, err;
};

} // namespace Velloran::Train

#endif // #ifndef TRAIN_DATASTREAM_H_INCLUDED
