#ifndef TRAIN_NETWORK_H_INCLUDED
#define TRAIN_NETWORK_H_INCLUDED

// The network in two forms: floats as the trainer learns them, and the
// integers the engine reads from a .nnue file. Both evaluate a position the
// same way up to rounding, and quantise() turns one into the other.
//
// Float units. The feature transformer's outputs are clipped to [0, 1]
// (integer 0..127, so one unit is 127). Hidden-layer weights are stored in
// integers as weight x 64, and every hidden sum is in units of 127 x 64 =
// 8128, so the layer's biases are bias x 8128 and the shift by 6 brings the
// sum back to input units. The positional output and the material (psqt)
// output are also in units of 8128; the engine divides their blend by 16,
// so one float output unit is 508 internal value units.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "train/features.h"

namespace Velloran::Train {

constexpr int Lanes = 1024;           // accumulator lanes per perspective
constexpr int L1In = 2 * Lanes;       // 2048
constexpr int L1Out = 8;
constexpr int L2In = 32;              // L1Out padded to 32 in the file
constexpr int L2Out = 32;
constexpr int StackCount = 8;
constexpr int PsqtBuckets = 8;

constexpr float FtScale = 127.0f;
constexpr float WeightScale = 64.0f;
constexpr float OutScale = 127.0f * 64.0f;        // 8128
constexpr float ValuePerUnit = OutScale / 16.0f;  // 508
constexpr int MaterialWeight = 121, PositionalWeight = 135;

// Largest feature-transformer weight or bias (in float units) for which the
// 16-bit sum of a bias and 32 rows can never wrap: 33 x 992 <= 32767, also
// after rounding to integers.
constexpr float FtLimit = 992.0f / FtScale;
// Largest material weight: 32 of them summed in 32 bits cannot wrap.
constexpr float PsqtLimit = 8000.0f;
// Hidden-layer weights are signed bytes.
constexpr float WeightMin = -128.0f / WeightScale, WeightMax = 127.0f / WeightScale;

// Header and hash constants of the file format.
constexpr std::uint32_t FileVersion = 0x7AF32F20;
constexpr std::uint32_t TransformerHash = 0x7F2344B8;
constexpr std::uint32_t StackHash = 0x63336A54;
constexpr std::uint32_t NetworkHash = TransformerHash ^ StackHash;  // 0x1C102EEC
constexpr std::size_t StackBytes = 17608;
constexpr std::size_t FileBytesWithoutDescription = 47001168;

struct FloatStack {
    float b1[L1Out];
    float w1[L1Out * L1In];   // row-major: output i, input j at i * 2048 + j
    float b2[L2Out];
    float w2[L2Out * L1Out];  // only the 8 meaningful inputs per row
    float b3;
    float w3[L2Out];
};
constexpr int StackFloats = int(sizeof(FloatStack) / sizeof(float));
static_assert(sizeof(FloatStack) == sizeof(float) * (8 + 8 * 2048 + 32 + 32 * 8 + 1 + 32),
              "FloatStack is a plain array of floats");

struct FloatNetwork {
    FloatNetwork();
    std::vector<float> ftBias;       // Lanes
    std::vector<float> ftWeights;    // FeatureCount x Lanes, feature-major
    std::vector<float> psqtWeights;  // FeatureCount x PsqtBuckets
    std::vector<FloatStack> stacks;  // StackCount
    std::string description;
};

struct QuantStack {
    std::int32_t b1[L1Out];
    std::int8_t w1[L1Out * L1In];
    std::int32_t b2[L2Out];
    std::int8_t w2[L2Out * L2In];
    std::int32_t b3;
    std::int8_t w3[L2Out];
};

struct QuantNetwork {
    QuantNetwork();
    std::vector<std::int16_t> ftBias;
    std::vector<std::int16_t> ftWeights;
    std::vector<std::int32_t> psqtWeights;
    std::vector<QuantStack> stacks;
    std::string description;
};

// Dot product of two float arrays of n elements (n a multiple of 16) with 16
// independent partial sums, so that the compiler can keep them in vector
// registers (a single running sum would serialise every addition).
inline float dot16(const float* a, const float* b, int n) {
    float s[16] = {};
    for (int j = 0; j < n; j += 16)
        for (int k = 0; k < 16; ++k) s[k] += a[j + k] * b[j + k];
    float r = 0.0f;
    for (int k = 0; k < 16; ++k) r += s[k];
    return r;
}

// Float arrays as the files store them: 32-bit patterns, little-endian.
void write_floats(std::ostream& os, const float* v, std::size_t n);
void read_floats(std::istream& is, float* v, std::size_t n);

// Rounds every parameter to its integer type and scale (saturating).
QuantNetwork quantise(const FloatNetwork& net);

// The inverse of quantise(): every integer parameter scaled back to float
// units, so that quantise(dequantise(q)) gives q again. A network file holds
// no more than that, so training can go on from a shipped network whose
// float checkpoint is gone (the rounding of the last quantisation stays).
FloatNetwork dequantise(const QuantNetwork& net);

// The float network's hidden sums and positional output for a position.
struct FloatTrace {
    float h1[L1Out], h2[L2Out], positional;
};
FloatTrace float_trace(const FloatNetwork& net, const ActiveFeatures& af);

// Bias correction after quantising: rounding the weights shifts the mean of
// each hidden unit and of the output a little (the inputs are never
// negative, so the rounding errors of a row do not cancel). Measured on the
// given positions, layer by layer, each bucket's hidden and output biases are
// moved so that the integer sums have the float network's means. Returns the
// number of positions used (at most limit).
std::size_t correct_biases(const FloatNetwork& f, QuantNetwork& q, const std::vector<PackedPosition>& positions,
                           std::size_t limit = 20000);

// Evaluations of a position from the side to move's point of view, in
// internal value units. With adjusted set the material and positional parts
// are blended 121 : 135 (over 128) as the engine's search uses them.
float evaluate(const FloatNetwork& net, const ActiveFeatures& af, bool adjusted);
int evaluate(const QuantNetwork& net, const ActiveFeatures& af, bool adjusted);

// The .nnue file. write_network produces exactly the engine's file layout;
// read_network accepts only a complete, exact file.
bool write_network(std::ostream& os, const QuantNetwork& net);
bool read_network(std::istream& is, QuantNetwork& net, std::string* error = nullptr);
bool save_network(const std::string& path, const QuantNetwork& net);
// Writes the file with the engine's own writer: the network is handed to the
// engine's loader (which must accept it) and the engine writes it out. Uses
// the engine's network storage, so it is for tools, not for a running engine.
bool save_network_with_engine(const std::string& path, const QuantNetwork& net, std::string* error = nullptr);
bool load_network(const std::string& path, QuantNetwork& net, std::string* error = nullptr);

// Float checkpoints (the trainer's own format: magic, description, raw
// little-endian floats in the order above).
bool save_float_network(const std::string& path, const FloatNetwork& net);
bool load_float_network(const std::string& path, FloatNetwork& net, std::string* error = nullptr);

} // namespace Velloran::Train

#endif // #ifndef TRAIN_NETWORK_H_INCLUDED
