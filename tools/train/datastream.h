#ifndef TRAIN_DATASTREAM_H_INCLUDED
#define TRAIN_DATASTREAM_H_INCLUDED

// Training data read from its files in parts, so that memory does not grow
// with the data.
//
// A DataSet is the records of several files taken one after the other (a
// file may be listed more than once), cut down to a first part of them when
// the last games are held out. A pass over it cuts every file into pieces of
// consecutive records, puts all pieces in an order drawn from the seed and
// the pass, and reads that sequence of pieces into parts of at most the
// buffer's size; each part is shuffled in memory before it is handed out,
// and the next part is read on a thread of its own while the current one
// trains. So a part mixes pieces of all files, a pass hands out every record
// exactly once, and two buffers are the memory it takes.
//
// The order of a pass depends on the seed, the pass number, the buffer and
// piece sizes and the data, nothing else (not the timing, not the number of
// threads), so a training that starts again at a pass sees what it would
// have seen had it never stopped.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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
    // Records [first, first + n) of one file of the set.
    bool read_file(std::size_t file, std::uint64_t first, std::uint64_t n, PackedPosition* out, std::string& error);

private:
    const DataSet* data;
    std::vector<std::unique_ptr<std::ifstream>> streams;
};

// The held-out positions without a held-out file: the last games of the set,
// about n positions, cut as split_holdout cuts; the set keeps the rest.
bool hold_out_last_games(DataSet& set, std::uint64_t n, std::vector<PackedPosition>& held, std::string& error);

// A random number for a pass (and a part): the seed, the pass and the part
// mixed so that neighbouring passes are unrelated.
std::uint64_t stream_seed(std::uint64_t seed, std::uint64_t pass, std::uint64_t part);

// One pass over a data set.
class PassStream {
public:
    static constexpr std::uint64_t DefaultPiece = 8192;

    // bufferSize: records of a part (at least 1); pieceSize: records of a
    // piece (at least 1). Starts reading the first part at once.
    PassStream(const DataSet& set, std::uint64_t bufferSize, std::uint64_t pieceSize, std::uint64_t seed,
               std::uint64_t pass);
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
    struct Piece {
        std::uint32_t file;
        std::uint64_t first, count;
    };
    void fill(std::vector<PackedPosition>& part, std::uint64_t index);
    void start_fill();

    const DataSet& set;
    DataReader reader;
    std::uint64_t bufferSize, seed, pass;
    std::vector<Piece> pieces;
    std::size_t pieceAt = 0;            // the next piece to read
    std::uint64_t pieceDone = 0;        // records of it read already
    std::uint64_t partCount = 0, partsFilled = 0;
    std::vector<PackedPosition> buffers[2];
    int filling = 0;                    // the buffer the reading thread fills
    std::thread worker;
    std::string fillError, err;
};

} // namespace Velloran::Train

#endif // #ifndef TRAIN_DATASTREAM_H_INCLUDED
