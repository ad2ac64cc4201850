#include "train/datastream.h"

#include <algorithm>
#include <random>
#include <utility>

namespace Velloran::Train {

bool DataSet::add_file(const std::string& path, std::string& error) {
    TrainingReader reader;
    if (!reader.open(path, &error)) return false;
    list.push_back({path, reader.size()});
    total += reader.size();
    return true;
}

void DataSet::keep_first(std::uint64_t n) {
    std::uint64_t seen = 0;
    for (File& f : list) {
        f.count = std::min(f.count, n - std::min(n, seen));
        seen += f.count;
    }
    total = std::min(total, n);
}

bool DataReader::read_file(std::size_t file, std::uint64_t first, std::uint64_t n, PackedPosition* out,
                           std::string& error) {
    const DataSet::File& f = data->files()[file];
    if (streams.size() < data->files().size()) streams.resize(data->files().size());
    auto& is = streams[file];
    if (!is) {
        is = std::make_unique<std::ifstream>(f.path, std::ios::binary);
        if (!*is) {
            error = f.path + ": cannot open";
            is.reset();
            return false;
        }
    }
    is->clear();
    is->seekg(std::streamoff(HeaderSize + first * RecordSize));
    is->read(reinterpret_cast<char*>(out), std::streamsize(n * RecordSize));
    if (!*is) {
        error = f.path + ": cannot read records " + std::to_string(first) + "-" + std::to_string(first + n - 1);
        return false;
    }
    TrainingPosition p;
    for (std::uint64_t i = 0; i < n; ++i)
        if (!unpack(out[i], p)) {
            error = f.path + ": bad record " + std::to_string(first + i);
            return false;
        }
    return true;
}

bool DataReader::read(std::uint64_t first, std::uint64_t n, PackedPosition* out, std::string& error) {
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < data->files().size() && n > 0; ++i) {
        const std::uint64_t count = data->files()[i].count;
        if (first < start + count) {
            const std::uint64_t from = first - start, take = std::min(n, count - from);
            if (!read_file(i, from, take, out, error)) return false;
            out += take, first += take, n -= take;
        }
        start += count;
    }
    if (n > 0) {
        error = "records past the end of the data";
        return false;
    }
    return true;
}

bool hold_out_last_games(DataSet& set, std::uint64_t n, std::vector<PackedPosition>& held, std::string& error) {
    // split_holdout looks at the record before its tail to see where a game
    // starts: read the tail and the record before it.
    const std::uint64_t size = set.size(), tail = size - std::min(n, size);
    const std::uint64_t from = tail > 0 ? tail - 1 : 0;
    std::vector<PackedPosition> end(size - from);
    DataReader reader(set);
    if (!reader.read(from, end.size(), end.data(), error)) return false;
    held = split_holdout(end, std::min(n, size));
    set.keep_first(from + end.size());
    return true;
}

std::uint64_t stream_seed(std::uint64_t seed, std::uint64_t pass, std::uint64_t part) {
    // splitmix64 steps over the three numbers.
    auto mix = [](std::uint64_t z) {
        z += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    return mix(mix(mix(seed) ^ pass) ^ part);
}

namespace {

// Fisher-Yates from the generator's own numbers (std::shuffle may differ
// between standard libraries).
template <typename T> void shuffle_with(std::vector<T>& v, std::mt19937_64& rng) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng() % i]);
}

} // namespace

PassStream::PassStream(const DataSet& data, std::uint64_t buffer, std::uint64_t pieceSize, std::uint64_t seedIn,
                       std::uint64_t passIn)
    : set(data), reader(data), bufferSize(std::max<std::uint64_t>(1, buffer)), seed(seedIn), pass(passIn) {
    pieceSize = std::max<std::uint64_t>(1, pieceSize);
    for (std::size_t f = 0; f < set.files().size(); ++f)
        for (std::uint64_t at = 0; at < set.files()[f].count; at += pieceSize)
            pieces.push_back({std::uint32_t(f), at, std::min(pieceSize, set.files()[f].count - at)});
    std::mt19937_64 rng(stream_seed(seed, pass, ~0ull));
    shuffle_with(pieces, rng);
    partCount = (set.size() + bufferSize - 1) / bufferSize;
    start_fill();
}

PassStream::~PassStream() {
    if (worker.joinable()) worker.join();
}

void PassStream::start_fill() {
    if (partsFilled >= partCount) return;
    const std::uint64_t index = partsFilled++;
    worker = std::thread([this, index] { fill(buffers[filling], index); });
}

// Runs on the reading thread; only one fill runs at a time, in part order,
// so the piece cursor is the reading thread's alone while it runs.
void PassStream::fill(std::vector<PackedPosition>& part, std::uint64_t index) {
    const std::uint64_t want = std::min(bufferSize, set.size() - index * bufferSize);
    part.resize(want);
    std::uint64_t got = 0;
    while (got < want) {
        const Piece& p = pieces[pieceAt];
        const std::uint64_t take = std::min(want - got, p.count - pieceDone);
        if (!reader.read_file(p.file, p.first + pieceDone, take, part.data() + got, fillError)) {
            part.clear();
            return;
        }
        got += take, pieceDone += take;
        if (pieceDone == p.count) ++pieceAt, pieceDone = 0;
    }
    std::mt19937_64 rng(stream_seed(seed, pass, index));
    shuffle_with(part, rng);
}

const std::vector<PackedPosition>* PassStream::next() {
    if (!worker.joinable()) return nullptr;
    worker.join();
    if (!fillError.empty()) {
        err = fillError;
        return nullptr;
    }
    const int ready = filling;
    filling ^= 1;
    start_fill();
    return &buffers[ready];
}

} // namespace Velloran::Train
