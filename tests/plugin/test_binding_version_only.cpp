// Binding in a process that exports only the host's version function.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/plugin_library.h"
#include "plugin/CLZRHostAPI.h"
#include "plugin/CLZRPluginInterface.h"

namespace {
int versionCalls = 0;
}

extern "C" void zrGetVersionOfCortiLoomZR(int* major, int* minor, int* sub)
{
    ++versionCalls;
    *major = 2;
    *minor = 8;
    *sub = 1;
}

namespace {

void* entry(const hostdouble::PluginLibrary& library, const char* name)
{
    void* slot = library.symbol(name);
    EXPECT_NE(slot, nullptr) << name;
    void* value = nullptr;
    if (slot != nullptr) std::memcpy(&value, slot, sizeof value);
    return value;
}

void expectOnlyVersionBound(const hostdouble::PluginLibrary& library)
{
    EXPECT_EQ(entry(library, "zrGetVersionOfCortiLoomZR"), reinterpret_cast<void*>(&zrGetVersionOfCortiLoomZR));
    int unbound = 0;
#define COUNT_NULL(result, name, parameters) unbound += entry(library, #name) == nullptr ? 1 : 0;
    CLZR_OPTIONAL_HOST_FUNCTIONS(COUNT_NULL)
#undef COUNT_NULL
    EXPECT_EQ(unbound, 189);
}

}  // namespace

TEST(BindingVersionOnly, InitSucceedsAndTheRestStayNull)
{
    const hostdouble::PluginLibrary library(MAPBATCHER_LIBRARY);
    std::unique_ptr<CLZRPluginInterface> plugin(library.createPlugin());
    // 2.8.1 is accepted; the log tab, the log and every command's host
    // functions are missing and must not be called.
    EXPECT_TRUE(plugin->initPlugin());
    EXPECT_EQ(versionCalls, 1);
    expectOnlyVersionBound(library);
    EXPECT_TRUE(plugin->execute());
    plugin.reset();

    // Opened again with RTLD_GLOBAL, the library's own table symbols join the
    // program's lookup scope, and looking the names up finds them there.
    // Those must count as not found, or the plug-in would call into its data.
    const hostdouble::PluginLibrary global(MAPBATCHER_LIBRARY, true);
    plugin.reset(global.createPlugin());
    EXPECT_TRUE(plugin->initPlugin());
    expectOnlyVersionBound(global);
    EXPECT_TRUE(plugin->execute());
}
