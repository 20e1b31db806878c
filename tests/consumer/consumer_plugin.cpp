// The plug-in half of the consumer (see consumer.cpp).
#include <cstdio>
#include <cstring>

#ifdef MAPBATCHER_PREFIXED_INCLUDES
#include <mapbatcher/plugin/mapbatcher.h>  // first: it alone must find its siblings
#include <mapbatcher/plugin/CLZRAccess.h>
#include <mapbatcher/plugin/CLZRHostAPI.h>
#else
#include "plugin/mapbatcher.h"
#include "plugin/CLZRAccess.h"
#include "plugin/CLZRHostAPI.h"
#endif

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

#define COUNT_ENTRY(result, name, parameters) +1
static_assert(0 CLZR_HOST_FUNCTIONS(COUNT_ENTRY) == 190, "the host API lists 190 functions");
#undef COUNT_ENTRY

void pluginHalf()
{
#ifdef MAPBATCHER_EXPECTED_VERSION  // built as a user would, it is not given
    check(std::strcmp(getPluginVersion(), MAPBATCHER_EXPECTED_VERSION) == 0,
          "getPluginVersion() is the package's version");
#endif
    // This program exports no host functions: the table stays unbound and
    // the plug-in refuses to start.
    check(zrLogText == nullptr, "host table entries are null before binding");
    check(!InitZRAccess(), "InitZRAccess fails outside a host");
    CLZRPluginInterface* plugin = createPlugin();
    check(plugin != nullptr && !plugin->initPlugin(), "a created plug-in refuses to start outside a host");
    delete plugin;
}

}  // namespace

int plugin_half_failures()
{
    pluginHalf();
    return failures;
}
