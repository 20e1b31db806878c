// The dense linear algebra beside the LAPACK routines a user would call
// instead, on the same random single-precision input, in one run: OpenBLAS on
// one thread, and the reference LAPACK over the reference BLAS.
//
// Both peers export the same Fortran names, so neither is linked: each is
// loaded by its own path with RTLD_LOCAL | RTLD_DEEPBIND and called through
// the addresses dlsym finds in it. The reference BLAS is loaded first, so
// that the reference LAPACK's need of "libblas.so.3" is met by it and not by
// whatever the system's alternatives point to.
//
// Cases are named <routine>/<case>/<implementation> (ours, openblas_<peer>,
// lapack_<peer>) for scripts/bench.sh, which prints ours / each peer. Every
// side copies its input in each iteration when it destroys it. The peers get
// the column-major layout of the very matrix we get row by row, prepared
// outside the timing.
//
// gaussj forms the full inverse besides the solution (about n^3 flops against
// the 2/3 n^3 of an LU solve), and svdcmp forms U and V in full, so those
// ratios include that extra work.
#include "numerics/gaussj.h"
#include "numerics/jacobi.h"
#include "numerics/nrutil.h"
#include "numerics/svd.h"
#include "numerics/cpu_dispatch.h"
#include "numerics/svdfit.h"

#include "matrices.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using bench::column_major;
using bench::load;
using bench::random_block;
using bench::random_symmetric;
using bench::random_system;

using sgesv_t = void(const int*, const int*, float*, const int*, int*, float*, const int*, int*);
using sgetrf_t = void(const int*, const int*, float*, const int*, int*, int*);
using sgetri_t = void(const int*, float*, const int*, const int*, float*, const int*, int*);
using ssyev_t = void(const char*, const char*, const int*, float*, const int*, float*, float*,
                     const int*, int*, std::size_t, std::size_t);
using sgesvd_t = void(const char*, const char*, const int*, const int*, float*, const int*, float*,
                      float*, const int*, float*, const int*, float*, const int*, int*, std::size_t,
                      std::size_t);
using sgesdd_t = void(const char*, const int*, const int*, float*, const int*, float*, float*,
                      const int*, float*, const int*, float*, const int*, int*, int*, std::size_t);
using sgelss_t = void(const int*, const int*, const int*, float*, const int*, float*, const int*,
                      float*, const float*, int*, float*, const int*, int*);

// One LAPACK, loaded privately.
struct Peer {
    std::string prefix;  // "openblas_" or "lapack_"
    sgesv_t* sgesv = nullptr;
    sgetrf_t* sgetrf = nullptr;
    sgetri_t* sgetri = nullptr;
    ssyev_t* ssyev = nullptr;
    sgesvd_t* sgesvd = nullptr;
    sgesdd_t* sgesdd = nullptr;
    sgelss_t* sgelss = nullptr;

    Peer(std::string name, const char* path) : prefix(std::move(name))
    {
        void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (lib == nullptr) return;  // every case of this peer reports the skip
        sgesv = reinterpret_cast<sgesv_t*>(dlsym(lib, "sgesv_"));
        sgetrf = reinterpret_cast<sgetrf_t*>(dlsym(lib, "sgetrf_"));
        sgetri = reinterpret_cast<sgetri_t*>(dlsym(lib, "sgetri_"));
        ssyev = reinterpret_cast<ssyev_t*>(dlsym(lib, "ssyev_"));
        sgesvd = reinterpret_cast<sgesvd_t*>(dlsym(lib, "sgesvd_"));
        sgesdd = reinterpret_cast<sgesdd_t*>(dlsym(lib, "sgesdd_"));
        sgelss = reinterpret_cast<sgelss_t*>(dlsym(lib, "sgelss_"));
        // The library stays loaded for the life of the process.
    }
};

const std::vector<Peer>& peers()
{
    static const std::vector<Peer> loaded = [] {
        // Before OpenBLAS starts its thread pool; the call below makes sure.
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        dlopen(MAPBATCHER_REFERENCE_BLAS, RTLD_NOW | RTLD_LOCAL);
        std::vector<Peer> p;
        p.emplace_back("openblas_", MAPBATCHER_OPENBLAS);
        p.emplace_back("lapack_", MAPBATCHER_REFERENCE_LAPACK);
        if (void* lib = dlopen(MAPBATCHER_OPENBLAS, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
            if (auto set = reinterpret_cast<void (*)(int)>(dlsym(lib, "openblas_set_num_threads")))
                set(1);
        return p;
    }();
    return loaded;
}

bool missing(benchmark::State& state, const void* routine)
{
    if (routine != nullptr) return false;
    state.SkipWithError("peer library or routine not found");
    return true;
}

// ---- gaussj: one right-hand side ----

void ours_gaussj(benchmark::State& state, int n)
{
    const std::vector<float> x = random_system(n, 1);
    float** a = matrix(1, n, 1, n);
    float** b = matrix(1, n, 1, 1);
    for (auto _ : state) {
        load(a, x, 1);
        for (int i = 1; i <= n; i++) b[i][1] = 1.0f;
        gaussj(a, n, b, 1);
        benchmark::DoNotOptimize(b[1][1]);
    }
    free_matrix(b, 1, n, 1, 1);
    free_matrix(a, 1, n, 1, n);
}

void peer_sgesv(benchmark::State& state, const Peer* peer, int n)
{
    if (missing(state, reinterpret_cast<const void*>(peer->sgesv))) return;
    const int one = 1;
    const std::vector<float> x = column_major(random_system(n, 1), n, n);
    std::vector<float> a(x.size()), b(n);
    std::vector<int> pivots(n);
    int info = 0;
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        std::fill(b.begin(), b.end(), 1.0f);
        peer->sgesv(&n, &one, a.data(), &n, pivots.data(), b.data(), &n, &info);
        benchmark::DoNotOptimize(b[0]);
    }
    if (info != 0) state.SkipWithError("sgesv failed");
}

// ---- bounds ----
// A bound is the least work a routine's fixed steps leave, coded plainly at
// the dispatch level the library picks (its own cpu_dispatch, built into
// this program) and run beside the same peers: scripts/bench.sh prints
// "<case> bound" rows, the bound / each peer, which show how much of a
// target those steps take up alone, whatever the code around them.

// gaussj's full pivoting searches the whole remaining matrix after each
// step, so no step starts before the last has updated every element, and n
// rank-1 updates of the whole matrix remain whatever the order of the work.
// Here they are alone, with the pivots on the diagonal (no search, no
// swaps), each element's steps as gaussj takes them.
MAPBATCHER_ALWAYS_INLINE void gaussj_sweeps(float* __restrict a, float* __restrict b, int n)
{
    for (int k = 0; k < n; k++) {
        float* __restrict pivot_row = a + static_cast<std::size_t>(k) * n;
        const float inverse = 1.0f / pivot_row[k];
        pivot_row[k] = 1.0f;
        for (int j = 0; j < n; j++) pivot_row[j] *= inverse;
        b[k] *= inverse;
        for (int i = 0; i < n; i++) {
            if (i == k) continue;
            float* __restrict row = a + static_cast<std::size_t>(i) * n;
            const float factor = row[k];
            row[k] = 0.0f;
            for (int j = 0; j < n; j++) row[j] -= pivot_row[j] * factor;
            b[i] -= b[k] * factor;
        }
    }
}
void gaussj_sweeps_baseline(float* a, float* b, int n) { gaussj_sweeps(a, b, n); }
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void gaussj_sweeps_v3(float* a, float* b, int n) { gaussj_sweeps(a, b, n); }
MAPBATCHER_TARGET_V4 void gaussj_sweeps_v4(float* a, float* b, int n) { gaussj_sweeps(a, b, n); }
#endif

void bound_gaussj(benchmark::State& state, int n)
{
    static const auto sweeps = MAPBATCHER_DISPATCH(gaussj_sweeps);
    const std::vector<float> x = random_system(n, 1);
    std::vector<float> a(x.size()), b(n);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        std::fill(b.begin(), b.end(), 1.0f);
        sweeps(a.data(), b.data(), n);
        benchmark::DoNotOptimize(b[0]);
    }
}

