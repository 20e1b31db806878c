// Identity, initialisation and destruction, with the library loaded into a
// host executable that exports every host function.
#include <algorithm>
#include <string>
#include <vector>

#include "loaded_plugin.h"

using hostdouble::host;
using Lines = std::vector<std::string>;

TEST_F(LoadedPlugin, IdentityStringsAreExact)
{
    const hostdouble::PluginLibrary& lib = pluginLibrary();
    // The version is the build's (project(VERSION)); the forms around it are fixed.
    const std::string version = MAPBATCHER_PROJECT_VERSION;
    // The script name carries the version without its dots, so a version of "1.2.3" would give
    // "123" and "mapbatcher_v123.js".
    std::string digits = version;
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    EXPECT_EQ(std::string(lib.getPluginName()), "mapbatcher (v" + version + ")");
    EXPECT_STREQ(lib.getPluginDescription(), "Plugin to calculate multiple GLMs<br>");
    EXPECT_EQ(std::string(lib.getPluginVersion()), version);
    EXPECT_EQ(std::string(lib.getGUIScript()), "mapbatcher_v" + digits + ".js");
    ASSERT_NE(lib.getHelpFile(), nullptr);
    EXPECT_STREQ(lib.getHelpFile(), "");
    // "<i>" name "</i>, " firm
    const std::string author = lib.getAuthor();
    // Searching backwards from position 0 can match only at index 0, which makes this a plain
    // prefix test.
    ASSERT_EQ(author.rfind("<i>", 0), 0u) << author;
    const auto close = author.find("</i>, ");
    ASSERT_NE(close, std::string::npos) << author;
    // "<i>" fills indices 0 to 2, so a separator found at 3 would mean an empty name.
    EXPECT_GT(close, 3u);
    // The separator is six characters long, so the text must run past close + 6 for anything to
    // follow it.
    EXPECT_GT(author.size(), close + 6) << "no firm after the name";
    EXPECT_TRUE(host().trace.empty()) << "identity queries must not call the host";
}

TEST_F(LoadedPlugin, HostVersionDecidesInitialisation)
{
    struct Case {
        int version[3];
        bool accepted;
    };
    // The cases sit around the 2.8.0 boundary: 2.7.99 shows that a high last number can't make up
    // for a low middle one, 3.0.0 that a higher first number outweighs a lower middle one, and
    // 2.8.-1 that the last number counts too.
    const Case cases[] = {{{2, 8, 0}, true}, {{2, 7, 99}, false}, {{3, 0, 0}, true}, {{2, 9, 0}, true},
                          {{1, 99, 99}, false}, {{2, 8, -1}, false}};
    for (const Case& c : cases) {
        const std::string version = std::to_string(c.version[0]) + "." + std::to_string(c.version[1]) + "." +
                                    std::to_string(c.version[2]);
        SCOPED_TRACE(version);
        // The trace, log and message boxes are compared whole below, so nothing may carry over
        // from the previous case. The version goes in after the reset and before initPlugin, which
        // asks for it.
        hostdouble::reset();
        std::copy(std::begin(c.version), std::end(c.version), host().version);
        auto plugin = createPlugin();
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->initPlugin(), c.accepted);
        const std::string asked = "zrGetVersionOfCortiLoomZR() -> " + version;
        if (c.accepted) {
            // Comparing the whole trace fixes the order of the calls and also fails on any extra
            // one.
            EXPECT_EQ(host().trace, (Lines{asked, "zrShowLogTab()", "zrLogText(\"Running mapbatcher...\")"}));
            EXPECT_TRUE(host().messageBoxes.empty());
        } else {
            EXPECT_EQ(host().trace,
                      (Lines{asked, "zrMessageBox(\"Can not execute this plugin - CortiLoomZR version 2.8.0 or "
                                    "higher required.\")"}));
            EXPECT_TRUE(host().log.empty());
        }
        // Destroyed after either outcome: the log entry is bound by now.
        host().log.clear();
        // Releasing the plugin here, not at the end of the iteration, lets the line written during
        // destruction be checked.
        plugin.reset();
        EXPECT_EQ(host().log, (Lines{"mapbatcher finished."}));
    }
}

TEST_F(LoadedPlugin, BindingSetsEveryEntryToTheHostFunctionOfTheSameName)
{
    auto plugin = createPlugin();
    ASSERT_TRUE(plugin->initPlugin());
    // If an entry dropped out of the list, the macro would just expand to fewer checks and still
    // pass; the total catches that.
    int checked = 0;
// The table is looked up by the stringized name, while &::name takes the address of the host
// executable's own function.
#define CHECK_ENTRY(result, name, parameters)                                  \
    EXPECT_EQ(tableEntry(#name), reinterpret_cast<void*>(&::name)) << #name; \
    ++checked;
    CLZR_HOST_FUNCTIONS(CHECK_ENTRY)
#undef CHECK_ENTRY
    EXPECT_EQ(checked, 190);
}

TEST_F(LoadedPlugin, EveryInitialisationBindsAgain)
{
    auto first = createPlugin();
    ASSERT_TRUE(first->initPlugin());
    {
        Unbound lost("zrLinkMTCToCurrentSRF");
        // Without a null entry here, the match after the second initialisation could be left over
        // from the first.
        ASSERT_EQ(tableEntry("zrLinkMTCToCurrentSRF"), nullptr);
        auto second = createPlugin();
        ASSERT_TRUE(second->initPlugin());
        EXPECT_EQ(tableEntry("zrLinkMTCToCurrentSRF"), reinterpret_cast<void*>(&zrLinkMTCToCurrentSRF));
    }
    // The library's own InitZRAccess, exported with C++ linkage.
    auto bind = reinterpret_cast<bool (*)()>(pluginLibrary().symbol("_Z12InitZRAccessv"));
    // The mangled name encodes the empty parameter list but not the return type, so finding the
    // symbol doesn't confirm the bool in the cast.
    ASSERT_NE(bind, nullptr);
    Unbound lost("zrShowLogTab");
    EXPECT_TRUE(bind());
    EXPECT_EQ(tableEntry("zrShowLogTab"), reinterpret_cast<void*>(&zrShowLogTab));
}

TEST_F(LoadedPlugin, UnsimulatedHostFunctionsSaySo)
{
    auto plugin = createPlugin();
    ASSERT_TRUE(plugin->initPlugin());
    // Drops the calls recorded during initialisation, so the final comparison sees just the two
    // made below.
    host().trace.clear();
    // Through the plug-in's bound entries, as the plug-in would call them.
    auto plot = reinterpret_cast<int (*)(const char*, int, const float*, const float*)>(tableEntry("zrPlotLine"));
    // Table entries are untyped pointers, so each cast has to repeat the host function's exact
    // signature; calling through a different one is undefined behaviour.
    auto mask = reinterpret_cast<unsigned char* (*)()>(tableEntry("zrGetMaskOfCurrentVMR"));
    ASSERT_NE(plot, nullptr);
    ASSERT_NE(mask, nullptr);
    // An unsimulated function returns zero or null and records its name with empty parentheses,
    // even when arguments were passed.
    EXPECT_EQ(plot("t", 0, nullptr, nullptr), 0);
    EXPECT_EQ(mask(), nullptr);
    EXPECT_EQ(host().trace, (Lines{"zrPlotLine() not simulated", "zrGetMaskOfCurrentVMR() not simulated"}));
}
