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

// Fresh zero-filled blocks for a whole network, or false when memory runs
// short (the blocks in use are not touched either way).
template <typename T>
bool try_allocate(AlignedPtr<T>& pointer, std::size_t alignment) {
    const std::size_t rounded = (sizeof(T) + alignment - 1) / alignment * alignment;
    void* mem = Platform::aligned_alloc(alignment, rounded);
    if (!mem)
        return false;
    pointer.reset(new (mem) T());
    return true;
}

// The name of the last file reported as unusable.
std::string lastReported;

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

// Each part of the file starts with its 32-bit hash (read_network checks it).
bool write_parameters(std::ostream& stream, const FeatureTransformer& part) {
    write_little_endian<std::uint32_t>(stream, FeatureTransformerHash);
    return part.write_parameters(stream);
}

bool write_parameters(std::ostream& stream, const LayerStack& part) {
    write_little_endian<std::uint32_t>(stream, LayerStackHash);
    return part.write_parameters(stream);
}

} // namespace Detail

namespace {

// What reading a network file found.
struct ReadResult {
    NetworkFileProblem problem = NetworkFileProblem::None;
    std::string detail;
};

ReadResult problem(NetworkFileProblem p, std::string detail) { return {p, std::move(detail)}; }

// Reads the header: the version, the architecture hash (into hashValue, for
// the caller to judge) and the description. A file that does not start with
// this format's version, or ends before its hash, is no network of this
// format; one that ends inside its description is damaged.
ReadResult parse_header(std::istream& stream, std::uint32_t* hashValue, std::string* description) {
    using P = NetworkFileProblem;
    if (stream.peek() == std::char_traits<char>::eof())
        return problem(P::NotThisFormat, "the file is empty");
    const std::uint32_t version = read_little_endian<std::uint32_t>(stream);
    if (!stream || version != Version)
        return problem(P::NotThisFormat, "it does not begin with this format's version number");
    *hashValue = read_little_endian<std::uint32_t>(stream);
    if (!stream)
        return problem(P::NotThisFormat, "its architecture hash is not this engine's");
    if (!read_description(stream, description))
        return problem(P::Damaged, "it ends inside its description");
    return ReadResult{};
}

// Reads a whole network into the given blocks and description and says what,
// if anything, is wrong with it. The version and the architecture hash at the
// start tell whether the file is a network of this format at all; after them
// any fault (a part hash, a short or overlong file) means a damaged file.
ReadResult read_network(std::istream& stream, FeatureTransformer& transformer,
                        AlignedPtr<LayerStack> (&stacks)[LayerStacks], std::string* description) {
    using P = NetworkFileProblem;
    std::uint32_t hashValue = 0;
    ReadResult header = parse_header(stream, &hashValue, description);
    if (header.problem != P::None)
        return header;
    if (hashValue != NetworkHash)
        return problem(P::NotThisFormat, "its architecture hash is not this engine's");
    // Each part: its hash, then its parameters.
    auto read_part = [&](auto& part, std::uint32_t expectedHash, const std::string& what) {
        const std::uint32_t hash = read_little_endian<std::uint32_t>(stream);
        if (!stream)
            return problem(P::Damaged, "it ends early, before " + what);
        if (hash != expectedHash)
            return problem(P::Damaged, "the hash of " + what + " is wrong");
        if (!part.read_parameters(stream))
            return problem(P::Damaged, "it ends early, in " + what);
        return ReadResult{};
    };
    ReadResult result = read_part(transformer, FeatureTransformerHash, "the input layer");
    for (int i = 0; i < LayerStacks && result.problem == P::None; ++i)
        result = read_part(*stacks[i], LayerStackHash,
                           "layer stack " + std::to_string(i + 1) + " of " + std::to_string(LayerStacks));
    if (result.problem == P::None && stream.peek() != std::char_traits<char>::eof())
        return problem(P::Damaged, "more bytes follow the end of the network");
    return result;
}

// Reads a network beside the one in use; only a complete one replaces it.
ReadResult load_beside(const std::string& name, std::istream& stream) {
    AlignedPtr<FeatureTransformer> transformer;
    AlignedPtr<LayerStack> stacks[LayerStacks];
    bool allocated = try_allocate(transformer, 4096);
    for (auto& stack : stacks)
        allocated = allocated && try_allocate(stack, CacheLineSize);
    if (!allocated)
        return problem(NetworkFileProblem::NoMemory, "there is not enough memory to read it");
    std::string description;
    ReadResult result = read_network(stream, *transformer, stacks, &description);
    if (result.problem != NetworkFileProblem::None)
        return result;
    featureTransformer.swap(transformer);
    for (int i = 0; i < LayerStacks; ++i)
        network[i].swap(stacks[i]);
    netDescription = description;
    fileName = name;
    parametersComplete = true;
    return result;
}

} // namespace

