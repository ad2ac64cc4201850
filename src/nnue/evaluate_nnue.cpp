#include "nnue/evaluate_nnue.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <streambuf>
#include <system_error>

#include "board/position.h"
#include "misc.h"
#include "nnue/embedded_network.h"
#include "nnue/nnue_architecture.h"
#include "nnue/nnue_feature_transformer.h"
#include "nnue/nnue_network.h"
#include "ucioption.h"

namespace Velloran {

namespace Eval {
bool useNNUE = false;
std::string currentEvalFileName = "None";
} // namespace Eval

namespace Eval::NNUE {

std::string fileName;
std::string netDescription;

AlignedPtr<FeatureTransformer> featureTransformer;
AlignedPtr<LayerStack> network[LayerStacks];

namespace {

// True while the parameter blocks hold a completely read network: set by a
// successful load, cleared by every attempt before it reads.
bool parametersComplete = false;

// A read-only stream buffer over a fixed byte range, so that the built-in
// image (in read-only memory) is read through the same stream interface as a
// file. It has no write area.
class MemoryBuffer : public std::basic_streambuf<char> {
public:
    MemoryBuffer(const unsigned char* p, std::size_t n) {
        // The get area takes non-const pointers; nothing writes through them.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(p));
        setg(begin, begin, begin + n);
    }
};

void* allocate_zeroed(std::size_t alignment, std::size_t size) {
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* mem = Platform::aligned_alloc(alignment, rounded);
    if (!mem) {
        sync_cout << "info string ERROR: failed to allocate " << rounded << " bytes for the network" << sync_endl;
        std::exit(EXIT_FAILURE);
    }
    return mem;
}

} // namespace

namespace Detail {

// Page-aligned, zero-filled storage for the input layer; cache-line aligned
// storage for each layer stack.
void initialize(AlignedPtr<FeatureTransformer>& pointer) {
    pointer.reset();
    void* mem = allocate_zeroed(4096, sizeof(FeatureTransformer));
    pointer.reset(new (mem) FeatureTransformer());
}

void initialize(AlignedPtr<LayerStack>& pointer) {
    pointer.reset();
    void* mem = allocate_zeroed(CacheLineSize, sizeof(LayerStack));
    pointer.reset(new (mem) LayerStack());
}

// Each part of the file starts with its 32-bit hash.
bool read_parameters(std::istream& stream, FeatureTransformer& part) {
    const std::uint32_t hash = read_little_endian<std::uint32_t>(stream);
    if (!stream || hash != FeatureTransformerHash)
        return false;
    return part.read_parameters(stream);
}

bool read_parameters(std::istream& stream, LayerStack& part) {
    const std::uint32_t hash = read_little_endian<std::uint32_t>(stream);
    if (!stream || hash != LayerStackHash)
        return false;
    return part.read_parameters(stream);
}

bool write_parameters(std::ostream& stream, const FeatureTransformer& part) {
    write_little_endian<std::uint32_t>(stream, FeatureTransformerHash);
    return part.write_parameters(stream);
}

bool write_parameters(std::ostream& stream, const LayerStack& part) {
    write_little_endian<std::uint32_t>(stream, LayerStackHash);
    return part.write_parameters(stream);
}

} // namespace Detail

void initialize() {
    Detail::initialize(featureTransformer);
    for (auto& stack : network)
        Detail::initialize(stack);
}

bool read_header(std::istream& stream, std::uint32_t* hashValue, std::string* description) {
    const std::uint32_t version = read_little_endian<std::uint32_t>(stream);
    *hashValue = read_little_endian<std::uint32_t>(stream);
    const std::uint32_t size = read_little_endian<std::uint32_t>(stream);
    if (!stream || version != Version)
        return false;
    // The length comes from the file: read in pieces, so that a corrupt length
    // fails at the end of the data instead of reserving gigabytes up front.
    description->clear();
    constexpr std::size_t Piece = 1 << 16;
    char buffer[Piece];
    for (std::size_t left = size; left > 0 && stream;) {
        const std::size_t n = left < Piece ? left : Piece;
        stream.read(buffer, std::streamsize(n));
        description->append(buffer, std::size_t(stream.gcount()));
        left -= n;
    }
    return !stream.fail();
}

bool write_header(std::ostream& stream, std::uint32_t hashValue, const std::string& description) {
    write_little_endian<std::uint32_t>(stream, Version);
    write_little_endian<std::uint32_t>(stream, hashValue);
    write_little_endian<std::uint32_t>(stream, std::uint32_t(description.size()));
    stream.write(description.data(), std::streamsize(description.size()));
    return !stream.fail();
}

bool read_parameters(std::istream& stream) {
    std::uint32_t hashValue;
    if (!read_header(stream, &hashValue, &netDescription))
        return false;
    if (hashValue != NetworkHash)
        return false;
    if (!Detail::read_parameters(stream, *featureTransformer))
        return false;
    for (auto& stack : network)
        if (!Detail::read_parameters(stream, *stack))
            return false;
    // The file must end exactly here.
    return stream && stream.peek() == std::char_traits<char>::eof();
}

bool write_parameters(std::ostream& stream) {
    if (!write_header(stream, NetworkHash, netDescription))
        return false;
    if (!Detail::write_parameters(stream, *featureTransformer))
        return false;
    for (const auto& stack : network)
        if (!Detail::write_parameters(stream, *stack))
            return false;
    return bool(stream);
}

bool load_eval(const std::string& name, std::istream& stream) {
    parametersComplete = false;
    initialize();
    fileName = name;
    parametersComplete = read_parameters(stream);
    return parametersComplete;
}

bool network_loaded() { return parametersComplete; }

namespace Detail {

void init(bool useNetwork, const std::string& evalFileOption, const std::string& binaryDirectory) {
    useNNUE = useNetwork;
    if (!useNNUE)
        return;

    const std::string name = evalFileOption.empty() ? DefaultEvalFile : evalFileOption;
    const std::string directories[] = {"<internal>", "", binaryDirectory};

    for (const std::string& directory : directories) {
        if (currentEvalFileName == name)
            return;
        bool loaded = false;
        if (directory != "<internal>") {
            std::ifstream stream(directory + name, std::ios::binary);
            loaded = load_eval(name, stream);
        } else if (name == DefaultEvalFile) {
            MemoryBuffer buffer(embedded_network_data(), embedded_network_size());
            std::istream stream(&buffer);
            loaded = load_eval(name, stream);
        } else
            continue;
        // A failed attempt has replaced the parameters of any earlier network
        // with zeros, so no network counts as loaded any more.
        currentEvalFileName = loaded ? name : "None";
    }
}

void verify(const std::string& evalFileOption) {
    const std::string name = evalFileOption.empty() ? DefaultEvalFile : evalFileOption;

    if (useNNUE && currentEvalFileName != name) {
        const std::string messages[] = {
            "If the UCI option \"Use NNUE\" is set to true, network evaluation parameters compatible with the "
            "engine must be available.",
            "The option is set to true, but the network file " + name + " was not loaded successfully.",
            "The UCI option EvalFile might need to specify the full path, including the directory name, to the "
            "network file.",
            std::string("The default net is built into the engine; tools/train/make-network rebuilds it, "
                        "see README.md: ")
                + DefaultEvalFile,
            "The engine will be terminated now."};
        for (const std::string& message : messages)
            sync_cout << "info string ERROR: " << message << sync_endl;
        // This may run on the main search thread while the command loop goes
        // on reading: end the process at once, without running the static
        // destructors under the feet of the other threads. Every line above
        // has already been flushed.
        std::cout.flush();
        std::_Exit(EXIT_FAILURE);
    }

    if (useNNUE)
        sync_cout << "info string NNUE evaluation using " << name << " enabled" << sync_endl;
    else
        sync_cout << "info string classical evaluation enabled" << sync_endl;
}

} // namespace Detail

void init() {
    Detail::init(bool(Options["Use NNUE"]), std::string(Options["EvalFile"]), CommandLine::binaryDirectory);
}

void verify() { Detail::verify(std::string(Options["EvalFile"])); }

void save_eval(const std::optional<std::string>& filename) {
    std::string actualFilename;
    if (filename.has_value())
        actualFilename = filename.value();
    else if (currentEvalFileName == DefaultEvalFile)
        actualFilename = DefaultEvalFile;
    else {
        sync_cout << "Failed to export a net. A non-embedded net can only be saved if the filename is specified"
                  << sync_endl;
        return;
    }

    // Only a completely read network is written: after a failed load the
    // parameter blocks hold zeros (or nothing at all). The file is written
    // beside the target and renamed over it only when complete, so a failed
    // export never empties or cuts short a file that was already there.
    bool saved = false;
    if (!fileName.empty() && parametersComplete) {
        const std::string partial = actualFilename + ".tmp";
        std::ofstream stream(partial, std::ios::binary | std::ios::trunc);
        saved = stream.is_open() && write_parameters(stream);
        stream.close();
        saved = saved && !stream.fail();
        std::error_code error;
        if (saved) {
            std::filesystem::rename(partial, actualFilename, error);
            saved = !error;
        }
        if (!saved)
            std::filesystem::remove(partial, error);
    }
    if (saved)
        sync_cout << "Network saved successfully to " << actualFilename << sync_endl;
    else
        sync_cout << "Failed to export a net" << sync_endl;
}

Value evaluate(const Position& pos, bool adjusted, AccumulatorCache* cache) {
    alignas(CacheLineSize) std::uint8_t transformedFeatures[FeatureTransformer::OutputDimensions];
    alignas(CacheLineSize) char buffer[LayerStack::BufferSize];

    const int bucket = layer_stack_bucket(pos);
    const std::int32_t psqt = featureTransformer->transform(pos, transformedFeatures, bucket, cache);
    const std::int32_t positional = network[bucket]->propagate(transformedFeatures, buffer)[0];

    // 64-bit intermediates: the blend cannot overflow whatever the weights.
    std::int64_t result;
    if (adjusted)
        result = ((MaterialBlend * std::int64_t(psqt) + PositionalBlend * std::int64_t(positional)) / 128)
                 / OutputScale;
    else
        result = (std::int64_t(psqt) + positional) / OutputScale;
    return Value(result);
}

int layer_stack_bucket(const Position& pos) {
    const int bucket = (popcount(pos.pieces()) - 1) / PiecesPerBucket;
    return bucket < 0 ? 0 : bucket >= LayerStacks ? LayerStacks - 1 : bucket;
}

} // namespace Eval::NNUE

} // namespace Velloran
