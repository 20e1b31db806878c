// The host functions that the plug-in calls, simulated against hostdouble::Host.
// Records are read and written at their byte offsets, not through the
// plug-in's structs, so the layouts themselves are under test.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/host_double.h"

namespace hostdouble {

// Built on the first call and kept until the program ends. Callers get a reference, so what one
// host function changes, the next one sees.
Host& host()
{
    static Host instance;
    return instance;
}

// Assigns a fresh Host over the existing object, so a reference from host() stays valid. The
// output stream is reset along with the rest and has to be set again.
void reset() { host() = Host{}; }

// Null gives the bare word null, while the text null comes out in quotes, so a trace tells them
// apart. For a"b followed by a newline the result is "a\"b\x0a".
std::string quote(const char* text)
{
    if (text == nullptr) return "null";
    std::string quoted = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative and fall into the control
        // range below. As unsigned values they pass unchanged, which keeps UTF-8 text readable.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

}  // namespace hostdouble

namespace {

using hostdouble::host;
using hostdouble::quote;

// The call is kept in the trace even when printing is off; printing needs both a stream and
// printTrace.
void record(const std::string& call)
{
    host().trace.push_back(call);
    if (host().out != nullptr && host().printTrace) *host().out << "trace: " << call << '\n';
}

// Copying bytes puts no demand on alignment and avoids reading the struct through an unrelated
// type. T must be trivially copyable, and the caller must make sure that offset plus the size of T
// lies within the record.
template <class T>
T readAt(const void* record, std::size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

template <class T>
void writeAt(void* record, std::size_t offset, T value)
{
    std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

std::string number(float value)
{
    char text[32];
    // %g keeps six significant digits, so 0.1f reads 0.1 rather than its longer double expansion.
    // Two floats that differ beyond that look the same in traces and saved files.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Copies `value` into a plug-in buffer, at most its zr_string_capacity bytes:
// cut to fit with a terminator, or, for a careless host, as many bytes as fit
// and no terminator.
void copyOut(const std::string& value, char* buffer)
{
    constexpr std::size_t capacity = zr_string_capacity;
    // Bytes after a short value stay as they were: "abc" changes three bytes and leaves the fourth
    // alone. A reader has to limit itself to the capacity instead of searching for a terminator.
    if (host().unterminatedStrings) {
        std::memcpy(buffer, value.data(), std::min(value.size(), capacity));
        return;
    }
    // One byte is reserved for the terminator, so a value of exactly zr_string_capacity bytes
    // loses its last one.
    const std::size_t n = std::min(value.size(), capacity - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
}

bool writeFile(const char* path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary);
    file << content;
    // Closing flushes the buffered bytes, so the test below also catches a write that fails late,
    // such as on a full disk. A path enters savedFiles only after that test, and runSession
    // compares that list with expect_files.
    file.close();
    if (!file) {
        if (host().out != nullptr) *host().out << "host: cannot write " << quote(path) << '\n';
        return false;
    }
    host().savedFiles.emplace_back(path);
    return true;
}

std::string mapFields(const char* name, int at8, int at32, int at36, float at60)
{
    return "name " + quote(name) + ", @8 " + std::to_string(at8) + ", @32 " + std::to_string(at32) + ", @36 " +
           std::to_string(at36) + ", @60 " + number(at60);
}

}  // namespace

extern "C" {

void zrGetVersionOfCortiLoomZR(int* major, int* minor, int* sub)
{
    *major = host().version[0];
    *minor = host().version[1];
    *sub = host().version[2];
    record("zrGetVersionOfCortiLoomZR() -> " + std::to_string(*major) + "." + std::to_string(*minor) + "." +
           std::to_string(*sub));
}

void zrShowLogTab() { record("zrShowLogTab()"); }

// The trace gets the escaped text, the log the text as passed. Expected log lines are compared
// with the latter.
void zrLogText(const char* text)
{
    record("zrLogText(" + quote(text) + ")");
    host().log.emplace_back(text);
    if (host().out != nullptr) *host().out << "log: " << text << '\n';
}

void zrMessageBox(const char* text)
{
    record("zrMessageBox(" + quote(text) + ")");
    host().messageBoxes.emplace_back(text);
    if (host().out != nullptr) *host().out << "message box: " << text << '\n';
}

// Answers are used up in the order the step lists them. The path buffer is written only for result
// 1; with another result the plug-in finds it unchanged.
int zrGetOpenFileName(const char* title, const char* directory, const char* filter, char* path)
{
    const std::string call = "zrGetOpenFileName(" + quote(title) + ", " + quote(directory) + ", " + quote(filter) + ")";
    if (host().dialogs.empty()) {
        // The plug-in merely sees a cancelled dialog. The fault is what makes runSession report
        // the step as unmet.
        host().faults.push_back("file dialog " + quote(title) + " opened, but the session has no answer left");
        record(call + " -> 0 (no answer given)");
        return 0;
    }
    // This has to be a copy, because pop_front destroys the element it came from.
    const hostdouble::DialogAnswer answer = host().dialogs.front();
    host().dialogs.pop_front();
    if (answer.result == 1) {
        copyOut(answer.path, path);
        record(call + " -> 1 " + quote(answer.path.c_str()));
    } else {
        record(call + " -> " + std::to_string(answer.result));
    }
    return answer.result;
}

void zrUpdateActiveWindow() { record("zrUpdateActiveWindow()"); }

bool zrGetStringParameter(const char* name, char* value)
{
    const auto found = host().strings.find(name);
    if (found == host().strings.end()) {
        // An unset parameter still yields an empty, terminated string, even when
        // unterminatedStrings is on.
        value[0] = '\0';
        record("zrGetStringParameter(" + quote(name) + ") -> unset");
        return false;
    }
    copyOut(found->second, value);
    // The trace shows the whole stored value, also when copyOut had to cut what the plug-in
    // received.
    record("zrGetStringParameter(" + quote(name) + ") -> " + quote(found->second.c_str()));
    return true;
}

bool zrSetStringParameter(const char* name, const char* value)
{
    record("zrSetStringParameter(" + quote(name) + ", " + quote(value) + ")");
    host().strings[name] = value;
    return true;
}

// Integers live in a map of their own, so setting one does not remove a string of the same name.
bool zrSetIntParameter(const char* name, int value)
{
    record("zrSetIntParameter(" + quote(name) + ", " + std::to_string(value) + ")");
    host().ints[name] = value;
    return true;
}

bool zrGetGLMOfCurrentVMR(ZRGLMRecord* glm)
{
    if (!host().glmValue) {
        record("zrGetGLMOfCurrentVMR() -> false (no current GLM)");
        return false;
    }
    // Only the bytes of this value are written; the rest of the record keeps what the caller had
    // there.
    writeAt(glm, 64, *host().glmValue);
    record("zrGetGLMOfCurrentVMR() -> @64 " + std::to_string(*host().glmValue));
    return true;
}

int zrCreateNRVMPsForCurrentVMR(int mapType, int glmValue, int option1, int option2)
{
    const std::string arguments = std::to_string(mapType) + ", " + std::to_string(glmValue) + ", " +
                                  std::to_string(option1) + ", " + std::to_string(option2);
    record("zrCreateNRVMPsForCurrentVMR(" + arguments + ") -> " + std::to_string(host().vmpResult));
    // A result below 1 stands for failure and leaves the earlier maps in place: after a call that
    // made 2 maps, one that returns 0 still leaves the count at 2.
    if (host().vmpResult >= 1) {
        host().vmps = host().vmpResult;
        host().vmpCreation = arguments;
    }
    return host().vmpResult;
}

bool zrSaveNRVMPsOfCurrentVMR(const char* path)
{
    record("zrSaveNRVMPsOfCurrentVMR(" + quote(path) + ")");
    std::ostringstream content;
    content << "VMP maps of the current VMR: " << host().vmps << "\ncreated with: " << host().vmpCreation << '\n';
    return writeFile(path, content.str());
}

bool zrDeleteNRVMPsOfCurrentVMR()
{
    record("zrDeleteNRVMPsOfCurrentVMR()");
    // Only the count is cleared; the arguments of the last successful creation stay recorded.
    host().vmps = 0;
    return true;
}

bool zrLinkMTCToCurrentSRF(const char* path, int option)
{
    record("zrLinkMTCToCurrentSRF(" + quote(path) + ", " + std::to_string(option) + ")");
    // The path is stored without opening the file, and shows up again when the surface maps are
    // saved.
    host().linkedTimeCourse = path;
    return true;
}

bool zrGetCurrentSRF(ZRSurfaceRecord* surface)
{
    if (!host().surfaceValue) {
        record("zrGetCurrentSRF() -> false (no current surface)");
        return false;
    }
    writeAt(surface, 0, *host().surfaceValue);
    record("zrGetCurrentSRF() -> @0 " + std::to_string(*host().surfaceValue));
    return true;
}

bool zrCreateSMPForCurrentSRF()
{
    if (!host().surfaceValue) {
        record("zrCreateSMPForCurrentSRF() -> false (no current surface)");
        return false;
    }
    // Appends a copy of the newSurfaceMap template, so the first map has index 0 and the index to
    // record is the new size minus one.
    host().surfaceMaps.push_back(host().newSurfaceMap);
    record("zrCreateSMPForCurrentSRF() -> map " + std::to_string(host().surfaceMaps.size() - 1));
    return true;
}

bool zrGetSMPOfCurrentSRF(int index, ZRSurfaceMapRecord* map)
{
    const std::string call = "zrGetSMPOfCurrentSRF(" + std::to_string(index) + ")";
    if (index < 0 || static_cast<std::size_t>(index) >= host().surfaceMaps.size()) {
        record(call + " -> false (no such map)");
        return false;
    }
    hostdouble::SurfaceMap& stored = host().surfaceMaps[static_cast<std::size_t>(index)];
    // The record receives a pointer to the stored name, not a copy of it. A plug-in that writes
    // through that pointer changes the host's map at once, before it sets the parameters.
    writeAt(map, 0, static_cast<char*>(stored.name));
    writeAt(map, 8, stored.at8);
    writeAt(map, 32, stored.at32);
    writeAt(map, 36, stored.at36);
    writeAt(map, 60, stored.at60);
    record(call + " -> " + mapFields(stored.name, stored.at8, stored.at32, stored.at36, stored.at60));
    return true;
}

bool zrSetSMPParametersOfCurrentSRF(int index, const ZRSurfaceMapRecord* map)
{
    const auto* name = readAt<const char*>(map, 0);
    const int at8 = readAt<int>(map, 8), at32 = readAt<int>(map, 32), at36 = readAt<int>(map, 36);
    const float at60 = readAt<float>(map, 60);
    // The fields are read and formatted before the index is checked, so a refused call still shows
    // in the trace what the plug-in passed.
    const std::string call = "zrSetSMPParametersOfCurrentSRF(" + std::to_string(index) + ", " +
                             mapFields(name, at8, at32, at36, at60) + ")";
    if (index < 0 || static_cast<std::size_t>(index) >= host().surfaceMaps.size()) {
        record(call + " -> false (no such map)");
        return false;
    }
    hostdouble::SurfaceMap& stored = host().surfaceMaps[static_cast<std::size_t>(index)];
    // A plug-in that hands back the pointer it got has already edited the name in place, and
    // snprintf must not copy a buffer onto itself. Null keeps the old name, and a longer name is
    // cut to fit.
    if (name != nullptr && name != stored.name) std::snprintf(stored.name, sizeof stored.name, "%s", name);
    stored.at8 = at8;
    stored.at32 = at32;
    stored.at36 = at36;
    stored.at60 = at60;
    record(call);
    return true;
}

bool zrGetSMPsOfCurrentSRF(ZRSurfaceMapsRecord* maps)
{
    // Nothing is filled in or stored; the two integers are read from the record just for the
    // trace.
    record("zrGetSMPsOfCurrentSRF(@0 " + std::to_string(readAt<int>(maps, 0)) + ", @4 " +
           std::to_string(readAt<int>(maps, 4)) + ")");
    return true;
}

bool zrSaveSMPsOfCurrentSRF(const char* path)
{
    record("zrSaveSMPsOfCurrentSRF(" + quote(path) + ")");
    std::ostringstream content;
    content << "surface maps of surface "
            << (host().surfaceValue ? std::to_string(*host().surfaceValue) : std::string("(none)"))
            << ", time course " << host().linkedTimeCourse << '\n';
    for (std::size_t i = 0; i < host().surfaceMaps.size(); ++i) {
        const hostdouble::SurfaceMap& map = host().surfaceMaps[i];
        content << "map " << i << ": " << mapFields(map.name, map.at8, map.at32, map.at36, map.at60) << '\n';
    }
    return writeFile(path, content.str());
}

}  // extern "C"