void initialize() {
    Detail::initialize(featureTransformer);
    for (auto& stack : network)
        Detail::initialize(stack);
}

bool read_header(std::istream& stream, std::uint32_t* hashValue, std::string* description) {
    return parse_header(stream, hashValue, description).problem == NetworkFileProblem::None;
}

bool read_description(std::istream& stream, std::string* description) {
    const std::uint32_t size = read_little_endian<std::uint32_t>(stream);
    if (!stream)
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
    // The file must end exactly where the network does.
    return read_network(stream, *featureTransformer, network, &netDescription).problem == NetworkFileProblem::None;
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

void init(bool useNetwork, const std::string& evalFileOption, const std::string& binaryDirectory,
          LoadReport report) {
    // A name that cannot be loaded costs that setting, never the game: the
    // network in use stays (or, with none, the classical evaluation plays)
    // and one info string says what is wrong with the file.
    const bool inUse = currentEvalFileName != "None" && parametersComplete;
    useNNUE = useNetwork && inUse;
    if (!useNetwork)
        return;

    const std::string name = evalFileOption.empty() ? DefaultEvalFile : evalFileOption;
    if (inUse && currentEvalFileName == name)
        return;

    // The built-in image first (for the default name), then the name as
    // given, then beside the program, until one loads. The report names the
    // first problem found: a file that exists but cannot be used says more
    // than a place where there is none.
    ReadResult result = problem(NetworkFileProblem::NotFound, "");
    auto attempt = [&](std::istream& stream) {
        const ReadResult r = load_beside(name, stream);
        if (r.problem == NetworkFileProblem::None || result.problem == NetworkFileProblem::NotFound)
            result = r;
    };
    if (name == DefaultEvalFile && has_embedded_network()) {
        MemoryBuffer buffer(embedded_network_data(), embedded_network_size());
        std::istream stream(&buffer);
        attempt(stream);
    }
    for (const std::string& directory : {std::string(), binaryDirectory}) {
        if (result.problem == NetworkFileProblem::None)
            break;
        std::error_code error;
        if (std::filesystem::is_directory(directory + name, error)) {
            if (result.problem == NetworkFileProblem::NotFound)
                result = problem(NetworkFileProblem::NotFound, "it is a folder");
            continue;
        }
        std::ifstream stream(directory + name, std::ios::binary);
        if (stream.is_open())
            attempt(stream);
    }

    if (result.problem == NetworkFileProblem::None) {
        currentEvalFileName = name;
        useNNUE = true;
        lastReported.clear();
        return;
    }
    if (report == LoadReport::Never || (report == LoadReport::IfNew && name == lastReported))
        return;
    lastReported = name;
    std::string what;
    switch (result.problem) {
    case NetworkFileProblem::NotFound:
        what = result.detail.empty() ? "not found (neither as given nor beside the program)"
                                     : "not found (" + result.detail + ")";
        break;
    case NetworkFileProblem::NotThisFormat: what = "not a network of this format (" + result.detail + ")"; break;
    case NetworkFileProblem::Damaged: what = "damaged (" + result.detail + ")"; break;
    case NetworkFileProblem::NoMemory: what = "not loaded (" + result.detail + ")"; break;
    case NetworkFileProblem::None: break;
    }
    const std::string stays = inUse ? "the network in use stays: " + currentEvalFileName
                                  : "no network is in use, so the classical evaluation is";
    sync_cout << "info string EvalFile " << name << ": " << what << "; " << stays << sync_endl;
}

void verify(bool useNetwork, const std::string& evalFileOption) {
    if (useNNUE)
        sync_cout << "info string NNUE evaluation using " << currentEvalFileName << " enabled" << sync_endl;
    else if (useNetwork) {
        // Use NNUE is on, but no network could be loaded (a build without a
        // built-in network and no file found): the search goes on without.
        const std::string name = evalFileOption.empty() ? DefaultEvalFile : evalFileOption;
        sync_cout << "info string classical evaluation enabled: no network is loaded (EvalFile " << name << ")"
                  << sync_endl;
    } else
        sync_cout << "info string classical evaluation enabled" << sync_endl;
}

} // namespace Detail

void init(LoadReport report) {
    Detail::init(bool(Options["Use NNUE"]), std::string(Options["EvalFile"]), CommandLine::binaryDirectory, report);
}

void verify() { Detail::verify(bool(Options["Use NNUE"]), std::string(Options["EvalFile"])); }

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
