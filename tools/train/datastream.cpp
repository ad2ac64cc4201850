#include "train/datastream.h"

#include <algorithm>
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
    return true;
}

bool DataReader::check(std::uint64_t index, const PackedPosition& rec, std::string& error) const {
    TrainingPosition p;
    if (unpack(rec, p)) return true;
    for (const DataSet::File& f : data->files()) {
        if (index < f.count) {
            error = f.path + ": bad record " + std::to_string(index);
            break;
        }
        index -= f.count;
    }
    return false;
}

bool DataReader::read(std::uint64_t first, std::uint64_t n, PackedPosition* out, std::string& error) {
    if (!read_unchecked(first, n, out, error)) return false;
    for (std::uint64_t i = 0; i < n; ++i)
        if (!check(first + i, out[i], error)) return false;
    return true;
}

bool DataReader::read_unchecked(std::uint64_t first, std::uint64_t n, PackedPosition* out, std::string& error) {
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

std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Records read at a time while gathering a part: 1 MB.
constexpr std::uint64_t StretchRecords = 32768;

} // namespace

Permutation::Permutation(std::uint64_t n, std::uint64_t key) : size(n) {
    int bits = 2;
    while (bits < 64 && (std::uint64_t(1) << bits) < n) bits += 2;
    half = bits / 2;
    mask = (std::uint64_t(1) << half) - 1;
    for (int r = 0; r < 6; ++r) keys[r] = mix64(key + 0x9E3779B97F4A7C15ull * std::uint64_t(r + 1));
}

std::uint64_t Permutation::feistel(std::uint64_t x) const {
    std::uint64_t left = x >> half, right = x & mask;
    for (std::uint64_t k : keys) {
        const std::uint64_t next = left ^ (mix64(right ^ k) & mask);
        left = right, right = next;
    }
    return left << half | right;
}

std::uint64_t Permutation::operator()(std::uint64_t i) const {
    // A bijection of [0, 4^half) walked from i until it is back inside
    // [0, size): a bijection of [0, size), about two steps on average.
    do i = feistel(i);
    while (i >= size);
    return i;
}

PassStream::PassStream(const DataSet& data, std::uint64_t buffer, std::uint64_t seed, std::uint64_t pass)
    : set(data), reader(data), order(data.size(), stream_seed(seed, pass, 0)),
      bufferSize(std::max<std::uint64_t>(1, buffer)) {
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

// Runs on the reading thread, one part at a time. Part `index` holds the
// records the permutation puts at the places [index * bufferSize, ...) of
// the pass, in that order. They are read by record number: a stretch of
// records from the first one wanted, as far as the last one wanted that it
// reaches, so reads go forward through the files and a dense part reads
// whole files in large pieces.
void PassStream::fill(std::vector<PackedPosition>& part, std::uint64_t index) {
    const std::uint64_t first = index * bufferSize, n = std::min(bufferSize, set.size() - first);
    wanted.resize(n);
    for (std::uint64_t i = 0; i < n; ++i) wanted[i] = {order(first + i), std::uint32_t(i)};
    std::sort(wanted.begin(), wanted.end());
    part.resize(n);
    stretch.resize(StretchRecords);
    for (std::size_t i = 0; i < wanted.size();) {
        const std::uint64_t from = wanted[i].first;
        std::size_t j = i;
        while (j + 1 < wanted.size() && wanted[j + 1].first < from + StretchRecords) ++j;
        if (!reader.read_unchecked(from, wanted[j].first - from + 1, stretch.data(), fillError)) {
            part.clear();
            return;
        }
        for (; i <= j; ++i) {
            const PackedPosition& rec = stretch[wanted[i].first - from];
            if (!reader.check(wanted[i].first, rec, fillError)) {
                part.clear();
                return;
            }
            part[wanted[i].second] = rec;
        }
    }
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