// ---- the inverse ----

void ours_inverse(benchmark::State& state, int n)
{
    const std::vector<float> x = random_block(n, n, 3);
    float** a = matrix(0, n - 1, 0, n - 1);
    float** b = matrix(0, n - 1, 0, n - 1);
    load(a, x, 0);
    for (auto _ : state) {
        getInverseMatrixUsingSVD(a, b, n);  // leaves a as it was
        benchmark::DoNotOptimize(b[0][0]);
    }
    free_matrix(b, 0, n - 1, 0, n - 1);
    free_matrix(a, 0, n - 1, 0, n - 1);
}

void peer_lu_inverse(benchmark::State& state, const Peer* peer, int n)
{
    if (missing(state, reinterpret_cast<const void*>(peer->sgetri))) return;
    const std::vector<float> x = column_major(random_block(n, n, 3), n, n);
    std::vector<float> a(x.size());
    std::vector<int> pivots(n);
    int lwork = -1, info = 0;
    float query = 0.0f;
    peer->sgetri(&n, a.data(), &n, pivots.data(), &query, &lwork, &info);
    lwork = std::max(n, static_cast<int>(query));
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        peer->sgetrf(&n, &n, a.data(), &n, pivots.data(), &info);
        peer->sgetri(&n, a.data(), &n, pivots.data(), work.data(), &lwork, &info);
        benchmark::DoNotOptimize(a[0]);
    }
    if (info != 0) state.SkipWithError("sgetrf/sgetri failed");
}

// ---- jacobi: all eigenvalues and eigenvectors ----

void ours_jacobi(benchmark::State& state, int n)
{
    const std::vector<float> x = random_symmetric(n, 2);
    float** a = matrix(1, n, 1, n);
    float** v = matrix(1, n, 1, n);
    float* d = vector(1, n);
    int rotations = 0;
    for (auto _ : state) {
        load(a, x, 1);
        jacobi(a, n, d, v, &rotations);
        benchmark::DoNotOptimize(d[1]);
    }
    free_vector(d, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(a, 1, n, 1, n);
}

void peer_ssyev(benchmark::State& state, const Peer* peer, int n)
{
    if (missing(state, reinterpret_cast<const void*>(peer->ssyev))) return;
    const std::vector<float> x = random_symmetric(n, 2);
    std::vector<float> a(x.size()), w(n);
    int lwork = -1, info = 0;
    float query = 0.0f;
    peer->ssyev("V", "U", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        peer->ssyev("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
        benchmark::DoNotOptimize(w[0]);
    }
    if (info != 0) state.SkipWithError("ssyev failed");
}

// jacobi's fixed steps leave two kinds of work. The decisions are one
// chain: each a[p][q] waits for the rotation before it in its row (which
// turns it as a pair right of q), each rotation for a float division, two
// roots and three divisions in double, and d[p] for the last h; each sweep
// opens with the serial sum of |a[p][q]|. And each rotation turns n - 2
// pairs of a and n pairs of v, 8 flops a pair, none of which feeds back.
//
// bound_chain is that chain alone, replayed from a trace of the visits (a
// plain run of the stated steps, outside the timing, checked against jacobi's
// d and rotation count): every visit's a[p][q] is formed from the row's last
// rotation as the stated steps form it, and the values that come from
// earlier rows, at least a row of visits back, are taken as given. As
// jacobi does, theta's quotient of two floats is taken in float (rounding
// the double quotient to float gives float's quotient) and a t too small to
// change 1 + t * t takes c = 1, tau = t / 2 at once.
// bound_rotations is the rotations' flops alone, every pair laid out in two
// contiguous rows (no gathering for the pairs below p or between p and q).
// bound is the two in sequence: a routine that overlaps them could beat it,
// but not the larger of the two alone.
struct JacobiRotation {
    int p, q;
    float s, tau;
};

struct JacobiTrace {
    int n = 0;
    std::vector<float> d0;                  // the diagonal at the start, 1-based
    std::vector<std::vector<float>> upper;  // per sweep, |a[p][q]|'s terms at its start, in row order
    std::vector<float> x, y;                // per visit (see below)
    std::vector<char> carried;              // per visit: a rotation of its row came before it
    std::vector<JacobiRotation> rotations;
    std::vector<float> d;  // the eigenvalues
};

MAPBATCHER_ALWAYS_INLINE void jacobi_turn(float& x, float& y, float s, float tau)
{
    const float g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
}

// One decision of the stated steps. Returns whether it rotates, with its s,
// tau and h; a rotation's t * a[p][q] is h.
MAPBATCHER_ALWAYS_INLINE bool jacobi_decide(int sweep, float apq, float dp, float dq, float tresh, float& s,
                                            float& tau, float& h, bool& zero)
{
    const float g = 100.0f * std::fabs(apq);
    zero = false;
    if (sweep > 4 && std::fabs(dp) + g == std::fabs(dp) && std::fabs(dq) + g == std::fabs(dq)) {
        zero = true;
        return false;
    }
    if (!(std::fabs(apq) > tresh)) return false;
    const float diff = dq - dp;
    float t;
    if (std::fabs(diff) + g == std::fabs(diff)) {
        t = apq / diff;
    } else {
        const float theta = (0.5f * diff) / apq;
        const float theta2 = theta * theta;
        t = static_cast<float>(1.0 / (std::fabs(static_cast<double>(theta)) + std::sqrt(1.0 + static_cast<double>(theta2))));
        if (theta < 0.0f) t = -t;
    }
    const float tt = t * t + 1.0f;
    if (tt == 1.0f) {
        s = t;
        tau = 0.5f * t;
    } else {
        const float c = static_cast<float>(1.0 / std::sqrt(static_cast<double>(tt)));
        s = t * c;
        tau = static_cast<float>(static_cast<double>(s) / (1.0 + static_cast<double>(c)));
    }
    h = t * apq;
    return true;
}

// The stated steps, plainly, recording what the chain needs.
JacobiTrace trace_jacobi(const std::vector<float>& x, int n)
{
    JacobiTrace tr;
    tr.n = n;
    const auto at = [n](int p, int q) { return static_cast<std::size_t>(p - 1) * n + (q - 1); };
    std::vector<float> a(x), d(n + 1), b(n + 1), z(n + 1, 0.0f), before_x(n + 1), before_y(n + 1);
    for (int p = 1; p <= n; p++) b[p] = d[p] = a[at(p, p)];
    tr.d0 = d;
    for (int sweep = 1; sweep <= 50; sweep++) {
        std::vector<float> upper;
        float sm = 0.0f;
        for (int p = 1; p < n; p++)
            for (int q = p + 1; q <= n; q++) {
                upper.push_back(a[at(p, q)]);
                sm += std::fabs(a[at(p, q)]);
            }
        tr.upper.push_back(upper);
        if (sm == 0.0f) break;
        const float tresh = sweep < 4 ? static_cast<float>(0.2 * sm / static_cast<double>(n * n)) : 0.0f;
        for (int p = 1; p < n; p++) {
            bool rotated = false;
            for (int q = p + 1; q <= n; q++) {
                tr.carried.push_back(rotated);
                tr.x.push_back(rotated ? before_x[q] : a[at(p, q)]);
                tr.y.push_back(rotated ? before_y[q] : 0.0f);
                float s = 0, tau = 0, h = 0;
                bool zero = false;
                if (!jacobi_decide(sweep, a[at(p, q)], d[p], d[q], tresh, s, tau, h, zero)) {
                    if (zero) a[at(p, q)] = 0.0f;
                    continue;
                }
                z[p] -= h;
                z[q] += h;
                d[p] -= h;
                d[q] += h;
                a[at(p, q)] = 0.0f;
                for (int j = q + 1; j <= n; j++) {
                    before_x[j] = a[at(p, j)];
                    before_y[j] = a[at(q, j)];
                }
                for (int j = 1; j < p; j++) jacobi_turn(a[at(j, p)], a[at(j, q)], s, tau);
                for (int j = p + 1; j < q; j++) jacobi_turn(a[at(p, j)], a[at(j, q)], s, tau);
                for (int j = q + 1; j <= n; j++) jacobi_turn(a[at(p, j)], a[at(q, j)], s, tau);
                tr.rotations.push_back({p, q, s, tau});
                rotated = true;
            }
        }
        for (int p = 1; p <= n; p++) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0.0f;
        }
    }
    tr.d = d;
    return tr;
}

// The chain alone; d, b and z over 1..n, d and b holding the diagonal.
// Returns the rotations made.
MAPBATCHER_ALWAYS_INLINE int jacobi_chain(const JacobiTrace& tr, float* __restrict d, float* __restrict b,
                                          float* __restrict z)
{
    const int n = tr.n;
    std::size_t visit = 0;
    int rotations = 0;
    for (std::size_t sweep = 1; sweep <= tr.upper.size(); sweep++) {
        float sm = 0.0f;
        for (float e : tr.upper[sweep - 1]) sm += std::fabs(e);
        if (sm == 0.0f) break;
        const float tresh = sweep < 4 ? static_cast<float>(0.2 * sm / static_cast<double>(n * n)) : 0.0f;
        for (int p = 1; p < n; p++) {
            float last_s = 0.0f, last_tau = 0.0f;
            for (int q = p + 1; q <= n; q++, visit++) {
                const float x = tr.x[visit];
                const float apq = tr.carried[visit] ? x - last_s * (tr.y[visit] + x * last_tau) : x;
                float s, tau, h;
                bool zero;
                if (!jacobi_decide(static_cast<int>(sweep), apq, d[p], d[q], tresh, s, tau, h, zero)) continue;
                z[p] -= h;
                z[q] += h;
                d[p] -= h;
                d[q] += h;
                last_s = s;
                last_tau = tau;
                rotations++;
            }
        }
        for (int p = 1; p <= n; p++) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0.0f;
        }
    }
    return rotations;
}

