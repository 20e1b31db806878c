#include "plugin/mapbatcher.h"

#include <new>

#include "mapbatcher_version.h"
#include "plugin/CLZRAccess.h"

const char* getPluginName() { return MAPBATCHER_PLUGIN_NAME; }
const char* getPluginDescription() { return "Plugin to calculate multiple GLMs<br>"; }
const char* getAuthor() { return "<i>Tilde Marrow</i>, Fenwick Lane Imaging"; }
const char* getHelpFile() { return ""; }
const char* getPluginVersion() { return MAPBATCHER_VERSION; }
const char* getGUIScript() { return MAPBATCHER_GUI_SCRIPT; }

// No exception may cross into the host, which calls through C linkage.
CLZRPluginInterface* createPlugin() { return new (std::nothrow) mapbatcher; }

mapbatcher::~mapbatcher()
{
    // Unbound when the binding failed: the object then goes silently.
    if (zrLogText != nullptr) zrLogText("mapbatcher finished.");
}

bool mapbatcher::initPlugin()
{
    if (!InitZRAccess()) return false;

    // A host that writes no version reads as 0.0.0 and is refused.
    int major = 0, minor = 0, sub = 0;
    zrGetVersionOfCortiLoomZR(&major, &minor, &sub);
    if (!checkVersionGreaterEqualVersion(major, minor, sub, 2, 8, 0)) {
        if (zrMessageBox != nullptr)
            zrMessageBox("Can not execute this plugin - CortiLoomZR version 2.8.0 or higher required.");
        return false;
    }
    if (zrShowLogTab != nullptr) zrShowLogTab();
    if (zrLogText != nullptr) zrLogText("Running mapbatcher...");
    return true;
}
