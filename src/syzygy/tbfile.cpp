#include "syzygy/tbcore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Directories are separated by ':'; an empty entry stands for the root
    // ("/" + file), a trailing separator adds nothing.
    std::istringstream ss(Paths);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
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

    int fd = ::open(name.c_str(), O_RDONLY);
    if (fd == -1) {
        *problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }

    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *problem = "is not a regular file";
        ::close(fd);
        return nullptr;
    }

    // Every table file is a whole number of 64-byte units plus the 16-byte
    // checksum; any other size means a damaged or foreign file.
    if (st.st_size % 64 != 16) {
        *problem = "is damaged (its size " + std::to_string(st.st_size) + " is not 16 more than a multiple of 64)";
        ::close(fd);
        return nullptr;
    }

    uint64_t length = uint64_t(st.st_size);
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        *problem = std::string("cannot be mapped (") + std::strerror(errno) + ")";
        ::close(fd);
        return nullptr;
    }
    madvise(base, length, MADV_RANDOM);
    ::close(fd);

    static const uint8_t Magics[2][4] = {{0x71, 0xE8, 0x23, 0x5D}, {0xD7, 0x66, 0x0C, 0xA5}};
    if (std::memcmp(base, Magics[type], 4) != 0) {
        *problem = std::string("is damaged (it does not begin with the signature of a ")
                   + (type == WDL ? ".rtbw" : ".rtbz") + " file)";
        munmap(base, length);
        return nullptr;
    }

    *baseAddress = base;
    *mappingLength = length;
    return static_cast<const uint8_t*>(base) + 4;
}

void TBFile::unmap(void* baseAddress, uint64_t mappingLength) { munmap(baseAddress, mappingLength); }

} // namespace Velloran::Tablebases::Detail