// Each rotation on rows p and q of a (n - 2 pairs) and of vt (n pairs), n x n each.
MAPBATCHER_ALWAYS_INLINE void jacobi_rotations(const JacobiRotation* __restrict r, std::size_t count, int n,
                                               float* __restrict a, float* __restrict vt)
{
    for (std::size_t k = 0; k < count; k++) {
        const float s = r[k].s, tau = r[k].tau;
        float* __restrict ap = a + static_cast<std::size_t>(r[k].p - 1) * n;
        float* __restrict aq = a + static_cast<std::size_t>(r[k].q - 1) * n;
        for (int j = 0; j < n - 2; j++) jacobi_turn(ap[j], aq[j], s, tau);
        float* __restrict vp = vt + static_cast<std::size_t>(r[k].p - 1) * n;
        float* __restrict vq = vt + static_cast<std::size_t>(r[k].q - 1) * n;
        for (int j = 0; j < n; j++) jacobi_turn(vp[j], vq[j], s, tau);
    }
}

struct JacobiWork {
    std::vector<float> d, b, z, a, vt;
};

// parts: 1 the chain, 2 the rotations, 3 both.
MAPBATCHER_ALWAYS_INLINE int jacobi_bound(const JacobiTrace& tr, JacobiWork& w, const float* a0, int parts)
{
    const int n = tr.n;
    int rotations = 0;
    if (parts & 1) {
        std::copy(tr.d0.begin(), tr.d0.end(), w.d.begin());
        std::copy(tr.d0.begin(), tr.d0.end(), w.b.begin());
        std::fill(w.z.begin(), w.z.end(), 0.0f);
        rotations = jacobi_chain(tr, w.d.data(), w.b.data(), w.z.data());
    }
    if (parts & 2) {
        const std::size_t nn = static_cast<std::size_t>(n) * n;
        std::copy(a0, a0 + nn, w.a.begin());
        std::fill(w.vt.begin(), w.vt.end(), 0.0f);
        for (int k = 0; k < n; k++) w.vt[static_cast<std::size_t>(k) * n + k] = 1.0f;
        jacobi_rotations(tr.rotations.data(), tr.rotations.size(), n, w.a.data(), w.vt.data());
    }
    return rotations;
}
int jacobi_bound_baseline(const JacobiTrace& tr, JacobiWork& w, const float* a0, int parts)
{
    return jacobi_bound(tr, w, a0, parts);
}
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 int jacobi_bound_v3(const JacobiTrace& tr, JacobiWork& w, const float* a0, int parts)
{
    return jacobi_bound(tr, w, a0, parts);
}
MAPBATCHER_TARGET_V4 int jacobi_bound_v4(const JacobiTrace& tr, JacobiWork& w, const float* a0, int parts)
{
    return jacobi_bound(tr, w, a0, parts);
}
#endif

void bound_jacobi(benchmark::State& state, int n, int parts)
{
    static const auto run = MAPBATCHER_DISPATCH(jacobi_bound);
    const std::vector<float> x = random_symmetric(n, 2);
    static std::map<int, JacobiTrace> traces;  // one trace per order, for every repetition
    if (traces.find(n) == traces.end()) traces.emplace(n, trace_jacobi(x, n));
    const JacobiTrace& tr = traces.at(n);
    JacobiWork w{std::vector<float>(n + 1), std::vector<float>(n + 1), std::vector<float>(n + 1),
                 std::vector<float>(x.size()), std::vector<float>(x.size())};
    // The trace must be jacobi's own: the same eigenvalues to the bit and
    // the same rotations, here and in the replayed chain.
    {
        float** a = matrix(1, n, 1, n);
        float** v = matrix(1, n, 1, n);
        float* d = vector(1, n);
        int rotations = 0;
        load(a, x, 1);
        jacobi(a, n, d, v, &rotations);
        bool same = rotations == static_cast<int>(tr.rotations.size());
        for (int p = 1; p <= n; p++) same = same && std::memcmp(&d[p], &tr.d[p], sizeof(float)) == 0;
        const int replayed = jacobi_bound(tr, w, x.data(), 1);
        same = same && replayed == rotations;
        for (int p = 1; p <= n; p++) same = same && std::memcmp(&w.d[p], &tr.d[p], sizeof(float)) == 0;
        free_vector(d, 1, n);
        free_matrix(v, 1, n, 1, n);
        free_matrix(a, 1, n, 1, n);
        if (!same) {
            state.SkipWithError("the bound's trace is not jacobi's");
            return;
        }
    }
    for (auto _ : state) {
        const int rotations = run(tr, w, x.data(), parts);
        benchmark::DoNotOptimize(rotations);
        benchmark::DoNotOptimize(w.vt[0]);
    }
    state.counters["rotations"] = static_cast<double>(tr.rotations.size());
}

