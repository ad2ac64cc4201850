#ifndef STARTUP_H_INCLUDED
#define STARTUP_H_INCLUDED

#include <vector>

namespace Velloran {
namespace Startup {

// One step of bringing the engine up. Steps run in list order on the main
// thread before the first command is read; each may rely on every step
// before it.
struct Step {
    const char* name;
    void (*run)(int argc, char* argv[]);
};

const std::vector<Step>& steps();

// Runs every start-up step in order.
void run(int argc, char* argv[]);

// Releases what start-up built, once the command loop has ended.
void shutdown();

} // namespace Startup
} // namespace Velloran

#endif // #ifndef STARTUP_H_INCLUDED
