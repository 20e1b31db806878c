// Binding in a process that exports none of the host's names, and the version
// comparison. This executable links the library directly and names the table
// entries below, so the linker gives it copy-relocated copies of them, which
// the program then exports: looking the names up finds those copies of the
// table, not host functions, and they must count as not found.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>

#include "plugin/CLZRAccess.h"
#include "plugin/mapbatcher.h"

TEST(BindingNone, InitFailsAndEveryEntryStaysNull)
{
    EXPECT_FALSE(InitZRAccess());
    int unbound = 0;
#define COUNT_NULL(result, name, parameters) unbound += name == nullptr ? 1 : 0;
    CLZR_HOST_FUNCTIONS(COUNT_NULL)
#undef COUNT_NULL
    EXPECT_EQ(unbound, 190);

    // The same through the library's own symbols, which the binding writes.
    void* library = dlopen(MAPBATCHER_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    int unboundInLibrary = 0;
#define COUNT_NULL_IN_LIBRARY(result, name, parameters)            \
    {                                                              \
        void* value = &library;                                    \
        void* slot = dlsym(library, #name);                        \
        if (slot != nullptr) std::memcpy(&value, slot, sizeof value); \
        unboundInLibrary += value == nullptr ? 1 : 0;              \
    }
    CLZR_HOST_FUNCTIONS(COUNT_NULL_IN_LIBRARY)
#undef COUNT_NULL_IN_LIBRARY
    EXPECT_EQ(unboundInLibrary, 190);
    dlclose(library);

    // initPlugin refuses silently and the destructor has no log to write to;
    // calling any entry here would jump to null or into the table itself.
    std::unique_ptr<CLZRPluginInterface> plugin(createPlugin());
    ASSERT_NE(plugin, nullptr);
    EXPECT_FALSE(plugin->initPlugin());
    plugin.reset();
}

TEST(VersionComparison, ComparesTriplesInOrder)
{
    struct Case {
        int major, minor, sub;
        bool atLeast280;
    };
    const Case cases[] = {
        {2, 8, 0, true},   {2, 7, 9, false}, {3, 0, 0, true},   {2, 9, 0, true},
        {1, 99, 99, false}, {2, 8, -1, false},        {3, -5, -5, true}, {2, 7, 99, false},
        {2, 8, 1, true},   {-2, 8, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << "." << c.sub);
        EXPECT_EQ(checkVersionGreaterEqualVersion(c.major, c.minor, c.sub, 2, 8, 0), c.atLeast280);
    }
    EXPECT_TRUE(checkVersionGreaterEqualVersion(0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(checkVersionGreaterEqualVersion(5, 1, 0, 5, 1, 1));
}
