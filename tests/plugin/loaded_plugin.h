// For tests that load the library into this executable the way the host does
// (dlopen by path, RTLD_NOW | RTLD_LOCAL) while the executable exports the
// host double's 190 functions.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/host_double.h"
#include "host/plugin_library.h"
#include "plugin/CLZRPluginInterface.h"

inline hostdouble::PluginLibrary& pluginLibrary()
{
    static hostdouble::PluginLibrary loaded(MAPBATCHER_LIBRARY);
    return loaded;
}

// The library's table entry `name` (its exported data symbol) and its value.
inline void* tableSlot(const char* name)
{
    void* slot = pluginLibrary().symbol(name);
    if (slot == nullptr) ADD_FAILURE() << "the library does not export " << name;
    return slot;
}

inline void* tableEntry(const char* name)
{
    void* value = nullptr;
    if (void* slot = tableSlot(name)) std::memcpy(&value, slot, sizeof value);
    return value;
}

inline std::unique_ptr<CLZRPluginInterface> createPlugin()
{
    return std::unique_ptr<CLZRPluginInterface>(pluginLibrary().createPlugin());
}

// Clears one table entry, as if the host did not export that function, and
// restores it at the end of the scope.
class Unbound {
public:
    explicit Unbound(const char* name) : slot_(tableSlot(name))
    {
        void* null = nullptr;
        std::memcpy(&saved_, slot_, sizeof saved_);
        std::memcpy(slot_, &null, sizeof null);
    }
    ~Unbound() { std::memcpy(slot_, &saved_, sizeof saved_); }
    Unbound(const Unbound&) = delete;
    Unbound& operator=(const Unbound&) = delete;

private:
    void* slot_;
    void* saved_ = nullptr;
};

class LoadedPlugin : public ::testing::Test {
protected:
    void SetUp() override { hostdouble::reset(); }
    void TearDown() override { hostdouble::reset(); }
};
