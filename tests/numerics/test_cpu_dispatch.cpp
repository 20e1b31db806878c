// The forcing rule of the instruction-set dispatch: CI runs the whole suite
// once per level through MAPBATCHER_ISA, so a request must take effect, and
// must never raise the level above what the CPU supports; a request that is
// not used as given says so.
#include "numerics/cpu_dispatch.h"
#include "numerics/dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using mapbatcher::isa::capped;
using mapbatcher::isa::Level;
using mapbatcher::isa::request_note;

TEST(CpuDispatch, RequestLowersButNeverRaisesTheLevel)
{
    struct Case {
        const char* request;
        Level supported;
        Level expected;
    };
    const Case cases[] = {
        {nullptr, Level::v4, Level::v4},       {"baseline", Level::v4, Level::baseline},
        {"v3", Level::v4, Level::v3},          {"v4", Level::v4, Level::v4},
        {"v4", Level::v3, Level::v3},          {"v3", Level::baseline, Level::baseline},
        {"", Level::v3, Level::v3},            {"V3", Level::v4, Level::v4},
        {"avx2", Level::v4, Level::v4},        {"v3 ", Level::v4, Level::v4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request ? c.request : "(unset)");
        EXPECT_EQ(capped(c.request, c.supported), c.expected);
    }
}

#if MAPBATCHER_X86_DISPATCH
TEST(CpuDispatch, RequestNotUsedAsGivenIsNamed)
{
    struct Case {
        const char* request;
        Level supported;
        const char* note;
    };
    const Case cases[] = {
        {nullptr, Level::v4, ""},
        {"", Level::v4, ""},
        {"baseline", Level::v4, ""},
        {"v3", Level::v3, ""},
        {"bogus", Level::v4, "mapbatcher: MAPBATCHER_ISA=bogus is not baseline, v3 or v4; using v4 (the CPU's best)"},
        {"V3", Level::v3, "mapbatcher: MAPBATCHER_ISA=V3 is not baseline, v3 or v4; using v3 (the CPU's best)"},
        {"v4", Level::v3, "mapbatcher: MAPBATCHER_ISA=v4 is beyond this CPU; using v3 (the CPU's best)"},
        {"v3", Level::baseline, "mapbatcher: MAPBATCHER_ISA=v3 is beyond this CPU; using baseline (the CPU's best)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request ? c.request : "(unset)");
        char note[256] = "untouched";
        const std::size_t length = request_note(c.request, c.supported, note, sizeof note);
        EXPECT_EQ(length, std::strlen(c.note));
        if (length > 0) {
            EXPECT_STREQ(note, c.note);
        }
    }
}

// The levels this CPU supports, as the dynamic loader reports them: an oracle
// apart from the library's own detection.
bool loader_supports(const char* level)
{
    FILE* help = popen("/lib64/ld-linux-x86-64.so.2 --help 2>/dev/null", "r");
    if (help == nullptr) return false;
    const std::string wanted = std::string("x86-64-") + level + " (supported";
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, help) != nullptr) found = found || std::strstr(line, wanted.c_str());
    pclose(help);
    return found;
}

// CI runs the suite once per level with MAPBATCHER_ISA set; a misread
// variable would run every row at the CPU's best and test only one level.
// Whatever this process was given, the query must name the level that the
// forcing rule gives.
TEST(CpuDispatch, TheForcedLevelIsTheOneInUse)
{
    const bool v3 = loader_supports("v3");
    const bool v4 = v3 && loader_supports("v4");
    if (!v3 && !loader_supports("v2")) GTEST_SKIP() << "the dynamic loader lists no levels";
    const char* best = v4 ? "v4" : v3 ? "v3" : "baseline";
    const char* request = std::getenv("MAPBATCHER_ISA");
    std::string expected = best;
    if (request != nullptr) {
        if (std::strcmp(request, "baseline") == 0) expected = "baseline";
        if (std::strcmp(request, "v3") == 0 && v3) expected = "v3";
    }
    SCOPED_TRACE(request ? request : "(unset)");
    EXPECT_EQ(mapbatcher_dispatch_level(), expected);
}

// The warning reaches stderr once, at the first use, in a fresh process.
TEST(CpuDispatch, UnknownRequestWarnsAtFirstUse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("MAPBATCHER_ISA", "bogus", 1);
            const std::string first = mapbatcher_dispatch_level();
            const std::string again = mapbatcher_dispatch_level();
            std::fprintf(stderr, "in use: %s\n", first.c_str());
            std::exit(first == again && first != "bogus" ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "^mapbatcher: MAPBATCHER_ISA=bogus is not baseline, v3 or v4; using (v4|v3|baseline) "
        "\\(the CPU's best\\)\nin use: (v4|v3|baseline)\n$");
}
#else
TEST(CpuDispatch, OnlyThePortablePathExists)
{
    EXPECT_STREQ(mapbatcher_dispatch_level(), "portable");
}
#endif

}  // namespace
