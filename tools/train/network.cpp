/*
 * Converts a network between float and integer form, evaluates positions with either, and stores
 * both on disk. quantise() scales and rounds the parameters, and correct_biases() can then shift
 * the integer biases towards sums measured on the float network. Both evaluators take one path:
 * add up the active feature rows for two perspectives, clip them, run the layers of the position's
 * bucket, and blend the result with a separate material sum. Readers and writers share no layout
 * description, so each pair must list the same fields in the same order. Disk values are
 * little-endian on any host.
 */
#include "train/network.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <type_traits>

#include "nnue/evaluate_nnue.h"

namespace Velloran::Train {

namespace {

// The first byte in memory of a 16-bit 1 is 1 on a little-endian host and 0 on a big-endian one.
bool host_little_endian() {
    const std::uint16_t probe = 1;
    unsigned char b;
    std::memcpy(&b, &probe, 1);
    return b == 1;
}

// On a little-endian host the array already has the file's layout and goes out in one block. Both
// branches are compiled for every T, and make_unsigned_t takes no floating type, so floats go
// through write_floats() instead.
template <typename T>
void write_le(std::ostream& os, const T* v, std::size_t n) {
    if (host_little_endian()) {
        os.write(reinterpret_cast<const char*>(v), std::streamsize(n * sizeof(T)));
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        using U = std::make_unsigned_t<T>;
        // Working on the unsigned pattern keeps negative values exact: an int16 of -2 becomes
        // 0xFFFE and is written as FE FF.
        U u = U(v[i]);
        char b[sizeof(T)];
        for (std::size_t k = 0; k < sizeof(T); ++k) b[k] = char(u >> (8 * k));
        os.write(b, sizeof(T));
    }
}

// Callers name T explicitly for header fields, which fixes the width in the file whatever the type
// of the argument.
template <typename T>
void write_le(std::ostream& os, T v) { write_le(os, &v, 1); }

// A short read is not reported here. It sets the stream's fail state, which stays set, so callers
// may read many fields and test the stream once afterwards.
template <typename T>
void read_le(std::istream& is, T* v, std::size_t n) {
    if (host_little_endian()) {
        is.read(reinterpret_cast<char*>(v), std::streamsize(n * sizeof(T)));
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char b[sizeof(T)] = {};
        is.read(reinterpret_cast<char*>(b), sizeof(T));
        using U = std::make_unsigned_t<T>;
        U u = 0;
        // The byte is widened to U before the shift; a plain unsigned char would be promoted to
        // int, and 0x80 shifted by 24 would land in the sign bit.
        for (std::size_t k = 0; k < sizeof(T); ++k) u = U(u | U(U(b[k]) << (8 * k)));
        v[i] = T(u);
    }
}

// The value starts at zero, so reading from a stream that has already failed gives 0, and
// comparing the result before testing the stream is well defined.
template <typename T>
T read_le(std::istream& is) {
    T v{};
    read_le(is, &v, 1);
    return v;
}

// Rounds halves away from zero and saturates. The clamp has to come before the cast, because
// converting an out-of-range double to an integer is undefined: for int8, 130.4 gives 127 and -200
// gives -128.
template <typename T>
T round_to(double x) {
    double lo = double(std::numeric_limits<T>::min()), hi = double(std::numeric_limits<T>::max());
    return T(std::clamp(std::round(x), lo, hi));
}

inline float clip01(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }

// Stored low byte first, so a checkpoint file begins with these four letters in reading order.
constexpr std::uint32_t CheckpointMagic = 0x4E465754;  // "TWFN"
constexpr std::uint32_t CheckpointVersion = 1;

} // namespace

// Copies the bit patterns into integers so that write_le() can order their bytes; no value is
// converted, so a checkpoint restores floats bit for bit.
void write_floats(std::ostream& os, const float* v, std::size_t n) {
    std::vector<std::uint32_t> bits(n);
    std::memcpy(bits.data(), v, n * sizeof(float));
    write_le(os, bits.data(), n);
}
// The buffer starts zeroed and is copied out whole, so after a short read the values that were not
// reached become 0 rather than keeping their old contents.
void read_floats(std::istream& is, float* v, std::size_t n) {
    std::vector<std::uint32_t> bits(n);
    read_le(is, bits.data(), n);
    std::memcpy(v, bits.data(), n * sizeof(float));
}

// The lengths set here are also the element counts that the readers and writers use, so the
// vectors must keep their size for the files to match.
FloatNetwork::FloatNetwork()
    : ftBias(Lanes, 0.0f), ftWeights(std::size_t(FeatureCount) * Lanes, 0.0f),
      psqtWeights(std::size_t(FeatureCount) * PsqtBuckets, 0.0f), stacks(StackCount) {
    for (FloatStack& s : stacks) std::memset(&s, 0, sizeof s);
}

QuantNetwork::QuantNetwork()
    : ftBias(Lanes, 0), ftWeights(std::size_t(FeatureCount) * Lanes, 0),
      psqtWeights(std::size_t(FeatureCount) * PsqtBuckets, 0), stacks(StackCount) {
    for (QuantStack& s : stacks) std::memset(&s, 0, sizeof s);
}

// Each kind of parameter has its own scale. A value of 0.5 becomes 64 as a transformer weight
// (63.5 rounded), 32 as a hidden weight, and 4064 + 32 = 4096 as a hidden bias.
QuantNetwork quantise(const FloatNetwork& f) {
    QuantNetwork q;
    q.description = f.description;
    for (int l = 0; l < Lanes; ++l) q.ftBias[l] = round_to<std::int16_t>(f.ftBias[l] * FtScale);
    for (std::size_t i = 0; i < f.ftWeights.size(); ++i)
        q.ftWeights[i] = round_to<std::int16_t>(f.ftWeights[i] * FtScale);
    // The product is taken in double because it can exceed the 24 bits a float holds exactly: 8000
    // x 8128 is about 65 million, while 2^24 is about 16.8 million.
    for (std::size_t i = 0; i < f.psqtWeights.size(); ++i)
        q.psqtWeights[i] = round_to<std::int32_t>(double(f.psqtWeights[i]) * OutScale);
    for (int b = 0; b < StackCount; ++b) {
        const FloatStack& fs = f.stacks[b];
        QuantStack& qs = q.stacks[b];
        // The engine shifts hidden sums right by 6, rounding down; half a
        // step (32) added to each hidden bias makes that a rounding to the
        // nearest step, so the integer units carry no downward bias.
        for (int i = 0; i < L1Out; ++i) qs.b1[i] = round_to<std::int32_t>(double(fs.b1[i]) * OutScale + 32);
        for (int i = 0; i < L1Out * L1In; ++i) qs.w1[i] = round_to<std::int8_t>(fs.w1[i] * WeightScale);
        for (int i = 0; i < L2Out; ++i) {
            qs.b2[i] = round_to<std::int32_t>(double(fs.b2[i]) * OutScale + 32);
            // The integer row has 32 columns but the first layer yields 8 outputs; the padding
            // columns get weight 0.
            for (int j = 0; j < L2In; ++j)
                qs.w2[i * L2In + j] = j < L1Out ? round_to<std::int8_t>(fs.w2[i * L1Out + j] * WeightScale) : 0;
            qs.w3[i] = round_to<std::int8_t>(fs.w3[i] * WeightScale);
        }
        // The output sum is not shifted right by 6, so its bias takes no half step.
        qs.b3 = round_to<std::int32_t>(double(fs.b3) * OutScale);
    }
    return q;
}

// Divides by the scales that quantise() multiplies by: a transformer weight of 64 becomes 64 /
// 127, about 0.504, and rounds back to 64.
FloatNetwork dequantise(const QuantNetwork& q) {
    FloatNetwork f;
    f.description = q.description;
    for (int l = 0; l < Lanes; ++l) f.ftBias[l] = float(q.ftBias[l]) / FtScale;
    for (std::size_t i = 0; i < q.ftWeights.size(); ++i) f.ftWeights[i] = float(q.ftWeights[i]) / FtScale;
    for (std::size_t i = 0; i < q.psqtWeights.size(); ++i)
        f.psqtWeights[i] = float(double(q.psqtWeights[i]) / OutScale);
    for (int b = 0; b < StackCount; ++b) {
        const QuantStack& qs = q.stacks[b];
        FloatStack& fs = f.stacks[b];
        // The hidden biases carry the half step that quantise() adds.
        for (int i = 0; i < L1Out; ++i) fs.b1[i] = float(double(qs.b1[i] - 32) / OutScale);
        for (int i = 0; i < L1Out * L1In; ++i) fs.w1[i] = float(qs.w1[i]) / WeightScale;
        for (int i = 0; i < L2Out; ++i) {
            fs.b2[i] = float(double(qs.b2[i] - 32) / OutScale);
            // The padding columns have no place in the float form and are dropped; quantise()
            // fills them with zeros again.
            for (int j = 0; j < L1Out; ++j) fs.w2[i * L1Out + j] = float(qs.w2[i * L2In + j]) / WeightScale;
            fs.w3[i] = float(qs.w3[i]) / WeightScale;
        }
        fs.b3 = float(double(qs.b3) / OutScale);
    }
    return f;
}

namespace {

// The integer transformer output (as the engine computes it) of a position.
void integer_inputs(const QuantNetwork& net, const ActiveFeatures& af, std::uint8_t* x) {
    for (int p = 0; p < 2; ++p) {
        std::int32_t acc[Lanes];
        for (int l = 0; l < Lanes; ++l) acc[l] = net.ftBias[l];
        for (int k = 0; k < af.count; ++k) {
            const std::int16_t* row = &net.ftWeights[std::size_t(af.index[p][k]) * Lanes];
            for (int l = 0; l < Lanes; ++l) acc[l] += row[l];
        }
        // The cast to 16 bits must precede the clamp to reproduce wrapping lanes: a sum of 40000
        // becomes -25536 and clamps to 0, where clamping first would give 127.
        for (int l = 0; l < Lanes; ++l)
            x[p * Lanes + l] = std::uint8_t(std::clamp(int(std::int16_t(std::uint16_t(acc[l]))), 0, 127));
    }
}

} // namespace

// Follows the same steps as the float evaluate() but leaves out material, and keeps the hidden
// sums before clipping, since correct_biases() compares raw sums. A change to the forward pass has
// to be made in both functions.
FloatTrace float_trace(const FloatNetwork& net, const ActiveFeatures& af) {
    alignas(64) float x[L1In];
    for (int p = 0; p < 2; ++p) {
        float* acc = x + p * Lanes;
        std::copy(net.ftBias.begin(), net.ftBias.end(), acc);
        for (int k = 0; k < af.count; ++k) {
            const float* row = &net.ftWeights[std::size_t(af.index[p][k]) * Lanes];
            for (int l = 0; l < Lanes; ++l) acc[l] += row[l];
        }
        // Clipping waits until all rows are added, because a partial sum may leave the range and
        // return: 0.9 + 0.4 - 0.5 is 0.8, but clipping after the second term would give 0.5.
        for (int l = 0; l < Lanes; ++l) acc[l] = clip01(acc[l]);
    }
    const FloatStack& s = net.stacks[af.bucket];
    FloatTrace t;
    float c1[L1Out];
    for (int i = 0; i < L1Out; ++i) t.h1[i] = s.b1[i] + dot16(s.w1 + i * L1In, x, L1In), c1[i] = clip01(t.h1[i]);
    t.positional = s.b3;
    for (int i = 0; i < L2Out; ++i) {
        float h = s.b2[i];
        for (int j = 0; j < L1Out; ++j) h += s.w2[i * L1Out + j] * c1[j];
        t.h2[i] = h;
        t.positional += s.w3[i] * clip01(h);
    }
    return t;
}

// Makes one pass over the samples per layer, correcting that layer before the next is measured.
// Only biases change; the weights stay as quantised.
std::size_t correct_biases(const FloatNetwork& f, QuantNetwork& q, const std::vector<PackedPosition>& positions,
                           std::size_t limit) {
    // The transformer is not altered here, so its integer output and the float trace are computed
    // once per position and reused by all three passes. The price is 2048 input bytes per sample,
    // about 41 MB for 20000 positions.
    struct Sample {
        int bucket;
        FloatTrace ft;
        std::vector<std::uint8_t> x;
    };
    std::vector<Sample> samples;
    // The limit counts packed positions tried, not those used: with a limit of 100 and 3 that fail
    // to unpack, 97 are measured. A limit of 0 leaves q unchanged.
    const std::size_t n = std::min(limit, positions.size());
    for (std::size_t i = 0; i < n; ++i) {
        TrainingPosition pos;
        if (!unpack(positions[i], pos)) continue;
        ActiveFeatures af;
        active_features(pos, af);
        Sample smp{af.bucket, float_trace(f, af), std::vector<std::uint8_t>(L1In)};
        integer_inputs(q, af, smp.x.data());
        samples.push_back(std::move(smp));
    }
    // Per bucket and unit: sum of (integer sum - float sum) in integer units,
    // with the half step added for rounding taken out again.
    std::vector<double> sum1(StackCount * L1Out), sum2(StackCount * L2Out), sum3(StackCount);
    std::vector<std::size_t> count(StackCount);
    // Reads the biases through q at each call, so a later pass sees the corrections already made.
    auto layer1 = [&](const Sample& smp, std::int32_t* h1) {
        const QuantStack& s = q.stacks[smp.bucket];
        for (int i = 0; i < L1Out; ++i) {
            std::int32_t h = s.b1[i];
            for (int j = 0; j < L1In; ++j) h += s.w1[i * L1In + j] * smp.x[j];
            h1[i] = h;
        }
    };
    auto layer2 = [&](const Sample& smp, const std::int32_t* h1, std::int32_t* h2, std::int32_t& out) {
        const QuantStack& s = q.stacks[smp.bucket];
        std::uint8_t c1[L2In] = {};
        // The shift rounds down, and the half step held in the bias turns that into rounding to
        // nearest: a raw sum of 100 is 1.56 steps, and (100 + 32) >> 6 gives 2 where 100 >> 6
        // gives 1. Entries from 8 on stay zero for the padding columns.
        for (int i = 0; i < L1Out; ++i) c1[i] = std::uint8_t(std::clamp(h1[i] >> 6, 0, 127));
        out = s.b3;
        for (int i = 0; i < L2Out; ++i) {
            std::int32_t h = s.b2[i];
            for (int j = 0; j < L2In; ++j) h += s.w2[i * L2In + j] * c1[j];
            h2[i] = h;
            out += s.w3[i] * std::clamp(h >> 6, 0, 127);
        }
    };
    std::int32_t h1[L1Out], h2[L2Out], out;
    for (const Sample& smp : samples) {
        layer1(smp, h1);
        ++count[smp.bucket];
        // For example, a float sum of 0.5 is 4064 in integer units; an integer sum of 4126 less
        // the 32 is 4094, so this sample adds an error of 30.
        for (int i = 0; i < L1Out; ++i) sum1[smp.bucket * L1Out + i] += h1[i] - 32 - double(smp.ft.h1[i]) * OutScale;
    }
    // Biases move only after the whole pass, so that every sample is measured against the same
    // ones. A bucket without samples has no mean and keeps its rounded biases.
    for (int b = 0; b < StackCount; ++b)
        if (count[b])
            for (int i = 0; i < L1Out; ++i) q.stacks[b].b1[i] -= std::int32_t(std::lround(sum1[b * L1Out + i] / double(count[b])));
    // The first layer is run again because its biases have just moved. Reusing the old sums would
    // charge the second layer with an error that is already removed.
    for (const Sample& smp : samples) {
        layer1(smp, h1);
        layer2(smp, h1, h2, out);
        for (int i = 0; i < L2Out; ++i) sum2[smp.bucket * L2Out + i] += h2[i] - 32 - double(smp.ft.h2[i]) * OutScale;
    }
    for (int b = 0; b < StackCount; ++b)
        if (count[b])
            for (int i = 0; i < L2Out; ++i) q.stacks[b].b2[i] -= std::int32_t(std::lround(sum2[b * L2Out + i] / double(count[b])));
    for (const Sample& smp : samples) {
        layer1(smp, h1);
        layer2(smp, h1, h2, out);
        // Nothing is subtracted for rounding here, since b3 carries no half step.
        sum3[smp.bucket] += out - double(smp.ft.positional) * OutScale;
    }
    // The output is linear in b3, so removing the rounded mean error leaves the bucket's mean
    // within half an integer unit of the float mean on these samples.
    for (int b = 0; b < StackCount; ++b)
        if (count[b]) q.stacks[b].b3 -= std::int32_t(std::lround(sum3[b] / double(count[b])));
    return samples.size();
}

// Works in float units throughout and scales to value units at the end, without the integer
// version's truncations, so the two results can differ slightly.
float evaluate(const FloatNetwork& net, const ActiveFeatures& af, bool adjusted) {
    alignas(64) float x[L1In];
    float psqt[2] = {0.0f, 0.0f};
    for (int p = 0; p < 2; ++p) {
        float* acc = x + p * Lanes;
        std::copy(net.ftBias.begin(), net.ftBias.end(), acc);
        for (int k = 0; k < af.count; ++k) {
            const float* row = &net.ftWeights[std::size_t(af.index[p][k]) * Lanes];
            for (int l = 0; l < Lanes; ++l) acc[l] += row[l];
            psqt[p] += net.psqtWeights[std::size_t(af.index[p][k]) * PsqtBuckets + af.bucket];
        }
        for (int l = 0; l < Lanes; ++l) acc[l] = clip01(acc[l]);
    }
    const FloatStack& s = net.stacks[af.bucket];
    float c1[L1Out], c2[L2Out];
    for (int i = 0; i < L1Out; ++i) {
        c1[i] = clip01(s.b1[i] + dot16(s.w1 + i * L1In, x, L1In));
    }
    float positional = s.b3;
    for (int i = 0; i < L2Out; ++i) {
        float h = s.b2[i];
        for (int j = 0; j < L1Out; ++j) h += s.w2[i * L1Out + j] * c1[j];
        c2[i] = clip01(h);
        positional += s.w3[i] * c2[i];
    }
    // Swapping the two perspectives negates this term.
    float material = (psqt[0] - psqt[1]) * 0.5f;
    // The two weights add up to 256, twice the divisor, so equal parts give the same as the plain
    // sum. With material 0.2 and positional 0.1 the blend is 37.7 / 128 = 0.2945, or about 149.6
    // value units, against 152.4 unblended.
    float out = adjusted ? (MaterialWeight * material + PositionalWeight * positional) / 128.0f
                         : material + positional;
    return out * ValuePerUnit;
}

// The result is compared with the engine's for exact equality by the checking tool, so each shift,
// clamp and truncating division is part of the contract, not a detail to tidy up.
int evaluate(const QuantNetwork& net, const ActiveFeatures& af, bool adjusted) {
    alignas(64) std::uint8_t x[L1In];
    std::int32_t psqt[2] = {0, 0};
    for (int p = 0; p < 2; ++p) {
        // The engine adds in 16-bit lanes that wrap; a wide sum cast back to
        // 16 bits gives the same result.
        std::int32_t acc[Lanes];
        for (int l = 0; l < Lanes; ++l) acc[l] = net.ftBias[l];
        for (int k = 0; k < af.count; ++k) {
            const std::int16_t* row = &net.ftWeights[std::size_t(af.index[p][k]) * Lanes];
            for (int l = 0; l < Lanes; ++l) acc[l] += row[l];
            // Adding as unsigned makes an overflow wrap in 32 bits, where signed addition would be
            // undefined.
            psqt[p] = std::int32_t(std::uint32_t(psqt[p])
                + std::uint32_t(net.psqtWeights[std::size_t(af.index[p][k]) * PsqtBuckets + af.bucket]));
        }
        for (int l = 0; l < Lanes; ++l) {
            int v = std::int16_t(std::uint16_t(acc[l]));
            x[p * Lanes + l] = std::uint8_t(std::clamp(v, 0, 127));
        }
    }
    const QuantStack& s = net.stacks[af.bucket];
    std::uint8_t c1[L2In] = {}, c2[L2Out];
    for (int i = 0; i < L1Out; ++i) {
        std::int32_t h = s.b1[i];
        for (int j = 0; j < L1In; ++j) h += s.w1[i * L1In + j] * x[j];
        c1[i] = std::uint8_t(std::clamp(h >> 6, 0, 127));
    }
    std::int32_t positional = s.b3;
    for (int i = 0; i < L2Out; ++i) {
        std::int32_t h = s.b2[i];
        for (int j = 0; j < L2In; ++j) h += s.w2[i * L2In + j] * c1[j];
        c2[i] = std::uint8_t(std::clamp(h >> 6, 0, 127));
        positional += s.w3[i] * c2[i];
    }
    // The difference of two 32-bit sums may need 33 bits, hence the wide subtraction; its half
    // fits in 32 bits again. Division truncates towards zero, so -3 gives -1, where a right shift
    // would give -2.
    const std::int32_t material = std::int32_t((std::int64_t(psqt[0]) - psqt[1]) / 2);
    // Wide intermediates: the blend cannot overflow whatever the weights.
    if (adjusted)
        return int(((MaterialWeight * std::int64_t(material) + PositionalWeight * std::int64_t(positional)) / 128) / 16);
    return int((std::int64_t(material) + positional) / 16);
}

// Stream errors are sticky, so the single test at the end covers every write. The field order must
// stay in step with read_network().
bool write_network(std::ostream& os, const QuantNetwork& net) {
    write_le<std::uint32_t>(os, FileVersion);
    write_le<std::uint32_t>(os, NetworkHash);
    write_le<std::uint32_t>(os, std::uint32_t(net.description.size()));
    os.write(net.description.data(), std::streamsize(net.description.size()));
    write_le<std::uint32_t>(os, TransformerHash);
    write_le(os, net.ftBias.data(), net.ftBias.size());
    write_le(os, net.ftWeights.data(), net.ftWeights.size());
    write_le(os, net.psqtWeights.data(), net.psqtWeights.size());
    // With its hash each stack takes 4 + 32 + 16384 + 128 + 1024 + 4 + 32 = 17608 bytes, which is
    // StackBytes; the padding columns of w2 are included.
    for (const QuantStack& s : net.stacks) {
        write_le<std::uint32_t>(os, StackHash);
        write_le(os, s.b1, L1Out);
        write_le(os, s.w1, L1Out * L1In);
        write_le(os, s.b2, L2Out);
        write_le(os, s.w2, L2Out * L2In);
        write_le(os, &s.b3, 1);
        write_le(os, s.w3, L2Out);
    }
    return bool(os);
}

// Fills net in place as it goes, so after a failure it may be partly overwritten and should be
// discarded. The error pointer may be null.
bool read_network(std::istream& is, QuantNetwork& net, std::string* error) {
    auto fail = [&](const char* m) {
        if (error) *error = m;
        return false;
    };
    std::uint32_t version = read_le<std::uint32_t>(is);
    std::uint32_t hash = read_le<std::uint32_t>(is);
    std::uint32_t n = read_le<std::uint32_t>(is);
    if (!is || version != FileVersion) return fail("bad version");
    if (hash != NetworkHash) return fail("bad network hash");
    // Checked before the allocation, so that a corrupt length cannot ask for up to 4 GiB.
    if (n > (1u << 20)) return fail("description too long");
    net.description.assign(n, '\0');
    is.read(net.description.data(), n);
    if (read_le<std::uint32_t>(is) != TransformerHash || !is) return fail("bad transformer hash");
    read_le(is, net.ftBias.data(), net.ftBias.size());
    read_le(is, net.ftWeights.data(), net.ftWeights.size());
    read_le(is, net.psqtWeights.data(), net.psqtWeights.size());
    for (QuantStack& s : net.stacks) {
        // Also catches a file that ends earlier, in the transformer data or a previous stack; such
        // a file is reported as a bad stack hash, and "truncated" is left for one that ends inside
        // the last stack.
        if (read_le<std::uint32_t>(is) != StackHash || !is) return fail("bad layer stack hash");
        read_le(is, s.b1, L1Out);
        read_le(is, s.w1, L1Out * L1In);
        read_le(is, s.b2, L2Out);
        read_le(is, s.w2, L2Out * L2In);
        read_le(is, &s.b3, 1);
        read_le(is, s.w3, L2Out);
    }
    if (!is) return fail("truncated");
    if (is.peek() != std::char_traits<char>::eof()) return fail("trailing bytes");
    return true;
}

// The explicit flush brings buffered write errors into the result; left to the destructor they
// would be lost. An existing file is emptied on opening, even if writing then fails.
bool save_network(const std::string& path, const QuantNetwork& net) {
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    return os && write_network(os, net) && os.flush();
}

// The image is built and offered to the engine in memory, so a refused network leaves any existing
// file at path untouched. The inner block releases that image before the file is written.
bool save_network_with_engine(const std::string& path, const QuantNetwork& net, std::string* error) {
    auto fail = [&](const std::string& m) {
        if (error) *error = path + ": " + m;
        return false;
    };
    {
        std::stringstream image(std::ios::in | std::ios::out | std::ios::binary);
        if (!write_network(image, net)) return fail("cannot build the network image");
        if (!Eval::NNUE::load_eval(path, image)) return fail("the engine refuses the network");
    }
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    // This writes the parameters the engine holds, not net itself, so the load above must have
    // succeeded first.
    if (!os || !Eval::NNUE::write_parameters(os) || !os.flush()) return fail("cannot write");
    return true;
}

// Format errors come from read_network() without the path, so a caller that wants it in the
// message adds it.
bool load_network(const std::string& path, QuantNetwork& net, std::string* error) {
    std::ifstream is(path, std::ios::binary);
    if (!is) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    return read_network(is, net, error);
}

bool save_float_network(const std::string& path, const FloatNetwork& net) {
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    if (!os) return false;
    write_le<std::uint32_t>(os, CheckpointMagic);
    write_le<std::uint32_t>(os, CheckpointVersion);
    write_le<std::uint32_t>(os, std::uint32_t(net.description.size()));
    os.write(net.description.data(), std::streamsize(net.description.size()));
    write_floats(os, net.ftBias.data(), net.ftBias.size());
    write_floats(os, net.ftWeights.data(), net.ftWeights.size());
    write_floats(os, net.psqtWeights.data(), net.psqtWeights.size());
    // The stack is written as one flat run of floats, which makes the member order of FloatStack
    // part of the checkpoint format: reordering its members would change the meaning of existing
    // files.
    for (const FloatStack& s : net.stacks)
        write_floats(os, reinterpret_cast<const float*>(&s), StackFloats);
    return bool(os.flush());
}

bool load_float_network(const std::string& path, FloatNetwork& net, std::string* error) {
    auto fail = [&](const std::string& m) {
        if (error) *error = path + ": " + m;
        return false;
    };
    std::ifstream is(path, std::ios::binary);
    if (!is) return fail("cannot open");
    // Only this one version is accepted; when the magic differs, the version is not read at all.
    if (read_le<std::uint32_t>(is) != CheckpointMagic || read_le<std::uint32_t>(is) != CheckpointVersion)
        return fail("not a float network checkpoint");
    std::uint32_t n = read_le<std::uint32_t>(is);
    if (!is || n > (1u << 20)) return fail("bad description");
    net.description.assign(n, '\0');
    is.read(net.description.data(), n);
    read_floats(is, net.ftBias.data(), net.ftBias.size());
    read_floats(is, net.ftWeights.data(), net.ftWeights.size());
    read_floats(is, net.psqtWeights.data(), net.psqtWeights.size());
    for (FloatStack& s : net.stacks) read_floats(is, reinterpret_cast<float*>(&s), StackFloats);
    // The sections have no markers between them, so a file cut anywhere after the header is
    // noticed only here.
    if (!is) return fail("truncated");
    // The file stores no array sizes. A checkpoint made with larger dimensions shows up as
    // leftover bytes, and one made with smaller dimensions as truncated.
    if (is.peek() != std::char_traits<char>::eof()) return fail("trailing bytes");
    return true;
}

} // namespace Velloran::Train
