// Binding in a process that exports the host's version function and, under
// the names of two other host functions, data: a thread-local variable and an
// ordinary one. Neither is code, and calling either would jump into data, so
// both entries must stay null. A thread-local variable is the harder case:
// the loader hands back the calling thread's copy, an address that lies in no
// loaded object.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/plugin_library.h"
#include "plugin/CLZRPluginInterface.h"

extern "C" void zrGetVersionOfCortiLoomZR(int* major, int* minor, int* sub)
{
    *major = 2;
    *minor = 8;
    *sub = 1;
}

// Host functions that initPlugin and execute never call: a wrong binding
// shows in the table, not as a crash.
extern "C" {
__attribute__((visibility("default"))) thread_local long zrCloseAllPlots = 1;
__attribute__((visibility("default"))) long zrPlotPoints[4] = {1, 2, 3, 4};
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

}  // namespace

TEST(BindingData, DataUnderAHostFunctionsNameIsNotBound)
{
    // The variables are used, so that they are kept and exported.
    ASSERT_EQ(zrCloseAllPlots + zrPlotPoints[0], 2);
    const hostdouble::PluginLibrary library(MAPBATCHER_LIBRARY);
    std::unique_ptr<CLZRPluginInterface> plugin(library.createPlugin());
    EXPECT_TRUE(plugin->initPlugin());
    EXPECT_EQ(entry(library, "zrGetVersionOfCortiLoomZR"), reinterpret_cast<void*>(&zrGetVersionOfCortiLoomZR));
    EXPECT_EQ(entry(library, "zrCloseAllPlots"), nullptr) << "a thread-local variable was bound";
    EXPECT_EQ(entry(library, "zrPlotPoints"), nullptr) << "a data object was bound";
}
