/*
 * Cuts the list at each separator and resumes one character past it, so with ':' the text "a::b:"
 * gives "a", "" and "b".
 */
#include "platform/platform.h"

namespace Velloran::Platform {

std::vector<std::string> split_path_list(const std::string& list, char separator) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(separator, start);
        if (end == std::string::npos)
            end = list.size();
        entries.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

} // namespace Velloran::Platform
