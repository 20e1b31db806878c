/*
 * Checks that the allocators return pointers usable over the index range the caller asked for,
 * with elements in one row-major block, and that each free function accepts the same bounds.
 * Layout is tested by writing through indices, then reading back through a flat pointer or
 * measuring address distances. The last tests cover the handler that nrerror calls. It is
 * per-thread state that outlives a test, so each of them ends by setting it back to null.
 */
#include "numerics/nrutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

namespace {

// Distance in elements between two addresses, without pointer arithmetic
// across blocks.
template <class T>
long steps(const T* from, const T* to)
{
    return (static_cast<long>(reinterpret_cast<std::intptr_t>(to)) -
            static_cast<long>(reinterpret_cast<std::intptr_t>(from))) /
           static_cast<long>(sizeof(T));
}

TEST(Vector, CoversExactlyItsRange)
{
    // Under ASan any access outside [nl..nh] would be reported.
    for (long nl : {-2L, 0L, 1L, 7L}) {
        SCOPED_TRACE(nl);
        float* v = vector(nl, nl + 4);
        for (long i = nl; i <= nl + 4; i++) v[i] = static_cast<float>(i);
        // Reading back in a second loop, after all writes, also catches elements that overlap.
        for (long i = nl; i <= nl + 4; i++) EXPECT_EQ(v[i], static_cast<float>(i));
        EXPECT_EQ(steps(&v[nl], &v[nl + 4]), 4);
        free_vector(v, nl, nl + 4);
    }
}

TEST(Vector, EveryElementTypeRoundTrips)
{
    int* iv = ivector(1, 3);
    unsigned char* cv = cvector(-1, 1);
    unsigned long* lv = lvector(0, 2);
    double* dv = dvector(5, 6);
    iv[1] = -1; iv[3] = 3;
    cv[-1] = 255; cv[1] = 1;
    lv[0] = 0xffffffffffffffffUL; lv[2] = 2;
    dv[5] = 0.1; dv[6] = 0.2;
    EXPECT_EQ(iv[1] + iv[3], 2);
    // Both operands promote to int, so 255 + 1 gives 256 rather than wrapping to 0.
    EXPECT_EQ(cv[-1] + cv[1], 256);
    EXPECT_EQ(lv[0], 0xffffffffffffffffUL);
    EXPECT_EQ(dv[5] + dv[6], 0.1 + 0.2);
    free_ivector(iv, 1, 3);
    free_cvector(cv, -1, 1);
    free_lvector(lv, 0, 2);
    free_dvector(dv, 5, 6);
}

TEST(Vector, EmptyRangeIsReleasedNormally)
{
    // An upper bound one below the lower means length 0, which is valid; the handler test below
    // uses (1, -5) as a range that is reported.
    float* v = vector(1, 0);
    free_vector(v, 1, 0);
}

TEST(Matrix, RowsAreOneContiguousRowMajorBlock)
{
    float** m = matrix(1, 2, 1, 3);
    float* first = &m[1][1];
    for (long i = 1; i <= 2; i++)
        for (long j = 1; j <= 3; j++) m[i][j] = static_cast<float>(10 * i + j);
    EXPECT_EQ(steps(first, &m[1][3]) + 1, steps(first, &m[2][1]));  // no gap between rows
    // For k = 4 the row is 1 + 4 / 3 = 2 and the column 1 + 4 % 3 = 2, so the value is 22.
    for (long k = 0; k < 6; k++) EXPECT_EQ(first[k], static_cast<float>(10 * (1 + k / 3) + 1 + k % 3));
    free_matrix(m, 1, 2, 1, 3);
}

TEST(Matrix, DoubleAndIntMatricesWithOddBounds)
{
    double** d = dmatrix(-1, 1, 3, 4);
    int** n = imatrix(0, 2, -2, -1);
    for (long i = -1; i <= 1; i++)
        for (long j = 3; j <= 4; j++) d[i][j] = static_cast<double>(i * j);
    for (long i = 0; i <= 2; i++)
        for (long j = -2; j <= -1; j++) n[i][j] = static_cast<int>(i - j);
    // Three rows of two make six elements, so first and last are five steps apart.
    EXPECT_EQ(steps(&d[-1][3], &d[1][4]), 5);
    EXPECT_EQ(steps(&n[0][-2], &n[2][-1]), 5);
    EXPECT_EQ(d[1][4], 4.0);
    EXPECT_EQ(n[2][-2], 4);
    free_dmatrix(d, -1, 1, 3, 4);
    free_imatrix(n, 0, 2, -2, -1);
}

TEST(Matrix, EmptyRowsOrColumnsAreReleasedNormally)
{
    free_matrix(matrix(1, 0, 1, 3), 1, 0, 1, 3);
    free_matrix(matrix(1, 3, 1, 0), 1, 3, 1, 0);
}

TEST(Views, SubmatrixWritesThroughToTheSource)
{
    float** a = matrix(1, 3, 1, 4);
    for (long i = 1; i <= 3; i++)
        for (long j = 1; j <= 4; j++) a[i][j] = static_cast<float>(10 * i + j);
    // Rows 2..3 and columns 2..4 are renumbered from 1, so view[i][j] is a[i + 1][j + 1];
    // view[2][3] is a[3][4], or 34.
    float** view = submatrix(a, 2, 3, 2, 4, 1, 1);
    EXPECT_EQ(view[1][1], 22.0f);
    EXPECT_EQ(view[2][3], 34.0f);
    view[2][3] = -1.0f;
    EXPECT_EQ(a[3][4], -1.0f);
    // The bounds here are the view's own, not those of the source.
    free_submatrix(view, 1, 2, 1, 3);
    EXPECT_EQ(a[2][2], 22.0f);  // the source outlives its view
    free_matrix(a, 1, 3, 1, 4);
}

TEST(Views, ConvertMatrixLaysRowsOverACallersBlock)
{
    float p[6] = {0, 1, 2, 3, 4, 5};
    // With three columns, view[i][j] is p[3 * (i - 1) + (j - 1)], so view[2][1] is p[3].
    float** view = convert_matrix(p, 1, 2, 1, 3);
    EXPECT_EQ(view[2][1], 3.0f);
    EXPECT_EQ(view[1][3], 2.0f);
    view[2][3] = 50.0f;
    EXPECT_EQ(p[5], 50.0f);
    // The elements live in the local array p, so this call must not free them.
    free_convert_matrix(view, 1, 2, 1, 3);
}

TEST(Tensor, ElementsFormOneRowMajorBlock)
{
    float*** t = f3tensor(1, 2, 1, 3, 1, 4);
    float* first = &t[1][1][1];
    long k = 0;
    for (long i = 1; i <= 2; i++)
        for (long j = 1; j <= 3; j++)
            for (long d = 1; d <= 4; d++) t[i][j][d] = static_cast<float>(k++);
    EXPECT_EQ(steps(first, &t[2][3][4]), 23);
    // The last element of one plane is directly followed by the first of the next.
    EXPECT_EQ(steps(&t[1][3][4], &t[2][1][1]), 1);
    for (long e = 0; e < 24; e++) EXPECT_EQ(first[e], static_cast<float>(e));
    free_f3tensor(t, 1, 2, 1, 3, 1, 4);

    unsigned char*** c = c3tensor(0, 1, -1, 0, 2, 3);
    c[0][-1][2] = 1;
    c[1][0][3] = 8;
    EXPECT_EQ(steps(&c[0][-1][2], &c[1][0][3]), 7);
    EXPECT_EQ(c[0][-1][2] + c[1][0][3], 9);
    free_c3tensor(c, 0, 1, -1, 0, 2, 3);
}

TEST(Tensor, EmptyLevelsAreReleasedNormally)
{
    free_f3tensor(f3tensor(1, 1, 1, 0, 1, 4), 1, 1, 1, 0, 1, 4);
    free_f3tensor(f3tensor(1, 2, 1, 3, 1, 0), 1, 2, 1, 3, 1, 0);
}

// ---- Fatal-report handlers ----

thread_local std::string seen;
// Throwing takes control out of nrerror; the int type keeps this handler distinguishable from the
// guard, which throws numerics_error.
[[noreturn]] void record_and_throw(const char* message)
{
    seen = message;
    throw 42;
}

TEST(NrerrorHandler, IsPerThreadAndSetReturnsThePreviousOne)
{
    EXPECT_EQ(set_nrerror_handler(record_and_throw), nullptr);
    // Starts non-null so that the null seen after the join must have come from the other thread's
    // call.
    nrerror_handler on_other_thread = record_and_throw;
    std::thread other([&] { on_other_thread = set_nrerror_handler(nullptr); });
    other.join();
    EXPECT_EQ(on_other_thread, nullptr) << "a new thread starts with the default";
    // Still throws int, so clearing the handler on the other thread left this thread's in place.
    EXPECT_THROW(nrerror("first"), int);
    EXPECT_EQ(seen, "first");
    EXPECT_EQ(set_nrerror_handler(nullptr), record_and_throw);
    EXPECT_EQ(set_nrerror_handler(nullptr), nullptr);
}

TEST(NrerrorHandler, TheGuardThrowsNumericsErrorAndRestoresWhatItFound)
{
    // A non-null handler lets the final check tell restoring the previous one from merely
    // resetting to the default.
    set_nrerror_handler(record_and_throw);
    {
        const mapbatcher_numerics::throwing_nrerror_scope throwing;
        try {
            nrerror("allocation failure 2 in matrix()");
            ADD_FAILURE() << "nrerror returned";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "allocation failure 2 in matrix()");
            EXPECT_NE(dynamic_cast<const mapbatcher_numerics::numerics_error*>(&e), nullptr);
        }
        {
            // Ends at once; its destructor must put back the outer guard's handler, not the
            // default.
            const mapbatcher_numerics::throwing_nrerror_scope nested;
        }
        EXPECT_THROW(vector(1, -5), mapbatcher_numerics::numerics_error) << "the inner guard restored the outer";
    }
    EXPECT_EQ(set_nrerror_handler(nullptr), record_and_throw);
}

}  // namespace
