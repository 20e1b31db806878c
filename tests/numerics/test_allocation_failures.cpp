// Each work-array allocation of a routine fails in turn, with the throwing
// handler installed: the routine reports the allocator's message, releases
// what it already had (CI runs this binary under valgrind with leak checks),
// and the next call gives the bits of a process where nothing failed.
//
// The failures come from a malloc of this executable that stands in front of
// the C library's: the library's calls reach it, as every call to malloc in
// the process does. A sanitizer has its own malloc, which this one would
// displace, so these tests only run in builds without one.
#include "numerics/stat.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MAPBATCHER_OWN_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MAPBATCHER_OWN_MALLOC 1
#endif

// 0: every request is met. k > 0: requests are counted, and the k-th from
// now is refused (once). counted: requests since the last arming. Of external
// linkage: with internal linkage the compiler may take it that no call out of
// this file changes them, as a call into the library reaches malloc here.
long fail_at = 0;
long counted = 0;

#if !defined(MAPBATCHER_OWN_MALLOC)
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* malloc(std::size_t size)
{
    if (fail_at > 0 && ++counted == fail_at) {
        fail_at = 0;
        return nullptr;
    }
    return __libc_malloc(size);
}
#endif

namespace {

using support::Mat;
using support::Vec;
using Results = std::vector<float>;

std::vector<std::uint32_t> bits(const Results& r)
{
    std::vector<std::uint32_t> out(r.size());
    if (!r.empty()) std::memcpy(out.data(), r.data(), r.size() * sizeof(float));
    return out;
}

// The arrays of each call are made before the count starts, so that only
// the routine's own requests are counted.
struct Case {
    const char* name;
    // Arms fail_at = k just before the routine (when fail), disarms right
    // after it.
    Results (*run)(bool fail, long k);
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void arm(bool fail, long k)
{
    counted = 0;
    fail_at = fail ? k : 0;
}

Results solve(bool fail, long k)
{
    Mat a({{4, -2, 1}, {3, 6, -4}, {2, 1, 8}}), b(support::Rows{{12}, {-25}, {32}});
    arm(fail, k);
    gaussj(a, 3, b, 1);
    fail_at = 0;
    Results r;
    for (const auto& row : a.values()) r.insert(r.end(), row.begin(), row.end());
    for (const auto& row : b.values()) r.push_back(row[0]);
    return r;
}

Results ranks(bool fail, long k)
{
    const float x[] = {0, 3, 1, 4, 1, 5, 9, 2}, y[] = {0, 2, 7, 1, 8, 2, 8, 1};
    Results r(5);
    arm(fail, k);
    spear(x, y, 7, &r[0], &r[1], &r[2], &r[3], &r[4]);
    fail_at = 0;
    return r;
}

Results sorted(bool fail, long k)
{
    Vec v{5, -1, 4, 2, 2, 0.5f, 7, -3, 1, 8, 6, 0}, w{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    arm(fail, k);
    sort2(12, v, w);
    fail_at = 0;
    Results r = v.values();
    const Results carried = w.values();
    r.insert(r.end(), carried.begin(), carried.end());
    return r;
}

Results poly_fit(bool fail, long k)
{
    const int n = 12, terms = 3;
    Vec x(n), y(n), sigma(n, 0.5f), params(terms), w(terms);
    for (int i = 1; i <= n; i++) {
        x[i] = 0.25f * static_cast<float>(i);
        y[i] = 1.0f + x[i] * (0.5f - 0.75f * x[i]) + (i % 3 == 0 ? 0.01f : -0.005f);
    }
    Mat u(n, terms), v(terms);
    float chi2 = -1;
    arm(fail, k);
    svdfit(x, y, sigma, n, params, terms, u, v, w, &chi2, fpoly);
    fail_at = 0;
    Results r = params.values();
    r.push_back(chi2);
    return r;
}

Results gauss_fit(bool fail, long k)
{
    const int n = 20;
    Vec x(n), y(n), sigma(n, 0.1f), params{1.5f, 0.2f, 1.3f};
    for (int i = 1; i <= n; i++) {
        x[i] = -2.0f + 0.2f * static_cast<float>(i);
        y[i] = static_cast<float>(2 * std::exp(-double{x[i]} * x[i]));
    }
    std::vector<int> mask{0, 1, 1, 1};
    Mat covariance(3), curvature(3);
    float chi2 = 0, lambda = -1;
    arm(fail, k);
    for (int s = 0; s < 6; s++)
        mrqmin(x, y, sigma, n, params, mask.data(), 3, covariance, curvature, &chi2, fgauss, &lambda);
    lambda = 0;
    mrqmin(x, y, sigma, n, params, mask.data(), 3, covariance, curvature, &chi2, fgauss, &lambda);
    fail_at = 0;
    Results r = params.values();
    r.push_back(chi2);
    for (const auto& row : covariance.values()) r.insert(r.end(), row.begin(), row.end());
    return r;
}

class EachAllocationFails : public testing::TestWithParam<Case> {};

TEST_P(EachAllocationFails, ReportsReleasesAndLeavesTheNextCallAsBefore)
{
#if defined(MAPBATCHER_OWN_MALLOC)
    GTEST_SKIP() << "the sanitizer's malloc cannot be made to fail on request";
#endif
    const Case& c = GetParam();
    const Results before = c.run(false, 0);
    // Count the routine's requests in a run where all are met.
    c.run(true, 1L << 62);
    const long requests = counted;
    ASSERT_GT(requests, 0) << "the routine allocates nothing";
    for (long k = 1; k <= requests; k++) {
        SCOPED_TRACE("request " + std::to_string(k) + " of " + std::to_string(requests));
        {
            const mapbatcher_numerics::throwing_nrerror_scope throwing;
            try {
                // A request with a way around it (svdcmp's copy of a tall
                // matrix) is no failure: the result must then be the same.
                EXPECT_EQ(bits(c.run(true, k)), bits(before)) << "returned after the refusal";
            } catch (const mapbatcher_numerics::numerics_error& e) {
                EXPECT_EQ(std::string(e.what()).rfind("allocation failure", 0), 0u) << e.what();
            }
            fail_at = 0;
        }
        EXPECT_EQ(bits(c.run(false, 0)), bits(before));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routines, EachAllocationFails,
    testing::Values(Case{"gaussj", solve}, Case{"spear", ranks}, Case{"sort2", sorted},
                    Case{"svdfit", poly_fit}, Case{"mrqmin", gauss_fit}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
