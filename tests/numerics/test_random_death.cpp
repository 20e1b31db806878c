// The first ran1 call of a process restarts whatever the seed, and gasdev's
// cache lives as long as the process. These tests therefore run their body
// in a freshly started copy of the test program ("threadsafe" death tests
// re-execute it), which exits 0 when every check held and otherwise prints
// what failed. Where the program cannot execute itself (MAPBATCHER_FORK_ONLY,
// under an emulator) the copy is a fork: as fresh, since no test draws a
// deviate outside a death test's body.
#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifndef MAPBATCHER_FORK_ONLY
#define MAPBATCHER_FORK_ONLY 0
#endif

namespace {

int failures = 0;

void expect_digits(float got, const char* want, const char* what)
{
    const testing::AssertionResult shown = support::shows(got, want);
    if (!shown) {
        std::fprintf(stderr, "%s: %s\n", what, shown.message());
        failures++;
    }
}

void expect_true(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        failures++;
    }
}

[[noreturn]] void finish() { std::exit(failures == 0 ? 0 : 1); }

class FreshProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, MAPBATCHER_FORK_ONLY ? "fast" : "threadsafe");
    }
};

const char* const minus_one[] = {"0.41599935", "0.09196489", "0.75641048", "0.52970022",
                                 "0.93043649"};

TEST_F(FreshProcessTest, FirstCallRestartsTakingAPositiveSeedAsOne)
{
    EXPECT_EXIT(
        {
            long seed = 7;
            long states[5];
            for (int i = 0; i < 5; i++) {
                expect_digits(ran1(&seed), minus_one[i], "ran1 from 7");
                states[i] = seed;
            }
            seed = -1;
            for (long state : states) {
                ran1(&seed);
                expect_true(seed == state, "states differ from those of seed -1");
            }
            finish();
        },
        testing::ExitedWithCode(0), "^$");
}

TEST_F(FreshProcessTest, GasdevReferenceSequence)
{
    EXPECT_EXIT(
        {
            long seed = -1;
            for (const char* want : {"-0.83685398", "-0.17227997", "0.18711761", "1.6154398"})
                expect_digits(gasdev(&seed), want, "gasdev from -1");
            finish();
        },
        testing::ExitedWithCode(0), "^$");
}

TEST_F(FreshProcessTest, CachedDeviateOutlivesARestart)
{
    EXPECT_EXIT(
        {
            long seed = -1;
            expect_digits(gasdev(&seed), "-0.83685398", "first draw");
            seed = -1;  // restart requested while a deviate is cached
            expect_digits(gasdev(&seed), "-0.17227997", "cached deviate");
            expect_true(seed == -1, "the cached call looked at the seed");
            expect_digits(gasdev(&seed), "-0.83685398", "first draw after the restart");
            expect_true(seed > 0, "no restart on the drawing call");
            finish();
        },
        testing::ExitedWithCode(0), "^$");
}

}  // namespace
