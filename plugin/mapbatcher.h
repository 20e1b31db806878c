// The mapbatcher plug-in: the class that CortiLoom ZR drives, and the seven
// functions the host looks up by their plain names to learn what the plug-in
// is and to create it.
//
// The six identity queries may be called at any time after loading, in any
// order, from any thread; they have no effects and return static strings that
// stay valid while the library is loaded.
#pragma once

#include "mapbatcher_export.h"
#include "CLZRPluginInterface.h"

// Carries no state of its own: everything it needs is the host function table
// (CLZRAccess.h) and the host, so every call stands alone. Runs entirely in
// the host's calling thread; starts no threads and takes no locks.
class mapbatcher : public CLZRPluginInterface {
public:
    mapbatcher() = default;

    // Logs "mapbatcher finished." when the host's log function is bound.
    ~mapbatcher() override;

    // Runs the command named by the script parameter "Command" (see
    // mapbatcher_execute.cpp); results go back as script parameters. Always
    // true. Only after initPlugin returned true.
    bool execute() override;

    // Binds the host function table and accepts hosts from version 2.8.0 on:
    // shows the log tab and logs "Running mapbatcher...". Refuses an older
    // host with a message box, and a failed binding silently; false then.
    bool initPlugin() override;
};

// The version strings come from the build's project version (generated
// mapbatcher_version.h): getPluginVersion is "<major>.<minor>.<patch>",
// getPluginName "mapbatcher (v<major>.<minor>.<patch>)" and getGUIScript, the
// file name of the GUI script the host runs, "mapbatcher_v<major><minor><patch>.js".
extern "C" {
MAPBATCHER_EXPORT const char* getPluginName();
MAPBATCHER_EXPORT const char* getPluginDescription();  // HTML fragment
MAPBATCHER_EXPORT const char* getAuthor();             // HTML: "<i>name</i>, firm"
MAPBATCHER_EXPORT const char* getHelpFile();           // "": there is no help file
MAPBATCHER_EXPORT const char* getPluginVersion();
MAPBATCHER_EXPORT const char* getGUIScript();

// A new mapbatcher, owned by the caller and destroyed through the virtual
// destructor; null only when memory is exhausted.
MAPBATCHER_EXPORT CLZRPluginInterface* createPlugin();
}
