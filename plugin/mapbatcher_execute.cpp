// The command handler: one execute call runs one command of the GUI script.
//
// The script names the command in the string parameter "Command" and gets its
// results back in "Filename", "TargetFilename", "FilenameSrf", "ErrorNr" and
// "ErrorMsg". Commands, matched exactly and case-sensitively:
//   GetFileName        source file, filter from "FileType"      -> "Filename"
//   GetTargetFileName  alignment target (*.fmr)                  -> "TargetFilename"
//   GetTextFileName    text file listing source files (*.txt)    -> "Filename"
//   CreateVMP          VMP maps from the current GLM, saved under "VMPMapName"
//   CreateSMP          surface (*.srf) -> "FilenameSrf", time course (*.mtc),
//                      one map "glm", saved as test_mapbatcher_vmp2smp.smp
// A dialog that answers anything but 1 sets "ErrorNr" -1 and "ErrorMsg"
// "No file selected"; a chosen file sets "ErrorNr" 0.
//
// The host writes into our buffers without being told their size. Each one
// holds zr_string_capacity bytes (room for any path), starts zeroed and has its
// last byte reset to the terminator after every host call, so a value that
// fills it is cut to capacity - 1 characters and nothing reads past it. A host function that a command needs but the host does not
// export is never called: the command stops there and, as far as the
// parameter setters exist, reports "ErrorNr" -1 and an "ErrorMsg" naming the
// function. Only the log and the window redraw are skipped silently.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "plugin/CLZRAccess.h"
#include "plugin/mapbatcher.h"

