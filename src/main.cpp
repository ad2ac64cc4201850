/*
 * Runs console setup, startup, the UCI loop and shutdown, in that order.
 */
#include "platform/console.h"
#include "startup.h"
#include "uci.h"

using namespace Velloran;

int main(int argc, char* argv[]) {
    Console::init();
    Startup::run(argc, argv);
    UCI::loop(argc, argv);
    Startup::shutdown();
    return 0;
}
