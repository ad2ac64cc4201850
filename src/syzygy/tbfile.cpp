#include "syzygy/tbcore.h"

#include <cstring>

#include "platform/platform.h"

namespace Velloran::Tablebases::Detail {

namespace {
bool host_is_little_endian() {
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}
} // namespace

const bool IsLittleEndian = host_is_little_endian();

std::string TBFile::Paths;

TBFile::TBFile(const std::string& file) {
    // Directories are separated by ':' (';' on Windows); an empty entry
    // stands for the root ("/" + file), a trailing separator adds nothing.
    for (const std::string& dir : Platform::split_path_list(Paths)) {
        name = dir + "/" + file;
        open(name);
        if (is_open())
            return;
    }
}

const uint8_t* TBFile::map(void** baseAddress, uint64_t* mappingLength, TBType type, std::string* problem) {
    if (is_open())
        close();

    *baseAddress = nullptr;
    *mappingLength = 0;
    problem->clear();

    Platform::ReadOnlyFile file;
    if (!file.open(name, problem))
        return nullptr;

    // Every table file is a whole number of 64-byte units plus the 16-byte
    // checksum; any other size means a damaged or foreign file.
    if (file.size() % 64 != 16) {
        *problem = "is damaged (its size " + std::to_string(file.size()) + " is not 16 more than a multiple of 64)";
        return nullptr;
    }

    uint64_t length = file.size();
    void* base = const_cast<void*>(file.map(problem));
    if (!base)
        return nullptr;

    static const uint8_t Magics[2][4] = {{0x71, 0xE8, 0x23, 0x5D}, {0xD7, 0x66, 0x0C, 0xA5}};
    if (std::memcmp(base, Magics[type], 4) != 0) {
        *problem = std::string("is damaged (it does not begin with the signature of a ")
                   + (type == WDL ? ".rtbw" : ".rtbz") + " file)";
        Platform::unmap_file(base, length);
        return nullptr;
    }

    *baseAddress = base;
    *mappingLength = length;
    return static_cast<const uint8_t*>(base) + 4;
}

void TBFile::unmap(void* baseAddress, uint64_t mappingLength) { Platform::unmap_file(baseAddress, mappingLength); }

} // namespace Velloran::Tablebases::Detail
