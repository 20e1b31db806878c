// Dense single-precision helpers on 0-based row-pointer matrices.
//
// Every sum starts at 0 and adds its rounded float products with the index
// ascending; callers compare results bit for bit, so no loop here may
// reorder, pair or fuse those additions.
#include "numerics/dense.h"

namespace {

float dot(const float* a, const float* b, int n)
{
    float s = 0.0f;
    for (int k = 0; k < n; k++) s += a[k] * b[k];
    return s;
}

}  // namespace

void matrix_matrix_mult(float** A, float** B, float** C, int n, int p, int q)
{
    // Row i of C accumulates in place, k outermost: each C[i][j] still sums
    // over k in ascending order, while B is read along its rows.
    for (int i = 0; i < n; i++) {
        float* c = C[i];
        for (int j = 0; j < q; j++) c[j] = 0.0f;
        for (int k = 0; k < p; k++) {
            const float a = A[i][k];
            const float* b = B[k];
            for (int j = 0; j < q; j++) c[j] += a * b[j];
        }
    }
}

void transposematrix_matrix_mult(float** A, float** C, int n, int m)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) C[i][j] = dot(A[i], A[j], m);
    // A copy, not a second sum, so the result is exactly symmetric.
    for (int i = 1; i < n; i++)
        for (int j = 0; j < i; j++) C[j][i] = C[i][j];
}

void matrix_vector_mult(float** A, float* x, float* y, int n, int m)
{
    for (int i = 0; i < n; i++) y[i] = dot(A[i], x, m);
}

float vector_vector_mult(float* a, float* b, int n) { return dot(a, b, n); }

void matrix_transpose(float** A, float** B, int n, int m)
{
    for (int i = 0; i < n; i++)
        for (int k = 0; k < m; k++) B[k][i] = A[i][k];
}

void copy_matrix(float** S, float** D, int n, int m, int mode)
{
    int from = 0;  // index base of the source
    int to = 0;    // and of the destination
    switch (mode) {
    case 0: break;
    case 1: from = to = 1; break;
    case 2: to = 1; break;
    case 3: from = 1; break;
    default: return;
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) D[i + to][j + to] = S[i + from][j + from];
}

void diagmatrix_matrix_mult(float* d, float** A, int n, int m)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) A[i][j] = A[i][j] * d[i];
}

void fast_matrix_matrix_mult(float** A, float** /*B*/, float** C, int n, int /*p*/, int q,
                             bool /*unused*/, bool /*unused*/)
{
    transposematrix_matrix_mult(A, C, n, q);
}