// ---- svdcmp: U (m x n), w and V, as svdcmp gives them ----

void ours_svdcmp(benchmark::State& state, int m, int n)
{
    const std::vector<float> x = random_block(m, n, 1);
    float** a = matrix(1, m, 1, n);
    float** v = matrix(1, n, 1, n);
    float* w = vector(1, n);
    for (auto _ : state) {
        load(a, x, 1);
        svdcmp(a, m, n, w, v);
        benchmark::DoNotOptimize(w[1]);
    }
    free_vector(w, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(a, 1, m, 1, n);
}

void peer_sgesvd(benchmark::State& state, const Peer* peer, int m, int n)
{
    if (missing(state, reinterpret_cast<const void*>(peer->sgesvd))) return;
    const std::vector<float> x = column_major(random_block(m, n, 1), m, n);
    const int k = std::min(m, n);
    std::vector<float> a(x.size()), s(k), u(static_cast<std::size_t>(m) * k),
        vt(static_cast<std::size_t>(k) * n);
    int lwork = -1, info = 0;
    float query = 0.0f;
    peer->sgesvd("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &lwork,
                 &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        peer->sgesvd("S", "S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(),
                     &lwork, &info, 1, 1);
        benchmark::DoNotOptimize(s[0]);
    }
    if (info != 0) state.SkipWithError("sgesvd failed");
}

void peer_sgesdd(benchmark::State& state, const Peer* peer, int m, int n)
{
    if (missing(state, reinterpret_cast<const void*>(peer->sgesdd))) return;
    const std::vector<float> x = column_major(random_block(m, n, 1), m, n);
    const int k = std::min(m, n);
    std::vector<float> a(x.size()), s(k), u(static_cast<std::size_t>(m) * k),
        vt(static_cast<std::size_t>(k) * n);
    std::vector<int> iwork(8 * static_cast<std::size_t>(k));
    int lwork = -1, info = 0;
    float query = 0.0f;
    peer->sgesdd("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &lwork,
                 iwork.data(), &info, 1);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        peer->sgesdd("S", &m, &n, a.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(),
                     &lwork, iwork.data(), &info, 1);
        benchmark::DoNotOptimize(s[0]);
    }
    if (info != 0) state.SkipWithError("sgesdd failed");
}

// svdcmp's QR sweeps (its last stage, about half of its time) leave two
// kinds of work, as jacobi's do. The decisions are one chain: each step of a
// sweep waits for the step before, and each takes two hypotenuses (a float
// division and a double root each), two divisions and a reciprocal; each
// pass starts with its split test and the shift, whose sum runs in double.
// And each step turns two columns of V (n pairs) and two of U (m pairs), 6
// flops a pair, none of which feeds back. Before them come the flops of the
// Householder stages.
//
// bound_chain is the stated chain of the sweeps alone, run on the bidiagonal
// form of the same input (from a plain run of the Householder reduction
// outside the timing, checked by the singular values the chain ends with:
// svdcmp's to the bit), logging its rotations. bound_rotations applies that
// log to U and V held transposed, so that every pair of columns is two
// contiguous rows. bound_householder is the flops of stages 1 to 3 (below).
// bound is the three in sequence: the chain can overlap the flops, so the
// floor is the larger of the chain and the flops (bound_householder plus
// bound_rotations, which share the vector units). Left out of all: the
// transposition of U and V, and the rare cancellations and sign flips,
// which are logged and applied but cost nothing else.
float stated_pythag(float a, float b)
{
    const float x = std::fabs(a), y = std::fabs(b);
    if (x > y) {
        const float q = y / x;
        return x * static_cast<float>(std::sqrt(1.0 + static_cast<double>(q * q)));
    }
    if (y == 0.0f) return 0.0f;
    const float q = x / y;
    return y * static_cast<float>(std::sqrt(1.0 + static_cast<double>(q * q)));
}

// Columns p and q (1-based) turned as (p c + q s, q c - p s); q = 0 negates p.
struct SvdRotation {
    int p, q;
    float c, s;
};
struct SvdLog {
    std::vector<SvdRotation> u, v;
};

