// mapbatcher-host: stands in for CortiLoom ZR to drive a plug-in library
// through a session file. Exit status: 0 when every expectation of the
// session is met, 1 when some is not, 2 when the session or the library
// cannot be used.
#include <cstring>
#include <iostream>

#include "host/session.h"

int main(int argc, char** argv)
{
    bool trace = false;
    const char* paths[2] = {};
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0)
            trace = true;
        else if (count < 2)
            paths[count++] = argv[i];
        else
            count = 3;
    }
    if (count != 2) {
        std::cerr << "usage: mapbatcher-host [--trace] <plug-in library> <session.json>\n";
        return 2;
    }
    try {
        const hostdouble::Session session = hostdouble::readSession(paths[1]);
        const hostdouble::PluginLibrary library(paths[0]);
        const auto unmet = hostdouble::runSession(session, library, std::cout, trace);
        if (!unmet.empty()) {
            std::cout << paths[1] << ": " << unmet.size() << " expectation(s) not met\n";
            return 1;
        }
        std::cout << paths[1] << ": every expectation met\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "mapbatcher-host: " << error.what() << '\n';
        return 2;
    }
}
