#include "uci.h"

#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "misc.h"
#include "ucioption.h"

namespace Velloran {

namespace {

// What the command loop keeps between commands.
struct Session {};

using Handler = void (*)(Session&, std::istringstream&);

// "setoption name <name words> value <value words>": names and values are
// joined with single blanks; an unknown name is reported.
void setoption(Session&, std::istringstream& is) {
    std::string token, name, value;

    is >> token; // "name"

    while (is >> token && token != "value")
        name += (name.empty() ? "" : " ") + token;

    while (is >> token)
        value += (value.empty() ? "" : " ") + token;

    if (Options.count(name))
        Options[name] = value;
    else
        sync_cout << "No such option: " << name << sync_endl;
}

void uci(Session&, std::istringstream&) {
    sync_cout << "id name " << engine_info(true) << "\n" << Options << "\nuciok" << sync_endl;
}

void isready(Session&, std::istringstream&) { sync_cout << "readyok" << sync_endl; }

void compiler(Session&, std::istringstream&) { sync_cout << compiler_info() << sync_endl; }

void nothing(Session&, std::istringstream&) {}

const std::map<std::string, Handler> Commands = {
    {"quit", nothing},
    {"uci", uci},
    {"setoption", setoption},
    {"isready", isready},
    {"compiler", compiler},
};

} // namespace

void UCI::loop(int argc, char* argv[]) {
    Session session;
    std::string token, cmd;

    for (int i = 1; i < argc; ++i)
        cmd += std::string(argv[i]) + " ";

    do {
        if (argc <= 1 && !std::getline(std::cin, cmd))
            cmd = "quit";

        std::istringstream is(cmd);
        token.clear();
        is >> std::skipws >> token;

        auto it = Commands.find(token);
        if (it != Commands.end())
            it->second(session, is);
        else if (!token.empty() && token[0] != '#')
            sync_cout << "Unknown command: " << cmd << sync_endl;

    } while (token != "quit" && argc <= 1);
}

} // namespace Velloran
