#ifndef TESTS_TEMP_FOLDER_H_INCLUDED
#define TESTS_TEMP_FOLDER_H_INCLUDED

// A new, empty folder under the system's temporary folder, on every system
// the tests run on. Returns "" when none could be made.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace TestSupport {

inline std::string make_temp_folder(const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        return "";
    std::random_device rd;
    std::mt19937_64 rng((std::uint64_t(rd()) << 32) ^ rd());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path p = base / (prefix + std::to_string(rng() % 1000000000));
        if (std::filesystem::create_directory(p, ec))
            return p.string();
    }
    return "";
}

} // namespace TestSupport

#endif // #ifndef TESTS_TEMP_FOLDER_H_INCLUDED
