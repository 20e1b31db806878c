// The forcing rule of the instruction-set dispatch: CI runs the whole suite
// once per level through MAPBATCHER_ISA, so a request must take effect, and
// must never raise the level above what the CPU supports.
#include "numerics/cpu_dispatch.h"

#include <gtest/gtest.h>

namespace {

using mapbatcher::isa::capped;
using mapbatcher::isa::Level;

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

}  // namespace
