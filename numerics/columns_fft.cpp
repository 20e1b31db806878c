// Fourier transforms of many series of one length: each column goes through
// the single routine in a contiguous copy, so that its packed layout and
// every bit are the single routine's.
#include "numerics/columns.h"
#include "numerics/columns_check.h"
#include "numerics/fft.h"

#include <climits>

namespace {

using mapbatcher::pool::Scratch;
namespace check = mapbatcher::columns;

template <class Transform>
void each_column(const char* routine, float* data, unsigned long rows, long columns, long ld,
                 Transform transform)
{
    check::not_null(routine, "data", data);
    check::not_negative(routine, "columns", columns);
    check::row_length(routine, "ld", ld, columns);
    if (rows > static_cast<unsigned long>(LONG_MAX) / 2) check::bad_argument(routine, "the length", "is too large");
    const long n = static_cast<long>(rows);
    mapbatcher::pool::run(columns, check::grain(columns, 4 * n), [&](long begin, long end) {
        Scratch<float> series(n, 1);
        float* s = series.data();
        for (long j = begin; j < end; j++) {
            for (long i = 0; i < n; i++) s[i + 1] = data[i * ld + j];
            transform(s);
            for (long i = 0; i < n; i++) data[i * ld + j] = s[i + 1];
        }
    });
}

}  // namespace

void realft_columns(float* data, unsigned long n_real, long columns, long ld, int direction)
{
    each_column("realft_columns", data, n_real, columns, ld,
                [&](float* s) { realft(s, n_real, direction); });
}

void four1_columns(float* data, unsigned long n_complex, long columns, long ld, int direction)
{
    if (n_complex > static_cast<unsigned long>(LONG_MAX) / 4)
        check::bad_argument("four1_columns", "n_complex", "is too large");
    each_column("four1_columns", data, 2 * n_complex, columns, ld,
                [&](float* s) { four1(s, n_complex, direction); });
}
