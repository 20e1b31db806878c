// Sessions: JSON files that script one run of the plug-in in the host double
// (host version, parameters and dialog answers for each command, the current
// GLM and surface) and may state what each command must leave behind, so that
// a session is also a test. The format is described in README.md.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_double.h"
#include "host/plugin_library.h"

namespace hostdouble {

// A session file that cannot be read or does not follow the format; the
// message names the file and the fault.
struct SessionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A parameter's expected value after a command: a string, an int, or unset.
struct Expected {
    std::optional<std::string> text;
    std::optional<int> number;
};

struct Step {
    std::string note;
    std::map<std::string, std::string> strings;  // set before the command
    std::map<std::string, int> ints;
    std::vector<DialogAnswer> dialogs;
    std::optional<std::optional<int>> glmValue;      // changes from this step on; inner none: no GLM
    std::optional<std::optional<int>> surfaceValue;  // likewise for the surface
    std::optional<int> vmpResult;
    std::map<std::string, Expected> expect;
    std::optional<std::vector<std::string>> expectLog;    // lines logged by this command
    std::optional<std::vector<std::string>> expectFiles;  // files saved by this command
};

struct Session {
    std::string path;
    int version[3] = {2, 8, 0};
    bool unterminatedStrings = false;
    std::optional<int> glmValue;
    std::optional<int> surfaceValue;
    int vmpResult = 1;
    bool expectInit = true;
    std::optional<std::vector<std::string>> expectInitLog;
    std::optional<std::vector<std::string>> expectMessageBoxes;  // over the whole session
    std::optional<std::vector<std::string>> expectFinalLog;      // logged when the plug-in is destroyed
    std::vector<Step> steps;
};

// Throws SessionError.
Session readSession(const std::string& path);
// The session in `text`, as read from the file `path` (named in errors).
Session parseSession(const std::string& text, const std::string& path);

// Creates, initialises, drives and destroys one plug-in object of `library`
// through the session, printing the log, message boxes and the parameters
// after each command to `out`. Returns the list of unmet expectations.
std::vector<std::string> runSession(const Session& session, const PluginLibrary& library, std::ostream& out,
                                    bool printTrace);

}  // namespace hostdouble
