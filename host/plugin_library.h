// Loads a plug-in library the way CortiLoom ZR does: by path, with
// dlopen(RTLD_NOW | RTLD_LOCAL), then the seven exports by their plain names.
#pragma once

#include <stdexcept>
#include <string>

class CLZRPluginInterface;

namespace hostdouble {

struct PluginLibrary {
    // Throws std::runtime_error naming the path and the fault (the loader's
    // message, or the missing export). `global` adds RTLD_GLOBAL, which puts
    // the library's own symbols into the program's lookup scope.
    explicit PluginLibrary(const std::string& path, bool global = false);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Address of any symbol of the library, or null.
    void* symbol(const char* name) const;

    void* handle = nullptr;
    const char* (*getPluginName)() = nullptr;
    const char* (*getPluginDescription)() = nullptr;
    const char* (*getAuthor)() = nullptr;
    const char* (*getHelpFile)() = nullptr;
    const char* (*getPluginVersion)() = nullptr;
    const char* (*getGUIScript)() = nullptr;
    CLZRPluginInterface* (*createPlugin)() = nullptr;
};

}  // namespace hostdouble
