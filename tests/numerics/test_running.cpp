#include "numerics/stat.h"
#include "golden/running_grid.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// An empty want is not checked.
void expect_value(float got, const std::string& want, const char* what)
{
    if (want.empty()) return;
    EXPECT_TRUE(support::shows(got, want)) << what;
}

struct State {
    // The routines take these members by reference and update them in place, so a new stream needs
    // a fresh State.
    float N = 0, Sx = 0, Sy = 0, Vx = 0, Vy = 0, Cxy = 0;
};

// What is known after one pair of a stream; empty fields are not checked.
struct After {
    float x, y;
    // Table rows fill these by position, so the order here must match the rows.
    std::string N, Sx, Sy, Vx, Vy, Cxy, r, intercept, slope, mean_y;
};

struct Stream {
    const char* name;
    std::vector<After> pairs;
};

// The expected sums add each pair's deviations from means that already include it: (2, 4) after
// (1, 2) gives means 1.5 and 3, so Vx = 0.5² = 0.25, Vy = 1 and Cxy = 0.5. With x constant Vx
// stays 0, and the rows want r and slope 0 and the intercept equal to mean_y.
const Stream streams[] = {
    {"rising",
     {{1, 2, "1", "1", "2", "0", "0", "0", "0", "2", "0", "2"},
      {2, 4, "2", "3", "6", "0.25", "1", "0.5", "1", "0", "2", "3"},
      // Not the batch values: the slope would be 1.5.
      {3, 5, "3", "6", "11", "1.25", "2.7777777", "1.8333333", "0.9838699", "0.7333336",
       "1.4666666", "3.6666667"}}},
    {"falling",
     {{1, 3, "", "", "", "", "", "", "0", "3", "0", "3"},
      {2, 1, "", "", "", "", "", "", "-1", "", "-2", "2"},
      // The batch Pearson coefficient would be -0.5.
      {3, 2, "3", "6", "6", "", "", "", "-0.4472136", "2.8", "-0.4", "2"}}},
    {"identity",
     {{1, 1, "", "", "", "", "", "", "0", "1", "0", "1"},
      {2, 2, "", "", "", "", "", "", "1", "0", "1", "1.5"},
      {3, 3, "", "", "", "", "", "", "1", "0", "1", "2"},
      {4, 4, "4", "10", "10", "3.5", "3.5", "3.5", "1", "0", "1", "2.5"}}},
    {"constant x",
     {{5, 5, "", "", "", "0", "0", "0", "0", "5", "0", "5"},
      {5, 6, "", "", "", "0", "", "0", "0", "5.5", "0", "5.5"},
      {5, 7, "3", "15", "18", "0", "", "0", "0", "6", "0", "6"}}},
};

TEST(Running, WorkedStreamsStateByState)
{
    for (const Stream& s : streams) {
        // pearsn_inc and regr_inc each follow the stream on their own state;
        // both must update it identically.
        State p;
        State q;
        int step = 0;
        for (const After& a : s.pairs) {
            SCOPED_TRACE(std::string(s.name) + " pair " + std::to_string(++step));
            // No row expects -9, so a checked output that was never written fails.
            float r = -9;
            float intercept = -9, slope = -9, mean_y = -9;
            pearsn_inc(a.x, a.y, p.N, p.Sx, p.Sy, p.Vx, p.Vy, p.Cxy, &r);
            regr_inc(a.x, a.y, q.N, q.Sx, q.Sy, q.Vx, q.Vy, q.Cxy, &intercept, &slope, &mean_y);
            EXPECT_EQ(std::vector<float>({p.N, p.Sx, p.Sy, p.Vx, p.Vy, p.Cxy}),
                      std::vector<float>({q.N, q.Sx, q.Sy, q.Vx, q.Vy, q.Cxy}));
            expect_value(p.N, a.N, "N");
            expect_value(p.Sx, a.Sx, "Sx");
            expect_value(p.Sy, a.Sy, "Sy");
            expect_value(p.Vx, a.Vx, "Vx");
            expect_value(p.Vy, a.Vy, "Vy");
            expect_value(p.Cxy, a.Cxy, "Cxy");
            expect_value(r, a.r, "r");
            expect_value(intercept, a.intercept, "intercept");
            expect_value(slope, a.slope, "slope");
            expect_value(mean_y, a.mean_y, "mean_y");
        }
    }
}

TEST(Running, OneStateSharedByBothRoutinesCountsEachCall)
{
    State s;
    float r, intercept, slope, mean_y;
    pearsn_inc(1, 2, s.N, s.Sx, s.Sy, s.Vx, s.Vy, s.Cxy, &r);
    regr_inc(3, 5, s.N, s.Sx, s.Sy, s.Vx, s.Vy, s.Cxy, &intercept, &slope, &mean_y);
    EXPECT_EQ(s.N, 2.0f);
    EXPECT_EQ(s.Sx, 4.0f);
    EXPECT_EQ(slope, 1.5f);  // Cxy 1.5 over Vx 1
    regr_inc(3, 5, s.N, s.Sx, s.Sy, s.Vx, s.Vy, s.Cxy, &intercept, &slope, &mean_y);
    EXPECT_EQ(s.N, 3.0f);
}

// A stream that met a NaN reports NaN, from that pair on, for every output
// derived from the sample that held it: the guards (a positive root, Vx > 0)
// must not turn it into r = 0 or slope = 0. The NaN comes first, later,
// in x or in y, and with a constant x whose Vx stays 0.
TEST(Running, NanInTheStreamGivesNan)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> pairs;
        bool y_clean;  // mean_y stays a number
    };
    const Case cases[] = {
        {"x of the first pair", {{nan, 1}, {2, 3}, {3, 2}}, true},
        {"x of the third pair", {{1, 1}, {2, 3}, {nan, 2}, {4, 4}}, true},
        {"y of the second pair", {{1, 1}, {2, nan}, {3, 2}}, false},
        {"constant x, y of the first pair", {{5, nan}, {5, 6}, {5, 7}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State a, b;
        bool seen = false;
        for (auto [x, y] : c.pairs) {
            seen = seen || std::isnan(x) || std::isnan(y);
            float r, intercept, slope, mean_y;
            pearsn_inc(x, y, a.N, a.Sx, a.Sy, a.Vx, a.Vy, a.Cxy, &r);
            regr_inc(x, y, b.N, b.Sx, b.Sy, b.Vx, b.Vy, b.Cxy, &intercept, &slope, &mean_y);
            if (!seen) continue;
            EXPECT_TRUE(std::isnan(r)) << r;
            EXPECT_TRUE(std::isnan(slope)) << slope;
            EXPECT_TRUE(std::isnan(intercept)) << intercept;
            EXPECT_EQ(std::isnan(mean_y), !c.y_clean) << mean_y;
        }
    }
}

// Today's results, bit for bit, over a fixed grid (see the table's head).
#include "golden/running.inc"

TEST(Running, PinnedBitsOverAGrid)
{
    for (const std::string& d : golden::differences(golden::running_run(), running_pinned)) ADD_FAILURE() << d;
}

}  // namespace