// The Householder reduction to the bidiagonal w[1..n], e[1..n], on A(k, j)
// for k = 1..m, j = 1..n (row or column storage), the sums of each step
// side by side, each in its stated order.
template <class At>
MAPBATCHER_ALWAYS_INLINE void householder(At A, int m, int n, float* __restrict w, float* __restrict e,
                                          float* __restrict t)
{
    float g = 0.0f, scale = 0.0f, s = 0.0f;
    for (int i = 1; i <= n; i++) {
        const int l = i + 1;
        e[i] = scale * g;
        g = s = scale = 0.0f;
        if (i <= m) {
            for (int k = i; k <= m; k++) scale += std::fabs(A(k, i));
            if (scale != 0.0f) {
                for (int k = i; k <= m; k++) {
                    A(k, i) /= scale;
                    s += A(k, i) * A(k, i);
                }
                const float f = A(i, i);
                const float root = static_cast<float>(std::sqrt(static_cast<double>(s)));
                g = f >= 0.0f ? -root : root;
                const float h = f * g - s;
                A(i, i) = f - g;
                for (int j = l; j <= n; j++) t[j] = 0.0f;
                for (int k = i; k <= m; k++) {
                    const float aki = A(k, i);
                    for (int j = l; j <= n; j++) t[j] += aki * A(k, j);
                }
                for (int j = l; j <= n; j++) t[j] = t[j] / h;
                for (int k = i; k <= m; k++) {
                    const float aki = A(k, i);
                    for (int j = l; j <= n; j++) A(k, j) += t[j] * aki;
                }
                for (int k = i; k <= m; k++) A(k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0.0f;
        if (i <= m && i != n) {
            for (int k = l; k <= n; k++) scale += std::fabs(A(i, k));
            if (scale != 0.0f) {
                for (int k = l; k <= n; k++) {
                    A(i, k) /= scale;
                    s += A(i, k) * A(i, k);
                }
                const float f = A(i, l);
                const float root = static_cast<float>(std::sqrt(static_cast<double>(s)));
                g = f >= 0.0f ? -root : root;
                const float h = f * g - s;
                A(i, l) = f - g;
                for (int k = l; k <= n; k++) e[k] = A(i, k) / h;
                for (int j = l; j <= m; j++) t[j] = 0.0f;
                for (int k = l; k <= n; k++) {
                    const float aik = A(i, k);
                    for (int j = l; j <= m; j++) t[j] += A(j, k) * aik;
                }
                for (int k = l; k <= n; k++) {
                    const float ek = e[k];
                    for (int j = l; j <= m; j++) A(j, k) += t[j] * ek;
                }
                for (int k = l; k <= n; k++) A(i, k) *= scale;
            }
        }
    }
}

// The QR sweeps' decisions on w[1..n], e[1..n], logging the rotations.
MAPBATCHER_ALWAYS_INLINE void qr_chain(float* __restrict w, float* __restrict e, int n, SvdLog& log)
{
    const float tolerance = 1.0e-6f;
    for (int k = n; k >= 1; k--) {
        for (int pass = 1; pass <= 100; pass++) {
            int l = k;
            bool cancel = false;
            for (; l >= 1; l--) {
                if (std::fabs(e[l]) < tolerance) break;
                if (std::fabs(w[l - 1]) < tolerance) {
                    cancel = true;
                    break;
                }
            }
            if (cancel) {
                float c = 0.0f, s = 1.0f;
                for (int i = l; i <= k; i++) {
                    const float f = s * e[i];
                    e[i] = c * e[i];
                    if (std::fabs(f) < tolerance) break;
                    const float g = w[i];
                    float h = stated_pythag(f, g);
                    w[i] = h;
                    h = 1.0f / h;
                    c = g * h;
                    s = -(f * h);
                    log.u.push_back({l - 1, i, c, s});
                }
            }
            float z = w[k];
            if (l == k) {
                if (z < 0.0f) {
                    w[k] = -z;
                    log.v.push_back({k, 0, 0.0f, 0.0f});
                }
                break;
            }
            float x = w[l], y = w[k - 1], g = e[k - 1], h = e[k];
            float f = ((y - z) * (y + z) + (g - h) * (g + h)) / ((h + h) * y);
            g = stated_pythag(f, 1.0f);
            const float xz = (x - z) * (x + z);
            const double signed_g = f >= 0.0f ? std::fabs(static_cast<double>(g)) : -std::fabs(static_cast<double>(g));
            f = static_cast<float>((static_cast<double>(xz) +
                                    static_cast<double>(h) *
                                        (static_cast<double>(y) / (static_cast<double>(f) + signed_g) -
                                         static_cast<double>(h))) /
                                   static_cast<double>(x));
            float c = 1.0f, s = 1.0f;
            for (int j = l; j <= k - 1; j++) {
                const int i = j + 1;
                g = e[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = stated_pythag(f, h);
                e[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y = y * c;
                log.v.push_back({j, i, c, s});
                z = stated_pythag(f, h);
                w[j] = z;
                if (z != 0.0f) {
                    z = 1.0f / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                log.u.push_back({j, i, c, s});
            }
            e[l] = 0.0f;
            e[k] = f;
            w[k] = x;
        }
    }
}

// The log applied to rows of length len (columns of U or V, transposed).
MAPBATCHER_ALWAYS_INLINE void svd_rotations(const std::vector<SvdRotation>& log, float* __restrict rows, int len)
{
    for (const SvdRotation& r : log) {
        float* __restrict p = rows + static_cast<std::size_t>(r.p - 1) * len;
        if (r.q == 0) {
            for (int k = 0; k < len; k++) p[k] = -p[k];
            continue;
        }
        float* __restrict q = rows + static_cast<std::size_t>(r.q - 1) * len;
        const float c = r.c, s = r.s;
        for (int k = 0; k < len; k++) {
            const float y = p[k], z = q[k];
            p[k] = y * c + z * s;
            q[k] = z * c - y * s;
        }
    }
}

struct SvdWork {
    int m, n;
    std::vector<float> w0, e0;  // the bidiagonal form, 1-based
    std::vector<float> w, e, ut, vt;
    SvdLog log;
    std::vector<float> block0, block, x, t;  // for the flops of stages 1 to 3
};

// The flops of stages 1 to 3 at the cache's nearest speed: each step's sums
// and update, t[j] = sum over r of x[r] b[r][j], then b[r][j] += t[j] x[r],
// with the step's count of rows and columns, the sums side by side along
// contiguous runs, but its rows taken in turn from a few rows that stay in
// L1. A column step of the reduction sums over rows i..m for columns l..n,
// a row step over columns l..n for rows l..m, the accumulation of V over
// l..n for l..n and that of U over rows l..m for columns l..n. x is zero, so
// that the values stay as they are (the units take as long on zeros); the
// count of multiplies and adds is svdcmp's, none fused. So no routine does
// these flops faster; the scalings and divisions (O(m n)) are left out.
constexpr int householder_rows = 4;
MAPBATCHER_ALWAYS_INLINE void sum_and_update(float* __restrict b, int ld, int rows, int cols,
                                             const float* __restrict x, float* __restrict t)
{
    for (int j = 0; j < cols; j++) t[j] = 0.0f;
    for (int r = 0; r < rows; r++) {
        const float xr = x[r];
        const float* __restrict row = b + static_cast<std::size_t>(r % householder_rows) * ld;
        for (int j = 0; j < cols; j++) t[j] += xr * row[j];
    }
    for (int r = 0; r < rows; r++) {
        const float xr = x[r];
        float* __restrict row = b + static_cast<std::size_t>(r % householder_rows) * ld;
        for (int j = 0; j < cols; j++) row[j] += t[j] * xr;
    }
}

MAPBATCHER_ALWAYS_INLINE void householder_flops(float* __restrict b, int ld, int m, int n, const float* __restrict x,
                                                float* __restrict t)
{
    for (int i = 1; i <= n; i++) {
        if (i <= m && i < n) sum_and_update(b, ld, m - i + 1, n - i, x, t);
        if (i < m && i < n) sum_and_update(b, ld, n - i, m - i, x, t);
    }
    for (int i = n - 1; i >= 1; i--) sum_and_update(b, ld, n - i, n - i, x, t);
    for (int i = std::min(m, n); i >= 1; i--)
        if (i < m && i < n) sum_and_update(b, ld, m - i, n - i, x, t);
}

// parts: 1 the chain, 2 the rotations (of the log the chain left), 4 the
// flops of stages 1 to 3; any sum of them, in sequence.
MAPBATCHER_ALWAYS_INLINE void svd_bound(SvdWork& work, const float* u0, int parts)
{
    if (parts & 4) {
        std::copy(work.block0.begin(), work.block0.end(), work.block.begin());
        const int ld = std::max(work.m, work.n);
        householder_flops(work.block.data(), ld, work.m, work.n, work.x.data(), work.t.data());
    }
    if (parts & 1) {
        std::copy(work.w0.begin(), work.w0.end(), work.w.begin());
        std::copy(work.e0.begin(), work.e0.end(), work.e.begin());
        work.log.u.clear();
        work.log.v.clear();
        qr_chain(work.w.data(), work.e.data(), work.n, work.log);
    }
    if (parts & 2) {
        std::copy(u0, u0 + work.ut.size(), work.ut.begin());
        std::fill(work.vt.begin(), work.vt.end(), 0.0f);
        for (int k = 0; k < work.n; k++) work.vt[static_cast<std::size_t>(k) * work.n + k] = 1.0f;
        svd_rotations(work.log.v, work.vt.data(), work.n);
        svd_rotations(work.log.u, work.ut.data(), work.m);
    }
}
void svd_bound_baseline(SvdWork& work, const float* u0, int parts) { svd_bound(work, u0, parts); }
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 void svd_bound_v3(SvdWork& work, const float* u0, int parts) { svd_bound(work, u0, parts); }
MAPBATCHER_TARGET_V4 void svd_bound_v4(SvdWork& work, const float* u0, int parts) { svd_bound(work, u0, parts); }
#endif

struct RowMajor {
    float* a;
    int n;
    float& operator()(int k, int j) const { return a[static_cast<std::size_t>(k - 1) * n + (j - 1)]; }
};

// The bidiagonal form of x (m x n, by rows), from a plain run outside the
// timing, once per input; work.log is the chain's, left by a first run.
SvdWork svd_setup(const std::vector<float>& x, int m, int n)
{
    SvdWork work{m, n, std::vector<float>(n + 1, 0.0f), std::vector<float>(n + 1, 0.0f),
                 std::vector<float>(n + 1), std::vector<float>(n + 1),
                 std::vector<float>(static_cast<std::size_t>(m) * n),
                 std::vector<float>(static_cast<std::size_t>(n) * n), SvdLog{}, {}, {}, {}, {}};
    const int side = std::max(m, n);
    work.block0 = random_block(householder_rows, side, 5);
    work.block.resize(work.block0.size());
    work.x.assign(side, 0.0f);
    work.t.resize(side);
    std::vector<float> a(x), t(side + 1);
    householder(RowMajor{a.data(), n}, m, n, work.w0.data(), work.e0.data(), t.data());
    svd_bound(work, nullptr, 1);
    return work;
}

// Whether the chain ends with svdcmp's singular values, to the bit.
bool same_as_svdcmp(const SvdWork& work, const std::vector<float>& x)
{
    const int m = work.m, n = work.n;
    float** a = matrix(1, m, 1, n);
    float** v = matrix(1, n, 1, n);
    float* w = vector(1, n);
    load(a, x, 1);
    svdcmp(a, m, n, w, v);
    bool same = true;
    for (int k = 1; k <= n; k++) same = same && std::memcmp(&w[k], &work.w[k], sizeof(float)) == 0;
    free_vector(w, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(a, 1, m, 1, n);
    return same;
}

// The sweeps' bound for svdcmp of random_block(m, n, seed).
void bound_svd_sweeps(benchmark::State& state, int m, int n, unsigned seed, int parts)
{
    static const auto run = MAPBATCHER_DISPATCH(svd_bound);
    static std::map<std::pair<std::pair<int, int>, unsigned>, SvdWork> setups;
    const auto key = std::make_pair(std::make_pair(m, n), seed);
    const std::vector<float> x = random_block(m, n, seed);
    if (setups.find(key) == setups.end()) {
        SvdWork work = svd_setup(x, m, n);
        if (!same_as_svdcmp(work, x)) {
            state.SkipWithError("the bound's chain does not end as svdcmp does");
            return;
        }
        setups.emplace(key, std::move(work));
    }
    SvdWork& work = setups.at(key);
    const std::vector<float> u0 = column_major(x, m, n);  // rows to turn (the values do not matter)
    for (auto _ : state) {
        run(work, u0.data(), parts);
        benchmark::DoNotOptimize(work.w[1]);
        benchmark::DoNotOptimize(work.ut[0]);
    }
    state.counters["rotations"] = static_cast<double>(work.log.v.size());
}

// ---- svdfit: a polynomial of degree 5 through noisy points ----

struct FitData {
    int n;
    std::vector<float> x, y, sigma;  // 1-based: element 0 unused
    explicit FitData(int points) : n(points), x(points + 1), y(points + 1), sigma(points + 1)
    {
        std::mt19937 gen(4);
        std::uniform_real_distribution<float> noise(-0.01f, 0.01f), spread(0.5f, 1.5f);
        for (int i = 1; i <= n; i++) {
            x[i] = -1.0f + 2.0f * static_cast<float>(i - 1) / static_cast<float>(n - 1);
            const float t = x[i];
            y[i] = 0.5f - t + 2 * t * t * t - 0.25f * t * t * t * t * t + noise(gen);
            sigma[i] = 0.01f * spread(gen);
        }
    }
};

void ours_svdfit(benchmark::State& state, int n, int terms)
{
    FitData data(n);
    float** u = matrix(1, n, 1, terms);
    float** v = matrix(1, terms, 1, terms);
    float* w = vector(1, terms);
    float* params = vector(1, terms);
    float chi2 = 0;
    for (auto _ : state) {
        svdfit(data.x.data(), data.y.data(), data.sigma.data(), n, params, terms, u, v, w, &chi2, fpoly);
        benchmark::DoNotOptimize(chi2);
    }
    free_vector(params, 1, terms);
    free_vector(w, 1, terms);
    free_matrix(v, 1, terms, 1, terms);
    free_matrix(u, 1, n, 1, terms);
}

// What a user of LAPACK writes for the same fit: fill the weighted design
// matrix and right-hand side, sgelss with the same relative cut, and chi^2.
void peer_sgelss(benchmark::State& state, const Peer* peer, int n, int terms)
{
    if (missing(state, reinterpret_cast<const void*>(peer->sgelss))) return;
    const FitData data(n);
    const int one = 1;
    const float rcond = 1.0e-5f;
    std::vector<float> a(static_cast<std::size_t>(n) * terms), b(n), s(terms), f(terms + 1);
    int rank = 0, lwork = -1, info = 0;
    float query = 0.0f;
    peer->sgelss(&n, &terms, &one, a.data(), &n, b.data(), &n, s.data(), &rcond, &rank, &query, &lwork,
                 &info);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    for (auto _ : state) {
        for (int i = 1; i <= n; i++) {
            fpoly(data.x[i], f.data(), terms);
            const float r = 1.0f / data.sigma[i];
            for (int j = 1; j <= terms; j++) a[static_cast<std::size_t>(j - 1) * n + (i - 1)] = f[j] * r;
            b[i - 1] = data.y[i] * r;
        }
        peer->sgelss(&n, &terms, &one, a.data(), &n, b.data(), &n, s.data(), &rcond, &rank, work.data(),
                     &lwork, &info);
        float chi2 = 0;
        for (int i = 1; i <= n; i++) {
            fpoly(data.x[i], f.data(), terms);
            float fitted = 0;
            for (int j = 1; j <= terms; j++) fitted += b[j - 1] * f[j];
            const float t = (data.y[i] - fitted) / data.sigma[i];
            chi2 += t * t;
        }
        benchmark::DoNotOptimize(chi2);
    }
    if (info != 0) state.SkipWithError("sgelss failed");
}

// svdfit of n points and m terms: what its fixed steps leave. The design,
// the right-hand side and chi^2 take 2n calls of the basis and n m products
// each way; svbksb's sums over the n points. Of svdcmp on the n x m design:
// the Householder reduction and the accumulation of U (stages 1 and 3),
// whose sums over the points are serial chains of n float additions (those
// of one step side by side, in one vector), and the QR sweeps, whose
// rotations turn columns of n points. All here, plainly, on the design held
// by rows as the caller's u is (each row padded to a vector of 8), the
// rotations applied a block of points at a time, turned so that each column
// of the block is one contiguous run. Left out: the accumulation of V
// (stage 2, m x m: a few hundred flops), for which the identity stands in.
constexpr int fit_lanes = 8;  // the most terms this bound takes
constexpr int fit_block = 256;

// Row i of the design (1-based), padded.
MAPBATCHER_ALWAYS_INLINE float* fit_row(float* u, int i) { return u + static_cast<std::size_t>(i - 1) * fit_lanes; }

// Stages 1 and 3 of svdcmp on the m x N design u (N <= fit_lanes).
template <int N>
MAPBATCHER_ALWAYS_INLINE void fit_householder(float* __restrict u, int m, float* __restrict w, float* __restrict e)
{
    constexpr int n = N;
    float g = 0.0f, scale = 0.0f, s = 0.0f;
    for (int i = 1; i <= n; i++) {
        const int l = i + 1;
        e[i] = scale * g;
        g = s = scale = 0.0f;
        if (i <= m) {
            for (int k = i; k <= m; k++) scale += std::fabs(fit_row(u, k)[i - 1]);
            if (scale != 0.0f) {
                for (int k = i; k <= m; k++) {
                    float& x = fit_row(u, k)[i - 1];
                    x /= scale;
                    s += x * x;
                }
                const float f = fit_row(u, i)[i - 1];
                const float root = static_cast<float>(std::sqrt(static_cast<double>(s)));
                g = f >= 0.0f ? -root : root;
                const float h = f * g - s;
                fit_row(u, i)[i - 1] = f - g;
                float t[fit_lanes] = {};
                for (int k = i; k <= m; k++) {
                    const float* __restrict row = fit_row(u, k);
                    const float aki = row[i - 1];
                    for (int j = 0; j < fit_lanes; j++) t[j] += aki * row[j];
                }
                float ft[fit_lanes];
                for (int j = 0; j < fit_lanes; j++) ft[j] = t[j] / h;
                for (int k = i; k <= m; k++) {
                    float* __restrict row = fit_row(u, k);
                    const float aki = row[i - 1];
                    for (int j = 0; j < fit_lanes; j++) {
                        const float updated = row[j] + ft[j] * aki;
                        row[j] = j >= l - 1 && j < n ? updated : row[j];
                    }
                }
                for (int k = i; k <= m; k++) fit_row(u, k)[i - 1] *= scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0.0f;
        if (i <= m && i != n) {
            float* __restrict ri = fit_row(u, i);
            for (int k = l; k <= n; k++) scale += std::fabs(ri[k - 1]);
            if (scale != 0.0f) {
                for (int k = l; k <= n; k++) {
                    ri[k - 1] /= scale;
                    s += ri[k - 1] * ri[k - 1];
                }
                const float f = ri[l - 1];
                const float root = static_cast<float>(std::sqrt(static_cast<double>(s)));
                g = f >= 0.0f ? -root : root;
                const float h = f * g - s;
                ri[l - 1] = f - g;
                for (int k = l; k <= n; k++) e[k] = ri[k - 1] / h;
                for (int j = l; j <= m; j++) {
                    float* __restrict row = fit_row(u, j);
                    float t = 0.0f;
                    for (int k = l; k <= n; k++) t += row[k - 1] * ri[k - 1];
                    for (int k = l; k <= n; k++) row[k - 1] += t * e[k];
                }
                for (int k = l; k <= n; k++) ri[k - 1] *= scale;
            }
        }
    }
    for (int i = std::min(m, n); i >= 1; i--) {
        const int l = i + 1;
        float gi = w[i];
        float* __restrict ri = fit_row(u, i);
        for (int j = l; j <= n; j++) ri[j - 1] = 0.0f;
        if (gi != 0.0f) {
            gi = 1.0f / gi;
            float t[fit_lanes] = {};
            for (int k = l; k <= m; k++) {
                const float* __restrict row = fit_row(u, k);
                const float aki = row[i - 1];
                for (int j = 0; j < fit_lanes; j++) t[j] += aki * row[j];
            }
            float ft[fit_lanes];
            for (int j = 0; j < fit_lanes; j++) ft[j] = (t[j] / ri[i - 1]) * gi;
            for (int k = i; k <= m; k++) {
                float* __restrict row = fit_row(u, k);
                const float aki = row[i - 1];
                for (int j = 0; j < fit_lanes; j++) {
                    const float updated = row[j] + ft[j] * aki;
                    row[j] = j >= l - 1 && j < n ? updated : row[j];
                }
            }
            for (int j = i; j <= m; j++) fit_row(u, j)[i - 1] *= gi;
        } else {
            for (int j = i; j <= m; j++) fit_row(u, j)[i - 1] = 0.0f;
        }
        ri[i - 1] += 1.0f;
    }
}

struct FitWork {
    std::vector<float> u, rhs, f, coefficients, block;
    SvdWork svd;
};

template <int Terms>
MAPBATCHER_ALWAYS_INLINE float fit_bound(const FitData& data, FitWork& work)
{
    constexpr int terms = Terms;
    const int n = data.n;
    SvdWork& svd = work.svd;
    float* __restrict u = work.u.data();
    float* __restrict rhs = work.rhs.data();
    float* __restrict f = work.f.data();
    for (int i = 1; i <= n; i++) {
        fpoly(data.x[i], f, terms);
        const float r = 1.0f / data.sigma[i];
        float* __restrict row = fit_row(u, i);
        for (int j = 1; j <= terms; j++) row[j - 1] = f[j] * r;
        rhs[i] = data.y[i] * r;
    }
    fit_householder<Terms>(u, n, svd.w0.data(), svd.e0.data());
    std::copy(svd.w0.begin(), svd.w0.end(), svd.w.begin());
    std::copy(svd.e0.begin(), svd.e0.end(), svd.e.begin());
    svd.log.u.clear();
    svd.log.v.clear();
    qr_chain(svd.w.data(), svd.e.data(), terms, svd.log);
    std::fill(svd.vt.begin(), svd.vt.end(), 0.0f);
    for (int k = 0; k < terms; k++) svd.vt[static_cast<std::size_t>(k) * terms + k] = 1.0f;
    svd_rotations(svd.log.v, svd.vt.data(), terms);
    float* __restrict block = work.block.data();
    for (int first = 1; first <= n; first += fit_block) {
        const int count = std::min(fit_block, n - first + 1);
        for (int r = 0; r < count; r++)
            for (int j = 0; j < terms; j++) block[j * fit_block + r] = fit_row(u, first + r)[j];
        for (const SvdRotation& rot : svd.log.u) {
            float* __restrict p = block + (rot.p - 1) * fit_block;
            float* __restrict q = block + (rot.q - 1) * fit_block;
            const float c = rot.c, s = rot.s;
            for (int r = 0; r < count; r++) {
                const float y = p[r], z = q[r];
                p[r] = y * c + z * s;
                q[r] = z * c - y * s;
            }
        }
        for (int r = 0; r < count; r++)
            for (int j = 0; j < terms; j++) fit_row(u, first + r)[j] = block[j * fit_block + r];
    }
    float* __restrict w = svd.w.data();
    float largest = 0.0f;
    for (int j = 1; j <= terms; j++)
        if (w[j] > largest) largest = w[j];
    const float limit = static_cast<float>(1.0e-5 * static_cast<double>(largest));
    for (int j = 1; j <= terms; j++)
        if (w[j] < limit) w[j] = 0.0f;
    float t[fit_lanes] = {};
    for (int i = 1; i <= n; i++) {
        const float* __restrict row = fit_row(u, i);
        for (int j = 0; j < fit_lanes; j++) t[j] += row[j] * rhs[i];
    }
    for (int j = 1; j <= terms; j++) t[j - 1] = w[j] != 0.0f ? t[j - 1] / w[j] : 0.0f;
    float* __restrict params = work.coefficients.data();
    for (int j = 1; j <= terms; j++) {
        float sum = 0.0f;
        for (int r = 1; r <= terms; r++) sum += svd.vt[static_cast<std::size_t>(r - 1) * terms + (j - 1)] * t[r - 1];
        params[j] = sum;
    }
    float chi2 = 0.0f;
    for (int i = 1; i <= n; i++) {
        fpoly(data.x[i], f, terms);
        float sum = 0.0f;
        for (int j = 1; j <= terms; j++) sum += params[j] * f[j];
        const float r = (data.y[i] - sum) / data.sigma[i];
        chi2 += r * r;
    }
    return chi2;
}
// The case below has six terms; each count the bound takes is its own body.
constexpr int fit_terms = 6;
float fit_bound_baseline(const FitData& data, FitWork& work) { return fit_bound<fit_terms>(data, work); }
#if MAPBATCHER_X86_DISPATCH
MAPBATCHER_TARGET_V3 float fit_bound_v3(const FitData& data, FitWork& work) { return fit_bound<fit_terms>(data, work); }
MAPBATCHER_TARGET_V4 float fit_bound_v4(const FitData& data, FitWork& work) { return fit_bound<fit_terms>(data, work); }
#endif

void bound_svdfit(benchmark::State& state, int n, int terms)
{
    static const auto run = MAPBATCHER_DISPATCH(fit_bound);
    const FitData data(n);
    if (terms != fit_terms) {
        state.SkipWithError("the bound is built for six terms");
        return;
    }
    FitWork work{std::vector<float>(static_cast<std::size_t>(n) * fit_lanes, 0.0f), std::vector<float>(n + 1),
                 std::vector<float>(terms + 1), std::vector<float>(terms + 1),
                 std::vector<float>(static_cast<std::size_t>(terms) * fit_block),
                 SvdWork{n, terms, std::vector<float>(terms + 1), std::vector<float>(terms + 1),
                         std::vector<float>(terms + 1), std::vector<float>(terms + 1), std::vector<float>(),
                         std::vector<float>(static_cast<std::size_t>(terms) * terms), SvdLog{}, {}, {}, {}, {}}};
    // The same singular values as svdfit's own, to the bit.
    {
        float** u = matrix(1, n, 1, terms);
        float** v = matrix(1, terms, 1, terms);
        float* w = vector(1, terms);
        float* params = vector(1, terms);
        float chi2 = 0;
        svdfit(const_cast<float*>(data.x.data()), const_cast<float*>(data.y.data()),
               const_cast<float*>(data.sigma.data()), n, params, terms, u, v, w, &chi2, fpoly);
        fit_bound<fit_terms>(data, work);
        bool same = true;
        for (int j = 1; j <= terms; j++) same = same && std::memcmp(&w[j], &work.svd.w[j], sizeof(float)) == 0;
        free_vector(params, 1, terms);
        free_vector(w, 1, terms);
        free_matrix(v, 1, terms, 1, terms);
        free_matrix(u, 1, n, 1, terms);
        if (!same) {
            state.SkipWithError("the bound's singular values are not svdfit's");
            return;
        }
    }
    for (auto _ : state) {
        const float chi2 = run(data, work);
        benchmark::DoNotOptimize(chi2);
    }
}

// ---- registration ----

template <class Ours, class Peers>
void add(const std::string& routine_case, Ours ours, Peers each_peer)
{
    benchmark::RegisterBenchmark((routine_case + "/ours").c_str(), ours)->Unit(benchmark::kMillisecond);
    for (const Peer& peer : peers()) each_peer(peer);
}

// A chain and its rotations alone, and the two in sequence.
const std::pair<const char*, int> bound_parts[] = {{"bound_chain", 1}, {"bound_rotations", 2}, {"bound", 3}};
// svdcmp's add the flops of its Householder stages, and the sum has all three.
const std::pair<const char*, int> svd_bound_parts[] = {
    {"bound_chain", 1}, {"bound_rotations", 2}, {"bound_householder", 4}, {"bound", 7}};

void add_sweep_bounds(const std::string& routine_case, int m, int n, unsigned seed)
{
    for (const auto& [name, parts] : svd_bound_parts)
        benchmark::RegisterBenchmark((routine_case + "/" + name).c_str(), bound_svd_sweeps, m, n, seed, parts)
            ->Unit(benchmark::kMillisecond);
}

const bool registered = [] {
    for (int n : {8, 50, 200, 500}) {
        const std::string c = "gaussj/" + std::to_string(n);
        add(c, [n](benchmark::State& s) { ours_gaussj(s, n); }, [&](const Peer& p) {
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "sgesv").c_str(), peer_sgesv, &p, n)
                ->Unit(benchmark::kMillisecond);
        });
        if (n >= 200)
            benchmark::RegisterBenchmark((c + "/bound").c_str(), bound_gaussj, n)->Unit(benchmark::kMillisecond);
    }
    for (int n : {50, 500}) {
        const std::string c = "getInverseMatrixUsingSVD/" + std::to_string(n);
        add(c, [n](benchmark::State& s) { ours_inverse(s, n); }, [&](const Peer& p) {
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "sgetrf_sgetri").c_str(), peer_lu_inverse, &p, n)
                ->Unit(benchmark::kMillisecond);
        });
        // The inverse's bound is its svdcmp's; the product V diag(1/w) U^T
        // (n^3 float products, each sum in a fixed order) is left out.
        if (n >= 500) add_sweep_bounds(c, n, n, 3);
    }
    for (int n : {50, 200}) {
        const std::string c = "jacobi/" + std::to_string(n);
        add(c, [n](benchmark::State& s) { ours_jacobi(s, n); }, [&](const Peer& p) {
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "ssyev").c_str(), peer_ssyev, &p, n)
                ->Unit(benchmark::kMillisecond);
        });
        if (n >= 200)
            for (const auto& [name, parts] : bound_parts)
                benchmark::RegisterBenchmark((c + "/" + name).c_str(), bound_jacobi, n, parts)
                    ->Unit(benchmark::kMillisecond);
    }
    const int shapes[][2] = {{50, 50}, {200, 200}, {500, 500}, {1000, 50}};
    for (const auto& shape : shapes) {
        const int m = shape[0], n = shape[1];
        const std::string c = "svdcmp/" + (m == n ? std::to_string(n) : std::to_string(m) + "x" + std::to_string(n));
        add(c, [m, n](benchmark::State& s) { ours_svdcmp(s, m, n); }, [&](const Peer& p) {
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "sgesvd").c_str(), peer_sgesvd, &p, m, n)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "sgesdd").c_str(), peer_sgesdd, &p, m, n)
                ->Unit(benchmark::kMillisecond);
        });
        if (m == n && n >= 200) add_sweep_bounds(c, m, n, 1);
    }
    {
        const int n = 100000, terms = 6;
        const std::string c = "svdfit/1e5_degree5";
        add(c, [](benchmark::State& s) { ours_svdfit(s, n, terms); }, [&](const Peer& p) {
            benchmark::RegisterBenchmark((c + "/" + p.prefix + "sgelss").c_str(), peer_sgelss, &p, n, terms)
                ->Unit(benchmark::kMillisecond);
        });
        benchmark::RegisterBenchmark((c + "/bound").c_str(), bound_svdfit, n, terms)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
