// Gauss-Jordan elimination with full pivoting, and the reordering that spreads
// a covariance matrix of fitted parameters over the whole parameter set.
//
// Rows are exchanged element by element rather than by swapping row pointers,
// so any row-pointer matrix works, also one whose rows are not contiguous, and
// the caller's row-pointer array is never rewritten.
#include "numerics/gaussj.h"

#include <cmath>
#include <utility>

namespace {

void swap_rows(float* p, float* q, int count)
{
    for (int l = 1; l <= count; l++) std::swap(p[l], q[l]);
}

void swap_columns(float** a, int rows, int c1, int c2)
{
    for (int k = 1; k <= rows; k++) std::swap(a[k][c1], a[k][c2]);
}

// row[l] -= pivot_row[l] * d for l = 1..count; the rows are distinct.
void subtract_scaled(float* __restrict row, const float* __restrict pivot_row, float d, int count)
{
    for (int l = 1; l <= count; l++) row[l] -= pivot_row[l] * d;
}

}  // namespace

void gaussj(float** a, int n, float** b, int m)
{
    if (n < 1) return;  // nothing to eliminate; no work vectors needed

    int* pivot_col = ivector(1, n);
    int* pivot_row = ivector(1, n);
    int* uses = ivector(1, n);
    for (int j = 1; j <= n; j++) uses[j] = 0;

    // A pass that finds no candidate (all remaining elements NaN) keeps the
    // previous pass's position; that raises a use count above 1, which a
    // later pivot search reports as "Singular Matrix-1".
    int irow = 1;
    int icol = 1;
    for (int i = 1; i <= n; i++) {
        // Pivot search over the rows whose count is not 1 and, in each, the
        // columns whose count is 0, both ascending; the last of equal
        // candidates wins. A count above 1 ends the process as soon as any
        // row is scanned, as it would when the scan reached that column.
        // Otherwise exactly n - i + 1 columns are free, and entries i..n of
        // pivot_col, not yet recorded, list them meanwhile, so that each row
        // is scanned without consulting the counts.
        bool overused = false;
        for (int c = 1; c <= n; c++) overused = overused || uses[c] > 1;
        int n_free = 0;
        if (!overused) {
            for (int c = 1; c <= n; c++) {
                if (uses[c] == 0) pivot_col[i + n_free++] = c;
            }
        }
        const int* free_cols = &pivot_col[i];
        float largest = 0.0f;
        for (int r = 1; r <= n; r++) {
            if (uses[r] == 1) continue;
            if (overused) nrerror("gaussj: Singular Matrix-1");
            const float* row = a[r];
            for (int k = 0; k < n_free; k++) {
                const int c = free_cols[k];
                const float magnitude = std::fabs(row[c]);
                if (magnitude >= largest) {
                    largest = magnitude;
                    irow = r;
                    icol = c;
                }
            }
        }
        const int p = icol;
        ++uses[p];
        if (irow != p) {
            swap_rows(a[irow], a[p], n);
            if (m > 0) swap_rows(b[irow], b[p], m);
        }
        pivot_row[i] = irow;
        pivot_col[i] = p;
        if (a[p][p] == 0.0f) nrerror("gaussj: Singular Matrix-2");

        float* ap = a[p];
        const float q = 1.0f / ap[p];
        ap[p] = 1.0f;
        for (int l = 1; l <= n; l++) ap[l] *= q;
        if (m > 0) {
            float* bp = b[p];
            for (int l = 1; l <= m; l++) bp[l] *= q;
        }
        for (int r = 1; r <= n; r++) {
            if (r == p) continue;
            const float d = a[r][p];
            a[r][p] = 0.0f;
            subtract_scaled(a[r], ap, d, n);
            if (m > 0) subtract_scaled(b[r], b[p], d, m);
        }
    }

    // The inverse was built for the row-exchanged matrix; undo the exchanges
    // on its columns, last first.
    for (int l = n; l >= 1; l--) {
        if (pivot_row[l] != pivot_col[l]) swap_columns(a, n, pivot_row[l], pivot_col[l]);
    }

    free_ivector(uses, 1, n);
    free_ivector(pivot_row, 1, n);
    free_ivector(pivot_col, 1, n);
}

void covsrt(float** covariance, int n_params, int* fit_mask, int n_fit)
{
    for (int i = n_fit + 1; i <= n_params; i++) {
        for (int j = 1; j <= i; j++) covariance[i][j] = covariance[j][i] = 0.0f;
    }
    // From the last parameter down, so that the block entries not yet moved
    // are never overwritten. Stopping at t = 0 changes nothing for a mask with
    // exactly n_fit fitted entries and keeps a mask with more inside the matrix;
    // so does the clamp for an n_fit beyond n_params.
    int t = n_fit < n_params ? n_fit : n_params;
    for (int j = n_params; j >= 1 && t >= 1; j--) {
        if (fit_mask[j] == 0) continue;
        if (t != j) {
            swap_columns(covariance, n_params, t, j);
            swap_rows(covariance[t], covariance[j], n_params);
        }
        t--;
    }
}
