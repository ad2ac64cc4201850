#ifndef NNUE_COMMON_H_INCLUDED
#define NNUE_COMMON_H_INCLUDED

// Constants of the network architecture and the little-endian stream helpers
// shared by the network reader, the writer and the layers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <type_traits>

namespace Velloran::Eval::NNUE {

// File header: format version and the hash of the whole architecture, which
// is the XOR of the feature-transformer hash and the layer-stack hash.
constexpr std::uint32_t Version = 0x7AF32F20u;
constexpr std::uint32_t FeatureTransformerHash = 0x7F2344B8u;
constexpr std::uint32_t LayerStackHash = 0x63336A54u;
constexpr std::uint32_t NetworkHash = FeatureTransformerHash ^ LayerStackHash;
static_assert(NetworkHash == 0x1C102EECu, "architecture hash");

// Input layer: 22528 features per perspective feeding 1024 accumulator lanes,
// plus 8 material (PSQT) sums, one per layer-stack bucket.
constexpr int TransformedFeatureDimensions = 1024;
constexpr int InputDimensions = 22528;
constexpr int PSQTBuckets = 8;
constexpr int LayerStacks = 8;
constexpr int PiecesPerBucket = 4;

// Layer-stack sizes and the fixed-point scales of the hidden layers.
constexpr int L1Inputs = 2 * TransformedFeatureDimensions; // 2048 clipped bytes
constexpr int L1Outputs = 8;
constexpr int L2Outputs = 32;
constexpr int WeightScaleBits = 6;
constexpr int ClipCeiling = 127;
constexpr int OutputScale = 16;
constexpr int MaterialBlend = 121;   // adjusted blend, over 128
constexpr int PositionalBlend = 135; // adjusted blend, over 128

constexpr std::size_t CacheLineSize = 64;

// Size in bytes of a complete network file with an empty description.
constexpr std::size_t NetworkFileBaseSize = 47001168;

// Padded input width of an affine layer: inputs come in whole groups of 32.
constexpr int ceil_to_multiple(int n, int base) { return (n + base - 1) / base * base; }

// Host byte order, fixed at compile time by the compiler's own macros.
constexpr bool IsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Reads one little-endian integer. On failure the stream's fail bit is set and
// the value is unspecified (zero here).
template <typename T>
T read_little_endian(std::istream& stream) {
    static_assert(std::is_integral_v<T>);
    unsigned char bytes[sizeof(T)] = {};
    stream.read(reinterpret_cast<char*>(bytes), sizeof(T));
    std::make_unsigned_t<T> u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        u |= std::make_unsigned_t<T>(bytes[i]) << (8 * i);
    return T(u);
}

// Reads count little-endian integers into out. On a little-endian host the
// bytes are moved in one block.
template <typename T>
void read_little_endian(std::istream& stream, T* out, std::size_t count) {
    static_assert(std::is_integral_v<T>);
    if constexpr (IsLittleEndian || sizeof(T) == 1)
        stream.read(reinterpret_cast<char*>(out), std::streamsize(sizeof(T) * count));
    else
        for (std::size_t i = 0; i < count; ++i)
            out[i] = read_little_endian<T>(stream);
}

template <typename T>
void write_little_endian(std::ostream& stream, T value) {
    static_assert(std::is_integral_v<T>);
    unsigned char bytes[sizeof(T)];
    std::make_unsigned_t<T> u = value;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(u >> (8 * i));
    stream.write(reinterpret_cast<const char*>(bytes), sizeof(T));
}

template <typename T>
void write_little_endian(std::ostream& stream, const T* values, std::size_t count) {
    static_assert(std::is_integral_v<T>);
    if constexpr (IsLittleEndian || sizeof(T) == 1)
        stream.write(reinterpret_cast<const char*>(values), std::streamsize(sizeof(T) * count));
    else
        for (std::size_t i = 0; i < count; ++i)
            write_little_endian<T>(stream, values[i]);
}

// Fixed-capacity list used for feature index lists; it never allocates.
// A legal position has at most 32 pieces, but a FEN may put up to 64 on the
// board, so the index lists hold 64 entries and no input can overflow them.
template <typename T, std::size_t MaxSize>
class ValueList {
public:
    std::size_t size() const { return count; }
    void push_back(const T& value) { values[count++] = value; }
    void clear() { count = 0; }
    const T* begin() const { return values; }
    const T* end() const { return values + count; }
    const T& operator[](std::size_t i) const { return values[i]; }

private:
    T values[MaxSize];
    std::size_t count = 0;
};

constexpr std::size_t MaxActiveFeatures = 64;
using IndexList = ValueList<unsigned int, MaxActiveFeatures>;

} // namespace Velloran::Eval::NNUE

#endif // #ifndef NNUE_COMMON_H_INCLUDED