namespace {

void log(const char* text)
{
    if (zrLogText != nullptr) zrLogText(text);
}

void setError(const char* message)
{
    if (zrSetIntParameter != nullptr) zrSetIntParameter("ErrorNr", -1);
    if (zrSetStringParameter != nullptr) zrSetStringParameter("ErrorMsg", message);
}

// True when the host exports `entry`; otherwise reports `name` as missing.
template <class Function>
bool available(Function* entry, const char* name)
{
    if (entry != nullptr) return true;
    char message[96];
    std::snprintf(message, sizeof message, "Host function %s is not available", name);
    setError(message);
    return false;
}
#define HOST_HAS(entry) available(entry, #entry)

// A host-filled string buffer, zeroed.
using HostString = char[zr_string_capacity];

bool readString(const char* name, HostString& buffer)
{
    if (!HOST_HAS(zrGetStringParameter)) return false;
    zrGetStringParameter(name, buffer);
    buffer[zr_string_capacity - 1] = '\0';
    return true;
}

bool setString(const char* name, const char* value)
{
    if (!HOST_HAS(zrSetStringParameter)) return false;
    zrSetStringParameter(name, value);
    return true;
}

bool setInt(const char* name, int value)
{
    if (!HOST_HAS(zrSetIntParameter)) return false;
    zrSetIntParameter(name, value);
    return true;
}

// Zeroed heap block; a failed allocation throws and ends the command in execute.
std::unique_ptr<char[]> pathBuffer() { return std::make_unique<char[]>(zr_string_capacity); }

template <class Record>
std::unique_ptr<Record> record() { return std::make_unique<Record>(); }

enum class Pick { chosen, cancelled, unavailable };

Pick pickFile(const char* title, const char* filter, char* path)
{
    if (!HOST_HAS(zrGetOpenFileName)) return Pick::unavailable;
    const int result = zrGetOpenFileName(title, "", filter, path);
    path[zr_string_capacity - 1] = '\0';
    if (result == 1) return Pick::chosen;
    setError("No file selected");
    return Pick::cancelled;
}

void selectFile(const char* title, const char* filter, const char* resultParameter, char* path)
{
    if (pickFile(title, filter, path) != Pick::chosen) return;
    if (setString(resultParameter, path)) setInt("ErrorNr", 0);
}

void createVmp()
{
    log("Create vmp...");
    auto glm = record<ZRGLMRecord>();
    if (!HOST_HAS(zrGetGLMOfCurrentVMR)) return;
    zrGetGLMOfCurrentVMR(glm.get());
    if (!HOST_HAS(zrCreateNRVMPsForCurrentVMR)) return;
    if (zrCreateNRVMPsForCurrentVMR(1, glm->vmpCreationValue, 0, 0) < 1) {
        log("Could not create VMP.");
        return;
    }
    HostString mapName = {};
    if (!readString("VMPMapName", mapName)) return;
    if (!HOST_HAS(zrSaveNRVMPsOfCurrentVMR)) return;
    zrSaveNRVMPsOfCurrentVMR(mapName);
    if (!HOST_HAS(zrDeleteNRVMPsOfCurrentVMR)) return;
    zrDeleteNRVMPsOfCurrentVMR();
}

// Fixed settings of the one surface map the plug-in makes.
void fillSurfaceMap(ZRSurfaceMapRecord& map)
{
    map.at8 = 1;
    if (map.name != nullptr) std::memcpy(map.name, "glm", 4);
    map.at32 = 452;
    map.at36 = 0;
    map.at60 = 1.0f;
}

void createSmp()
{
    log("In create SMP...");
    auto surfaceFile = pathBuffer();
    if (pickFile("Please select the surface file", "*.srf", surfaceFile.get()) != Pick::chosen) return;
    log("Set string parameter for surface...");
    if (!setString("FilenameSrf", surfaceFile.get())) return;

    auto timeCourseFile = pathBuffer();
    if (pickFile("Please select the timeseries file", "*.mtc", timeCourseFile.get()) != Pick::chosen) return;
    log("Link MTC...");
    if (!HOST_HAS(zrLinkMTCToCurrentSRF)) return;
    zrLinkMTCToCurrentSRF(timeCourseFile.get(), 0);

    auto maps = record<ZRSurfaceMapsRecord>();
    auto surface = record<ZRSurfaceRecord>();
    if (!HOST_HAS(zrGetCurrentSRF)) return;
    zrGetCurrentSRF(surface.get());
    maps->nrOfMaps = 1;
    maps->surfaceValue = surface->surfaceValue;

    for (int i = 0; i < maps->nrOfMaps; ++i) {
        if (!HOST_HAS(zrCreateSMPForCurrentSRF) || !HOST_HAS(zrGetSMPOfCurrentSRF) ||
            !HOST_HAS(zrSetSMPParametersOfCurrentSRF))
            return;
        zrCreateSMPForCurrentSRF();
        auto map = record<ZRSurfaceMapRecord>();
        zrGetSMPOfCurrentSRF(i, map.get());
        fillSurfaceMap(*map);
        zrSetSMPParametersOfCurrentSRF(i, map.get());
    }
    if (zrUpdateActiveWindow != nullptr) zrUpdateActiveWindow();
    if (!HOST_HAS(zrGetSMPsOfCurrentSRF)) return;
    zrGetSMPsOfCurrentSRF(maps.get());
    if (!HOST_HAS(zrSaveSMPsOfCurrentSRF)) return;
    zrSaveSMPsOfCurrentSRF("test_mapbatcher_vmp2smp.smp");
}

void run()
{
    HostString command = {};
    HostString fileType = {};
    if (!readString("Command", command) || !readString("FileType", fileType)) return;
    auto chosenFile = pathBuffer();

    if (std::strcmp(command, "GetFileName") == 0) {
        selectFile("Please select the source file", fileType, "Filename", chosenFile.get());
    } else if (std::strcmp(command, "GetTargetFileName") == 0) {
        selectFile("Please select the intra-session alignment target file for this source file",
                   "CortiLoom functional project (*.fmr)", "TargetFilename", chosenFile.get());
    } else if (std::strcmp(command, "GetTextFileName") == 0) {
        selectFile("Please select the text file with source filenames",
                   "Text file with source filenames (*.txt)", "Filename", chosenFile.get());
    } else if (std::strcmp(command, "CreateVMP") == 0) {
        createVmp();
    } else if (std::strcmp(command, "CreateSMP") == 0) {
        createSmp();
    }
}

}  // namespace

bool mapbatcher::execute()
{
    // Nothing may unwind into the host; the only thing that can throw is an
    // allocation, and every block is released by its owner on the way out.
    try {
        run();
    } catch (const std::bad_alloc&) {
        setError("Out of memory");
    }
    return true;
}
