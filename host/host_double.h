// A stand-in for the CortiLoom ZR host: the 190 host functions, defined under
// their plain names with C linkage, for an executable that exports them (CMake
// ENABLE_EXPORTS) so that the plug-in's binding finds them, as in the real
// host. The functions the plug-in calls behave as a host would, against the
// state below; every other one only records and prints that it is not
// simulated.
//
// One host per process, used from one thread: tests and the session runner
// set its inputs, let the plug-in call it, and read what it recorded.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/CLZRHostAPI.h"

// Every host function, declared from the one list so that a definition that
// strays from its signature fails to compile.
extern "C" {
#define HOSTDOUBLE_DECLARE(result, name, parameters) result name parameters;
CLZR_HOST_FUNCTIONS(HOSTDOUBLE_DECLARE)
#undef HOSTDOUBLE_DECLARE
}

namespace hostdouble {

// How the file dialog answers: the int it returns, and the path it writes
// into the buffer when that is 1.
struct DialogAnswer {
    int result = 1;
    std::string path;
};

// One map of the current surface. The host owns the name buffer that the
// surface-map records it hands out point to.
struct SurfaceMap {
    char name[64] = {};
    int at8 = 0;
    int at32 = 0;
    int at36 = 0;
    float at60 = 0.0f;
};

struct Host {
    // Inputs.
    int version[3] = {2, 8, 0};
    std::deque<DialogAnswer> dialogs;   // consumed one per zrGetOpenFileName
    std::optional<int> glmValue;        // int at 64 of the current GLM; none: no current GLM
    int vmpResult = 1;                  // what zrCreateNRVMPsForCurrentVMR returns
    std::optional<int> surfaceValue;    // int at 0 of the current surface; none: no surface
    bool unterminatedStrings = false;   // fill buffers to capacity with no terminator, as a careless host would
    SurfaceMap newSurfaceMap;           // what zrCreateSMPForCurrentSRF adds

    // Host state.
    std::map<std::string, std::string> strings;  // script parameters, case-sensitive names
    std::map<std::string, int> ints;
    int vmps = 0;                    // VMP maps of the current VMR
    std::string vmpCreation;         // arguments they were created with
    std::string linkedTimeCourse;    // MTC linked to the current surface
    std::deque<SurfaceMap> surfaceMaps;  // a deque keeps name buffers in place as maps are added

    // Observations.
    std::vector<std::string> trace;         // every host call with its arguments and result
    std::vector<std::string> log;           // zrLogText
    std::vector<std::string> messageBoxes;  // zrMessageBox
    std::vector<std::string> savedFiles;    // files written, in order
    std::vector<std::string> faults;        // what the plug-in asked that the inputs did not cover

    // Output: log lines, message boxes and unsimulated calls as they happen,
    // and with printTrace every call.
    std::ostream* out = nullptr;
    bool printTrace = false;
};

Host& host();

// Back to a fresh host with no parameters, maps or records.
void reset();

// Quoted for the trace, with non-printing bytes escaped; "null" for nullptr.
std::string quote(const char* text);

}  // namespace hostdouble
