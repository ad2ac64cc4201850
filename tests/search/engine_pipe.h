#ifndef TESTS_SEARCH_ENGINE_PIPE_H_INCLUDED
#define TESTS_SEARCH_ENGINE_PIPE_H_INCLUDED

// The engine binary of this build on pipes (tools/shared/engine_pipe.h), for
// tests that send a command, watch the output and send the next one while
// the search runs.

#include <cstdlib>
#include <string>

#include "shared/engine_pipe.h"

namespace TestSupport {

class EnginePipe : public Shared::EnginePipe {
public:
    EnginePipe() : Shared::EnginePipe(TARNWICK_BIN) {}
};

// The value after a word in an info line ("nodes 1234" -> 1234), or -1.
inline long long info_field(const std::string& line, const std::string& word) {
    const std::string key = " " + word + " ";
    const size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + key.size());
}

} // namespace TestSupport

#endif // #ifndef TESTS_SEARCH_ENGINE_PIPE_H_INCLUDED
