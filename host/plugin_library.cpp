/*
 * Opens a plug-in library and looks up its exports, so that a constructed PluginLibrary has its
 * function pointers set and a failed one throws. The destructor closes the handle.
 */
#include "host/plugin_library.h"

#include <dlfcn.h>

namespace hostdouble {

namespace {

template <class Function>
void resolve(void* handle, const std::string& path, const char* name, Function*& export_)
{
    void* found = dlsym(handle, name);
    if (found == nullptr) {
        // The destructor does not run when the constructor throws, so the handle is closed here.
        dlclose(handle);
        throw std::runtime_error(path + ": not a mapbatcher plug-in: it does not export " + name);
    }
    export_ = reinterpret_cast<Function*>(found);
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path, bool global)
{
    // RTLD_NOW makes an unresolved function fail the load instead of a later call.
    handle = dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error(path + ": cannot load the library: " + (reason != nullptr ? reason : "unknown"));
    }
    resolve(handle, path, "getPluginName", getPluginName);
    resolve(handle, path, "getPluginDescription", getPluginDescription);
    resolve(handle, path, "getAuthor", getAuthor);
    resolve(handle, path, "getHelpFile", getHelpFile);
    resolve(handle, path, "getPluginVersion", getPluginVersion);
    resolve(handle, path, "getGUIScript", getGUIScript);
    resolve(handle, path, "createPlugin", createPlugin);
}

// Plug-in objects must be gone by now, because their code may be unmapped with the library.
PluginLibrary::~PluginLibrary() { dlclose(handle); }

void* PluginLibrary::symbol(const char* name) const { return dlsym(handle, name); }

}  // namespace hostdouble
