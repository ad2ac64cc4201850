#include "nnue/network_image.h"

#include "board/types.h"

namespace Velloran::Eval::NNUE {

NetworkImage::NetworkImage()
    : biases(TransformedFeatureDimensions),
      weights(std::size_t(InputDimensions) * TransformedFeatureDimensions),
      psqtWeights(std::size_t(InputDimensions) * PSQTBuckets),
      stacks(LayerStacks, Stack{}) {}

bool write_network(std::ostream& stream, const NetworkImage& image) {
    write_little_endian<std::uint32_t>(stream, Version);
    write_little_endian<std::uint32_t>(stream, NetworkHash);
    write_little_endian<std::uint32_t>(stream, std::uint32_t(image.description.size()));
    stream.write(image.description.data(), std::streamsize(image.description.size()));

    write_little_endian<std::uint32_t>(stream, FeatureTransformerHash);
    write_little_endian<std::int16_t>(stream, image.biases.data(), image.biases.size());
    write_little_endian<std::int16_t>(stream, image.weights.data(), image.weights.size());
    write_little_endian<std::int32_t>(stream, image.psqtWeights.data(), image.psqtWeights.size());

    for (const NetworkImage::Stack& s : image.stacks) {
        write_little_endian<std::uint32_t>(stream, LayerStackHash);
        write_little_endian<std::int32_t>(stream, s.biases1, L1Outputs);
        write_little_endian<std::int8_t>(stream, s.weights1, sizeof(s.weights1));
        write_little_endian<std::int32_t>(stream, s.biases2, L2Outputs);
        write_little_endian<std::int8_t>(stream, s.weights2, sizeof(s.weights2));
        write_little_endian<std::int32_t>(stream, s.bias3);
        write_little_endian<std::int8_t>(stream, s.weights3, sizeof(s.weights3));
    }
    return bool(stream);
}

namespace {

// Small self-contained generator (xorshift64*), so that the networks do not
// depend on the standard library's distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    std::uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ull;
    }
    // Uniform integer in [lo, hi].
    int uniform(int lo, int hi) { return lo + int(next() % std::uint64_t(hi - lo + 1)); }

private:
    std::uint64_t s;
};

} // namespace

NetworkImage random_network(std::uint64_t seed, const std::string& description) {
    NetworkImage image;
    image.description = description;
    Rng rng(seed);

    for (auto& b : image.biases)
        b = std::int16_t(rng.uniform(-40, 120));
    for (auto& w : image.weights)
        w = std::int16_t(rng.uniform(-24, 24));

    // Material weights: within each king bucket, the 11 piece kinds of 64
    // squares each. Even kinds are the perspective's own pieces, odd kinds
    // the opponent's, kind 10 both kings. The material output is
    // (own perspective - other perspective) / 2 / 16, so a weight of
    // 16 x value counts a piece once from each side.
    static constexpr int KindValue[11] = {208, 208, 854, 854, 915, 915, 1380, 1380, 2682, 2682, 0};
    for (int f = 0; f < InputDimensions; ++f) {
        const int kind = (f % 704) / 64;
        const int sign = kind == 10 ? 0 : kind % 2 == 0 ? 1 : -1;
        for (int b = 0; b < PSQTBuckets; ++b)
            image.psqtWeights[std::size_t(f) * PSQTBuckets + b] =
                sign * 16 * KindValue[kind] + rng.uniform(-400, 400);
    }

    for (NetworkImage::Stack& s : image.stacks) {
        for (auto& b : s.biases1)
            b = rng.uniform(0, 4000);
        for (auto& w : s.weights1)
            w = std::int8_t(rng.uniform(-4, 4));
        for (auto& b : s.biases2)
            b = rng.uniform(0, 3000);
        // Columns 8..31 multiply padding bytes; give them values anyway so
        // that nothing can depend on them.
        for (auto& w : s.weights2)
            w = std::int8_t(rng.uniform(-64, 64));
        s.bias3 = rng.uniform(-500, 500);
        for (auto& w : s.weights3)
            w = std::int8_t(rng.uniform(-20, 20));
    }
    return image;
}

} // namespace Velloran::Eval::NNUE
