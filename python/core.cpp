// mapbatcher._core: the library's numeric routines on numpy arrays.
//
// Every function here takes arrays of exactly the dtype it needs, C-ordered
// (pybind11 refuses anything else, or copies into that form where the
// routine works on a copy anyway); the pure-Python layer converts and names
// the arguments in its errors. Each call into the library runs with the
// throwing fatal-report handler installed for the calling thread, so a
// report becomes NumericsError instead of ending the interpreter, and long
// calls release the GIL first.
//
// The library addresses its arrays from 1 (or from any lower bound). A
// numpy buffer is handed over as a pointer shifted one element down, formed
// as the library's own allocators form theirs (through uintptr_t, never by
// pointer arithmetic outside the buffer); matrices go through
// convert_matrix, the library's row-pointer view over a row-major block.
#include "mapbatcher_version.h"
#include "numerics/stat.h"
#include "numerics/columns.h"
#include "numerics/threads.h"

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

// The C++ forms of the fatal-report handler: numerics_error and the guard
// that throws it.
namespace handler = mapbatcher_numerics;

namespace {

using farray = py::array_t<float, py::array::c_style>;
using darray = py::array_t<double, py::array::c_style>;
using uarray = py::array_t<std::uint64_t, py::array::c_style>;

// p shifted by `by` elements, without pointer arithmetic beyond the object.
template <class T>
T* shifted(T* p, long by)
{
    // A negative shift works because unsigned arithmetic wraps: for by = -1 and float the added
    // value is 2^64 - 4 on a 64-bit platform, so a block at 0x1000 comes back as 0xFFC. Element
    // [1] of the result is then the caller's element [0].
    return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(p) +
                                static_cast<std::uintptr_t>(by) * sizeof(T));
}
// The result covers elements [1] to [n] of an n-element buffer. Element [0] lies before the buffer
// and must not be read or written. T may be const, so read-only inputs keep their constness
// through the shift.
template <class T>
T* one_based(T* p)
{
    return shifted(p, -1);
}

// Runs f with the GIL released and the throwing handler installed.
template <class F>
auto released(F&& f) -> decltype(f())
{
    // The GIL goes first and the handler second, so on the way out, by return or by exception, the
    // handler is removed before the GIL is taken back. A thrown report therefore reaches pybind11
    // with the GIL held. f must not touch Python objects, which is why callers allocate their
    // results and fetch raw pointers before calling this.
    py::gil_scoped_release nogil;
    handler::throwing_nrerror_scope guard;
    return f();
}

// Short calls keep the GIL; the handler is installed all the same.
template <class F>
auto guarded(F&& f) -> decltype(f())
{
    // Nothing in f may depend on the GIL being free. The random generators use this form as well,
    // because they hold a mutex that must not be combined with giving up the GIL.
    handler::throwing_nrerror_scope guard;
    return f();
}

// Surfaces in Python as ValueError. The noreturn mark tells the compiler that code after a failed
// check is not reached.
[[noreturn]] void value_error(const std::string& text) { throw py::value_error(text); }

// Call this before reading shape(0) or shape(1): pybind11 raises its own index error for a missing
// axis, and that error would not name the argument.
void need_ndim(const py::array& a, int ndim, const char* name)
{
    if (a.ndim() != ndim)
        value_error(std::string(name) + " must be " + std::to_string(ndim) + "-dimensional, got " +
                    std::to_string(a.ndim()) + " dimensions");
}

// The test is on the total number of elements, so a matrix of shape (3, 0) counts as empty just as
// a vector of length 0 does.
void need_nonempty(const py::array& a, const char* name)
{
    if (a.size() == 0) value_error(std::string(name) + " must not be empty");
}

// For routines that work in place. mutable_data would refuse a read-only array too, but without
// naming the argument. The bindings that call this mark the argument noconvert, since a converted
// array would be a temporary copy and the caller would never see the result.
float* writable(farray& a, const char* name)
{
    if (!a.writeable()) value_error(std::string(name) + " is read-only");
    return a.mutable_data();
}

// Many library routines take int lengths while numpy lengths are 64-bit on 64-bit platforms.
// 2147483647 passes and 2147483648 is refused, where a bare cast would hand the routine a wrong
// length.
int as_int(py::ssize_t n, const char* name)
{
    if (n > std::numeric_limits<int>::max()) value_error(std::string(name) + " is too large for the routine");
    return static_cast<int>(n);
}

// A 0- or 1-based row-pointer view of a row-major rows x cols block,
// released on scope exit (the library's own view: no element copied).
class View {
public:
    // With base 1, a 3 x 2 block gives m[1][1] for block[0] and m[3][2] for block[5]; with base 0
    // the same elements are m[0][0] and m[2][1]. The initialiser of m_ reads base_, rows_ and
    // cols_, so those must stay declared before it.
    View(float* block, py::ssize_t rows, py::ssize_t cols, long base = 1)
        : base_(base), rows_(static_cast<long>(rows)), cols_(static_cast<long>(cols)),
          m_(convert_matrix(block, base, base + rows_ - 1, base, base + cols_ - 1))
    {
    }
    // The bounds must be the ones used to build the view, hence the stored members. The elements
    // belong to the numpy array, which has to outlive the view.
    ~View() { free_convert_matrix(m_, base_, base_ + rows_ - 1, base_, base_ + cols_ - 1); }
    // A copy would hold the same row pointers and release them a second time, so copying is ruled
    // out here and for Vec below.
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    float** get() const { return m_; }

private:
    long base_, rows_, cols_;
    float** m_;
};

// A 1-based vector from the library's allocator, released on scope exit.
class Vec {
public:
    // Valid elements are get()[1] to get()[n], so copies to and from numpy start at get() + 1. n_
    // is declared before v_ because the allocation reads it.
    explicit Vec(py::ssize_t n) : n_(static_cast<long>(n)), v_(vector(1, n_)) {}
    ~Vec() { free_vector(v_, 1, n_); }
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    float* get() const { return v_; }

private:
    long n_;
    float* v_;
};


// ---- elementwise kernels over equal-sized contiguous arrays -------------

void same_size(const py::array& a, const py::array& b)
{
    // Counts are compared, not shapes: arrays of shape (2, 3) and (6,) pass as a pair, and the
    // elementwise kernels then give the result the shape of the first argument.
    if (a.size() != b.size()) value_error("arguments must have the same number of elements");
}

// Out has to be named by the caller, while In and F are deduced. The arrays are C-contiguous, so
// one flat loop covers any number of dimensions, and the result repeats the input's shape.
template <class Out, class In, class F>
py::array_t<Out> map1(const py::array_t<In, py::array::c_style>& a, F f)
{
    py::array_t<Out> out(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()));
    const In* x = a.data();
    Out* y = out.mutable_data();
    const py::ssize_t n = a.size();
    // The handler is installed once around the loop, not once per element. A report on any element
    // ends the whole call with an exception, and the partly filled result is dropped.
    released([&] {
        for (py::ssize_t k = 0; k < n; k++) y[k] = f(x[k]);
    });
    return out;
}

// Works as map1 does, with the two inputs walked in step. The result is float32 whatever A and B
// are, so a uint64 count array can sit beside float values.
template <class A, class B, class F>
farray map2(const py::array_t<A, py::array::c_style>& a, const py::array_t<B, py::array::c_style>& b, F f)
{
    same_size(a, b);
    farray out(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()));
    const A* x = a.data();
    const B* z = b.data();
    float* y = out.mutable_data();
    const py::ssize_t n = a.size();
    released([&] {
        for (py::ssize_t k = 0; k < n; k++) y[k] = f(x[k], z[k]);
    });
    return out;
}

// Both checks compare with a, which is enough to make all three sizes equal before the loop
// indexes them with one k.
template <class A, class B, class C, class F>
farray map3(const py::array_t<A, py::array::c_style>& a, const py::array_t<B, py::array::c_style>& b,
            const py::array_t<C, py::array::c_style>& c, F f)
{
    same_size(a, b);
    same_size(a, c);
    farray out(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()));
    const A* x = a.data();
    const B* z = b.data();
    const C* u = c.data();
    float* y = out.mutable_data();
    const py::ssize_t n = a.size();
    released([&] {
        for (py::ssize_t k = 0; k < n; k++) y[k] = f(x[k], z[k], u[k]);
    });
    return out;
}

// ---- fitting callbacks ----------------------------------------------------

// svdfit's basis is a plain function pointer: a design matrix is handed to
// it through the calling thread's context, the "x" of point i being i.
thread_local const float* design_rows = nullptr;
// Set together with design_rows before each svdfit call. Only the pointer is cleared afterwards,
// since this width has no use without it.
thread_local int design_cols = 0;

// Turns the point number back into a row of the design matrix. With design_cols = 3 and x = 2.0,
// row points at element 6, and terms[1] to terms[3] receive elements 6, 7 and 8. x must be a whole
// number that float holds exactly, which svdfit sees to by limiting the row count.
void design_basis(float x, float* terms, int n_terms)
{
    const float* row = design_rows + static_cast<std::size_t>(x) * static_cast<std::size_t>(design_cols);
    for (int j = 1; j <= n_terms; j++) terms[j] = row[j - 1];
}

// mrqmin's model callback for a Python callable model(x, params) ->
// (y, derivs); it runs with the GIL taken back.
thread_local py::object* python_model = nullptr;

// Runs inside mrqmin, which was entered with the GIL released and python_model set for this thread
// by LevenbergMarquardt::call. Exceptions thrown here, including those raised by the Python model,
// travel through mrqmin to the catch in call, which closes the fit.
void model_trampoline(float x, float* params, float* y, float* derivs, int n_params)
{
    py::gil_scoped_acquire gil;
    // The model gets a fresh array at every point, so a callable that keeps or changes its params
    // argument does not disturb the vector mrqmin is working on.
    farray p(static_cast<py::ssize_t>(n_params));
    std::memcpy(p.mutable_data(), params + 1, sizeof(float) * static_cast<std::size_t>(n_params));
    py::object result = (*python_model)(x, p);
    py::tuple pair = result.cast<py::tuple>();
    if (pair.size() != 2) throw py::value_error("model must return (y, derivs)");
    *y = pair[0].cast<float>();
    // forcecast lets the model return a list or a float64 array. When no conversion is possible,
    // ensure clears the Python error and gives an empty handle, so the test below has to look at d
    // itself before asking for its dimensions.
    auto d = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(pair[1]);
    if (!d || d.ndim() != 1 || d.size() != n_params)
        throw py::value_error("model's derivs must be a 1-D array of " + std::to_string(n_params) + " values");
    // The length was checked above because this copy reads n_params values whatever the model
    // returned. They land in derivs[1] to derivs[n_params].
    std::memcpy(derivs + 1, d.data(), sizeof(float) * static_cast<std::size_t>(n_params));
}

// ---- Levenberg-Marquardt: one open fit of mrqmin ----------------------------

// mrqmin keeps one open fit; the objects that share it are told apart by a
// token, and calls are serialised.
std::mutex mrqmin_lock;
// 0 means that no fit is open. The value changes under mrqmin_lock, but it is atomic because the
// open property reads it without taking the lock.
std::atomic<std::uint64_t> mrqmin_owner{0};
// Incremented before use, so the first token is 1 and 0 stays free for "not open". It is not set
// back when a fit closes, so an old token cannot match a later fit. Touched only while mrqmin_lock
// is held.
std::uint64_t mrqmin_tokens = 0;

// Keeps everything mrqmin needs between steps: copies of the data, the parameters, both matrices
// and the last chi-square. A call with lambda < 0 opens the fit, calls with lambda > 0 continue
// it, and one that leaves lambda at 0 closes it. The results stay readable after closing.
class LevenbergMarquardt {
public:
    // The vectors are sized in the initialiser list, and the body then checks shapes before
    // copying a single element. The two matrices are raw pointers and are allocated after the last
    // argument check: when a constructor throws, the destructor does not run, and only members
    // such as the Vecs clean up after themselves.
    LevenbergMarquardt(const farray& x, const farray& y, const farray& sigma, const farray& params,
                       py::array_t<int, py::array::c_style> mask, py::object model)
        : n_data_(x.size()), n_params_(params.size()), x_(n_data_), y_(n_data_), sigma_(n_data_),
          params_(n_params_), model_(std::move(model))
    {
        if (x.ndim() != 1 || y.ndim() != 1 || sigma.ndim() != 1 || params.ndim() != 1 || mask.ndim() != 1)
            value_error("x, y, sigma, params and mask must be 1-dimensional");
        if (y.size() != n_data_ || sigma.size() != n_data_) value_error("x, y and sigma must have the same length");
        if (mask.size() != n_params_) value_error("mask must have as many entries as params");
        if (n_data_ < 1) value_error("x must not be empty");
        if (n_params_ < 1) value_error("params must not be empty");
        // Called for the check alone, the result being dropped: call() later casts both lengths to
        // int without looking again.
        as_int(n_data_, "x");
        as_int(n_params_, "params");
        // The data is copied so that the caller may change or drop the arrays between steps. Each
        // copy starts at element 1 of the library's vector.
        std::memcpy(x_.get() + 1, x.data(), sizeof(float) * static_cast<std::size_t>(n_data_));
        std::memcpy(y_.get() + 1, y.data(), sizeof(float) * static_cast<std::size_t>(n_data_));
        std::memcpy(sigma_.get() + 1, sigma.data(), sizeof(float) * static_cast<std::size_t>(n_data_));
        std::memcpy(params_.get() + 1, params.data(), sizeof(float) * static_cast<std::size_t>(n_params_));
        // One spare entry in front lets mask_.data() serve as a 1-based array without a shifted
        // pointer. A mask of [1, 0, 1] is stored as {0, 1, 0, 1}.
        mask_.assign(static_cast<std::size_t>(n_params_) + 1, 0);
        std::copy(mask.data(), mask.data() + n_params_, mask_.begin() + 1);
        const long n = static_cast<long>(n_params_);
        covariance_ = matrix(1, n, 1, n);
        curvature_ = matrix(1, n, 1, n);
        // Reading covariance or curvature before the first step thus gives zeros instead of
        // uninitialised memory.
        for (long i = 1; i <= n; i++)
            for (long j = 1; j <= n; j++) covariance_[i][j] = curvature_[i][j] = 0.0f;
    }
    // The matrices must be freed with the bounds they were allocated with, 1 to n_params_ in both
    // directions. The Vec members release themselves afterwards.
    ~LevenbergMarquardt()
    {
        const long n = static_cast<long>(n_params_);
        free_matrix(curvature_, 1, n, 1, n);
        free_matrix(covariance_, 1, n, 1, n);
    }
    LevenbergMarquardt(const LevenbergMarquardt&) = delete;
    LevenbergMarquardt& operator=(const LevenbergMarquardt&) = delete;

    // One call of mrqmin with *lambda = lambda; returns (chi_square, lambda).
    // The lock is taken with the GIL released: a callable model takes the
    // GIL back at every point, and a second thread may hold it meanwhile.
    std::tuple<float, float> call(float lambda)
    {
        // Decided while the GIL is still held. None as the model selects the library's own fgauss,
        // and any other object is called through model_trampoline.
        const bool gauss = model_.is_none();
        float lam = lambda;
        // A refusal is only noted inside the block and raised after it, once the lock is gone and
        // the GIL is back.
        const char* refusal = nullptr;
        {
            // The mutex is declared after the GIL release, so it is also unlocked before the GIL
            // is taken back. Swapping the two lines could deadlock: a thread waiting for the mutex
            // would keep the GIL that the running fit's Python model needs.
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lock(mrqmin_lock);
            // A token of 0 means this object was never opened, was closed, or failed in an earlier
            // step. Continuing would run mrqmin on state that belongs to no fit or to another one.
            if (lambda >= 0 && token_ == 0) {
                refusal = "the fit is not open: start it with lambda < 0";
            } else if (lambda >= 0 && mrqmin_owner != token_) {
                // Suppose fit A opens with token 1 and fit B then opens with token 2. A's next
                // step finds owner 2, is refused here and gives up its token, so a further step on
                // A gets the "not open" message instead.
                refusal = "another fit was opened since: this one is no longer open";
                token_ = 0;
            } else {
                // The token is taken before mrqmin runs, so a failure during opening is recognised
                // as this fit's own in the catch below. Reopening an object that is already open
                // gives it a fresh token.
                if (lambda < 0) token_ = mrqmin_owner = ++mrqmin_tokens;
                handler::throwing_nrerror_scope guard;
                // Points at the member, not at a copy, so no reference count is touched without
                // the GIL. Reset clears it on every way out of the block, including an exception,
                // so the thread is not left with a pointer to an object that may be gone.
                python_model = &model_;
                struct Reset {
                    ~Reset() { python_model = nullptr; }
                } reset;
                try {
                    // mrqmin reads and updates lam, and writes the parameters, matrices and
                    // chi-square straight into this object. That is why the properties show the
                    // newest step without further copying here.
                    mrqmin(x_.get(), y_.get(), sigma_.get(), static_cast<int>(n_data_), params_.get(),
                           mask_.data(), static_cast<int>(n_params_), covariance_, curvature_, &chi_square_,
                           gauss ? fgauss : model_trampoline, &lam);
                } catch (...) {
                    // Whatever mrqmin left, this fit is not to be continued.
                    if (mrqmin_owner == token_) mrqmin_owner = 0;
                    token_ = 0;
                    throw;
                }
                // The value tested is the one mrqmin left in lam, not the argument. After this,
                // calls with lambda >= 0 are refused until the fit is opened again with a negative
                // value.
                if (lam == 0.0f) {  // closed
                    if (mrqmin_owner == token_) mrqmin_owner = 0;
                    token_ = 0;
                }
            }
        }
        if (refusal) value_error(refusal);
        // The returned lambda is meant to be passed to the next call, since this object does not
        // store it.
        return {chi_square_, lam};
    }

    // This and the two matrix getters return new arrays, so values read after one step do not
    // change when the next step runs.
    farray params() const { return copy_vector(params_.get()); }
    farray covariance() const { return copy_matrix(covariance_); }
    farray curvature() const { return copy_matrix(curvature_); }
    float chi_square() const { return chi_square_; }
    // Both conditions matter: token_ keeps its value when another object opens a fit, and only the
    // comparison with the owner shows that this one has been displaced.
    bool open() const { return token_ != 0 && mrqmin_owner == token_; }

private:
    farray copy_vector(const float* v) const
    {
        farray out(static_cast<py::ssize_t>(n_params_));
        std::memcpy(out.mutable_data(), v + 1, sizeof(float) * static_cast<std::size_t>(n_params_));
        return out;
    }
    farray copy_matrix(float** m) const
    {
        farray out({n_params_, n_params_});
        // A single copy of n * n floats relies on the library's matrix storing its rows in one
        // contiguous block from m[1][1], for example 9 floats for three parameters.
        std::memcpy(out.mutable_data(), &m[1][1], sizeof(float) * static_cast<std::size_t>(n_params_ * n_params_));
        return out;
    }

    // These lengths must stay declared ahead of the Vecs, because members are initialised in
    // declaration order and the Vecs are sized from them.
    py::ssize_t n_data_, n_params_;
    Vec x_, y_, sigma_, params_;
    std::vector<int> mask_;
    py::object model_;
    float** covariance_ = nullptr;
    float** curvature_ = nullptr;
    float chi_square_ = 0.0f;
    // 0 while the fit is not open, otherwise the number to compare with mrqmin_owner.
    std::uint64_t token_ = 0;
};

// ---- running statistics ---------------------------------------------------

struct Running {
    // Both pearsn_inc and regr_inc are handed these same six fields, so calls of either kind on
    // one object share them. Python can read and set each one, which allows a state to be saved
    // and restored.
    float N = 0, Sx = 0, Sy = 0, Vx = 0, Vy = 0, Cxy = 0;
};

// Serialises the random generators' process-wide stream.
std::mutex random_lock;

// ---- many columns: time-major float32 matrices, rows ld floats apart ----

struct Columns {
    // Borrowed from the numpy array, which must stay alive while the struct is in use. Element (i,
    // j) is data[i * ld + j].
    const float* data;
    // ld counts floats, not bytes. It is at least 1 and at least cols, and is larger than cols
    // when the matrix is a slice of a wider block.
    long rows, cols, ld;
};

// A (rows, columns) float32 array whose columns lie next to each other: C
// order, or rows of a wider C-ordered block. Anything else is copied by the
// Python layer before it gets here.
Columns columns_of(const py::array_t<float>& a, const char* name)
{
    // The checks run in a fixed order: dimensions first, as the shape and stride reads below need
    // two axes, then the row count, then the strides.
    need_ndim(a, 2, name);
    if (a.shape(0) == 0) value_error(std::string(name) + " must have at least one row");
    const py::ssize_t item = static_cast<py::ssize_t>(sizeof(float));
    const py::ssize_t rows = a.shape(0), cols = a.shape(1);
    // With a single column the stride between columns is never used, so whatever numpy reports is
    // accepted. A view such as a[:, ::2] has a stride of 8 bytes and is refused if it has more
    // than one column.
    if (cols > 1 && a.strides(1) != item) value_error(std::string(name) + " must have its columns next to each other");
    // With one row there is no step to a next row, and numpy's stride for that axis need not mean
    // anything, so the width itself is used.
    py::ssize_t ld = cols;
    if (rows > 1 && cols > 0) {
        // Columns 2 to 4 of a (100, 8) block have a row stride of 32 bytes, giving cols = 3 and ld
        // = 8. Reversed rows have a negative stride and broadcast rows a stride of 0, and both are
        // refused here.
        if (a.strides(0) <= 0 || a.strides(0) % item != 0 || a.strides(0) / item < cols)
            value_error(std::string(name) + " must have its rows in ascending memory, at least a row apart");
        ld = a.strides(0) / item;
    }
    // A matrix without columns would otherwise give ld = 0, so the row distance is raised to 1.
    return {a.data(), static_cast<long>(rows), static_cast<long>(cols), static_cast<long>(std::max<py::ssize_t>(ld, 1))};
}

// The new buffer is uninitialised, so the library routine it is passed to has to fill all of it.
farray per_column(long cols) { return farray(static_cast<py::ssize_t>(cols)); }

}  // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "The compiled half of mapbatcher; use the mapbatcher package.";
    m.attr("version") = MAPBATCHER_VERSION;
    // NumericsError derives from RuntimeError, so Python code that catches RuntimeError also sees
    // the library's reports.
    py::register_exception<handler::numerics_error>(m, "NumericsError", PyExc_RuntimeError);

    // ---- special functions and conversions: scalars, then arrays ----
    m.def("gammln", [](double x) { return guarded([&] { return gammln(x); }); });
    // Python floats are narrowed to single precision on the way into these scalar forms. gammln
    // above is the exception and takes and returns double.
    m.def("betai", [](float a, float b, float x) { return guarded([&] { return betai(a, b, x); }); });
    m.def("gammq", [](float a, float x) { return guarded([&] { return gammq(a, x); }); });
    m.def("erfcc", [](float x) { return guarded([&] { return erfcc(x); }); });
    m.def("probks", [](float x) { return guarded([&] { return probks(x); }); });
    // df is unsigned, and pybind11 refuses a negative Python integer with a TypeError instead of
    // wrapping it to a huge count.
    m.def("t_to_p", [](float t, unsigned long df) { return guarded([&] { return t_to_p(t, df); }); });
    m.def("r_to_p", [](float r, unsigned long n) { return guarded([&] { return r_to_p(r, n); }); });
    m.def("F_to_p", [](float F, unsigned long d1, unsigned long d2) { return guarded([&] { return F_to_p(F, d1, d2); }); });
    m.def("p_to_t", [](float p, unsigned long df) { return guarded([&] { return p_to_t(p, df); }); });
    m.def("p_to_r", [](float p, unsigned long n) { return guarded([&] { return p_to_r(p, n); }); });
    m.def("p_to_F", [](float p, unsigned long d1, unsigned long d2) { return guarded([&] { return p_to_F(p, d1, d2); }); });
    m.def("p_to_z", [](float p) { return guarded([&] { return p_to_z(p); }); });

    // Out is named as double so that the array form keeps the precision of the scalar gammln. The
    // other elementwise bindings return float32.
    m.def("gammln_array", [](const darray& x) { return map1<double>(x, [](double v) { return gammln(v); }); });
    m.def("betai_array", [](const farray& a, const farray& b, const farray& x) {
        return map3(a, b, x, [](float p, float q, float v) { return betai(p, q, v); });
    });
    m.def("gammq_array", [](const farray& a, const farray& x) {
        return map2(a, x, [](float p, float v) { return gammq(p, v); });
    });
    m.def("erfcc_array", [](const farray& x) { return map1<float>(x, [](float v) { return erfcc(v); }); });
    m.def("probks_array", [](const farray& x) { return map1<float>(x, [](float v) { return probks(v); }); });
    // Needs one df for every t. Where a single count applies to all values, t_to_p_shared at the
    // end of the column routines avoids building that array.
    m.def("t_to_p_array", [](const farray& t, const uarray& df) {
        return map2(t, df, [](float v, std::uint64_t d) { return t_to_p(v, d); });
    });
    m.def("r_to_p_array", [](const farray& r, const uarray& n) {
        return map2(r, n, [](float v, std::uint64_t d) { return r_to_p(v, d); });
    });
    m.def("F_to_p_array", [](const farray& F, const uarray& d1, const uarray& d2) {
        return map3(F, d1, d2, [](float v, std::uint64_t a, std::uint64_t b) { return F_to_p(v, a, b); });
    });
    m.def("p_to_t_array", [](const farray& p, const uarray& df) {
        return map2(p, df, [](float v, std::uint64_t d) { return p_to_t(v, d); });
    });
    m.def("p_to_r_array", [](const farray& p, const uarray& n) {
        return map2(p, n, [](float v, std::uint64_t d) { return p_to_r(v, d); });
    });
    m.def("p_to_F_array", [](const farray& p, const uarray& d1, const uarray& d2) {
        return map3(p, d1, d2, [](float v, std::uint64_t a, std::uint64_t b) { return p_to_F(v, a, b); });
    });
    m.def("p_to_z_array", [](const farray& p) { return map1<float>(p, [](float v) { return p_to_z(v); }); });

    // ---- sample tests ----
    m.def("avevar", [](const farray& data) {
        need_ndim(data, 1, "data");
        need_nonempty(data, "data");
        float mean = 0, var = 0;
        const float* d = data.data();
        const auto n = static_cast<unsigned long>(data.size());
        // The lambda writes its results into local variables, and the Python tuple is built after
        // the GIL is back. The bindings below follow the same pattern.
        released([&] { avevar(one_based(d), n, &mean, &var); });
        return std::make_tuple(mean, var);
    });
    m.def("ttest", [](const farray& a, const farray& b) {
        need_ndim(a, 1, "a");
        need_ndim(b, 1, "b");
        need_nonempty(a, "a");
        need_nonempty(b, "b");
        float t = 0, p = 0;
        const auto n1 = static_cast<unsigned long>(a.size()), n2 = static_cast<unsigned long>(b.size());
        const float *x = a.data(), *y = b.data();
        released([&] {
            ttest(one_based(x), n1, one_based(y), n2, &t, nullptr);
            // The probability comes from t_to_p and not from ttest, which gets a null pointer for
            // it. Samples of 5 and 7 values use 10 degrees of freedom. Both counts are at least 1
            // by the checks above, so the unsigned n1 + n2 - 2 cannot fall below 0.
            p = t_to_p(t, n1 + n2 - 2);
        });
        return std::make_tuple(t, p);
    });
    m.def("tutest", [](const farray& a, const farray& b) {
        need_ndim(a, 1, "a");
        need_ndim(b, 1, "b");
        need_nonempty(a, "a");
        need_nonempty(b, "b");
        float t = 0;
        const auto n1 = static_cast<unsigned long>(a.size()), n2 = static_cast<unsigned long>(b.size());
        const float *x = a.data(), *y = b.data();
        // The null pointer leaves out the probability, so the caller gets the statistic alone.
        released([&] { tutest(one_based(x), n1, one_based(y), n2, &t, nullptr); });
        return t;
    });
    m.def("kstwo", [](const farray& a, const farray& b) {
        need_ndim(a, 1, "a");
        need_ndim(b, 1, "b");
        need_nonempty(a, "a");
        need_nonempty(b, "b");
        float D = 0;
        const py::ssize_t n1 = a.size(), n2 = b.size();
        const float *x = a.data(), *y = b.data();
        released([&] {
            // Allocated inside the released block, where the throwing handler is in place, so a
            // failed allocation is reported as an exception. Both copies are freed even if kstwo
            // throws.
            Vec c1(n1), c2(n2);  // kstwo sorts its samples: the caller's stay as they are
            std::memcpy(c1.get() + 1, x, sizeof(float) * static_cast<std::size_t>(n1));
            std::memcpy(c2.get() + 1, y, sizeof(float) * static_cast<std::size_t>(n2));
            kstwo(c1.get(), static_cast<unsigned long>(n1), c2.get(), static_cast<unsigned long>(n2), &D, nullptr);
        });
        return D;
    });
    m.def("pearsn", [](const farray& a, const farray& b) {
        need_ndim(a, 1, "x");
        need_ndim(b, 1, "y");
        // The messages say x and y, the names Python callers know, not a and b. Once the lengths
        // agree, testing one array for emptiness covers both.
        if (a.size() != b.size()) value_error("x and y must have the same length");
        need_nonempty(a, "x");
        float r = 0;
        const auto n = static_cast<unsigned long>(a.size());
        const float *x = a.data(), *y = b.data();
        // The two null pointers leave out the outputs beyond r. pearsn_prob below is the binding
        // that returns a probability as well.
        released([&] { pearsn(one_based(x), one_based(y), n, &r, nullptr, nullptr); });
        return r;
    });
    m.def("pearsn_prob", [](const farray& a, const farray& b) {
        need_ndim(a, 1, "x");
        need_ndim(b, 1, "y");
        if (a.size() != b.size()) value_error("x and y must have the same length");
        need_nonempty(a, "x");
        float r = 0, p = 0;
        const auto n = static_cast<unsigned long>(a.size());
        const float *x = a.data(), *y = b.data();
        released([&] { pearsn_prob(one_based(x), one_based(y), n, &r, &p, nullptr); });
        return std::make_tuple(r, p);
    });
    m.def("spear", [](const farray& a, const farray& b) {
        need_ndim(a, 1, "x");
        need_ndim(b, 1, "y");
        if (a.size() != b.size()) value_error("x and y must have the same length");
        need_nonempty(a, "x");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        float d = nan, z = nan, pd = nan, rs = nan, pr = nan;  // NaN: what spear leaves unwritten
        const auto n = static_cast<unsigned long>(a.size());
        const float *x = a.data(), *y = b.data();
        released([&] { spear(one_based(x), one_based(y), n, &d, &z, &pd, &rs, &pr); });
        return std::make_tuple(d, z, pd, rs, pr);
    });
    // Changes the caller's array and returns the tie value by itself. noconvert turns an array of
    // another dtype or layout into a TypeError, where a silent conversion would rank a copy. The
    // binding does no sorting of its own.
    m.def("crank", [](farray& values) {
        need_ndim(values, 1, "values");
        need_nonempty(values, "values");
        float* v = writable(values, "values");
        float ties = 0;
        const auto n = static_cast<unsigned long>(values.size());
        released([&] { crank(n, one_based(v), &ties); });
        return ties;
    }, py::arg("values").noconvert());
    m.def("fit", [](const farray& xs, const farray& ys, py::object sigma) {
        need_ndim(xs, 1, "x");
        need_ndim(ys, 1, "y");
        if (xs.size() != ys.size()) value_error("x and y must have the same length");
        need_nonempty(xs, "x");
        const int count = as_int(xs.size(), "x");
        // Declared outside the branch because sg points into it: the converted sigma has to stay
        // alive until fit has returned.
        farray s;
        const bool weighted = !sigma.is_none();
        if (weighted) {
            s = sigma.cast<farray>();
            need_ndim(s, 1, "sigma");
            if (s.size() != xs.size()) value_error("sigma must have the same length as x");
        }
        float out[6] = {};
        const float *x = xs.data(), *y = ys.data();
        const float* sg = weighted ? one_based(s.data()) : nullptr;
        released([&] {
            // The null sg and the flag 0 go together, so fit is told not to weight whenever there
            // is no sigma to read.
            fit(one_based(x), one_based(y), count, sg, weighted ? 1 : 0, &out[0], &out[1], &out[2], &out[3],
                &out[4], &out[5]);
        });
        return std::make_tuple(out[0], out[1], out[2], out[3], out[4], out[5]);
    }, py::arg("x"), py::arg("y"), py::arg("sigma") = py::none());

    // ---- linear algebra ----
    m.def("svdcmp", [](const farray& a) {
        need_ndim(a, 2, "a");
        need_nonempty(a, "a");
        const py::ssize_t rows = a.shape(0), cols = a.shape(1);
        const int mm = as_int(rows, "a"), nn = as_int(cols, "a");
        // For a of shape (rows, cols), u has that same shape, w has cols values and v is cols x
        // cols.
        farray u({rows, cols}), w(static_cast<py::ssize_t>(cols)), v({cols, cols});
        // svdcmp overwrites the matrix it decomposes, so it works on this copy, which becomes the
        // returned u while the caller's a stays unchanged.
        std::memcpy(u.mutable_data(), a.data(), sizeof(float) * static_cast<std::size_t>(rows * cols));
        float *pu = u.mutable_data(), *pw = w.mutable_data(), *pv = v.mutable_data();
        released([&] {
            View U(pu, rows, cols), V(pv, cols, cols);
            svdcmp(U.get(), mm, nn, one_based(pw), V.get());
        });
        return std::make_tuple(u, w, v);
    });
    // Exposes the library's flag for callers of svdcmp, which does not return it. inverse and
    // svdfit_columns read the flag themselves and return it with their results.
    m.def("svdcmp_no_convergence", [] { return svdcmp_no_convergence() != 0; });
    m.def("svbksb", [](const farray& u, const farray& w, const farray& v, const farray& b) {
        need_ndim(u, 2, "u");
        need_ndim(w, 1, "w");
        need_ndim(v, 2, "v");
        need_ndim(b, 1, "b");
        need_nonempty(u, "u");
        // u sets the sizes that the other arguments must match. With u of shape (5, 3), w needs 3
        // values, v must be 3 x 3, b needs 5 values, and x comes back with 3. svbksb receives bare
        // pointers and could not notice a mismatch.
        const py::ssize_t rows = u.shape(0), cols = u.shape(1);
        if (w.size() != cols) value_error("w must have as many values as u has columns");
        if (v.shape(0) != cols || v.shape(1) != cols) value_error("v must be square with as many rows as u has columns");
        if (b.size() != rows) value_error("b must have as many values as u has rows");
        const int mm = as_int(rows, "u"), nn = as_int(cols, "u");
        farray x(static_cast<py::ssize_t>(cols));
        // svbksb only reads u and v, through non-const row pointers.
        float* pu = const_cast<float*>(u.data());
        float* pv = const_cast<float*>(v.data());
        const float *pw = w.data(), *pb = b.data();
        float* px = x.mutable_data();
        released([&] {
            View U(pu, rows, cols), V(pv, cols, cols);
            svbksb(U.get(), one_based(const_cast<float*>(pw)), V.get(), mm, nn, one_based(const_cast<float*>(pb)),
                   one_based(px));
        });
        return x;
    });
    m.def("svdvar", [](const farray& v, const farray& w) {
        need_ndim(v, 2, "v");
        need_ndim(w, 1, "w");
        need_nonempty(w, "w");
        const py::ssize_t n = w.size();
        // The routine gets only the single size n, so v has to agree with it on both axes. The
        // result is n x n too.
        if (v.shape(0) != n || v.shape(1) != n) value_error("v must be square with as many rows as w has values");
        farray cov({n, n});
        float* pv = const_cast<float*>(v.data());
        const float* pw = w.data();
        float* pc = cov.mutable_data();
        const int nn = as_int(n, "w");
        released([&] {
            View V(pv, n, n), C(pc, n, n);
            svdvar(V.get(), nn, one_based(const_cast<float*>(pw)), C.get());
        });
        return cov;
    });
    m.def("inverse", [](const farray& a) {
        need_ndim(a, 2, "a");
        need_nonempty(a, "a");
        const py::ssize_t n = a.shape(0);
        if (a.shape(1) != n) value_error("a must be square");
        const int nn = as_int(n, "a");
        farray b({n, n});
        float* pa = const_cast<float*>(a.data());  // only read
        float* pb = b.mutable_data();
        bool flag = false;
        released([&] {
            // These views start at 0, unlike the ones for svdcmp and svbksb, because
            // getInverseMatrixUsingSVD addresses its matrices from 0.
            View A(pa, n, n, 0), B(pb, n, n, 0);
            getInverseMatrixUsingSVD(A.get(), B.get(), nn);
            // Read directly after the call, before this thread can start another decomposition. A
            // run that did not converge still returns b, and the flag is what tells the caller.
            flag = svdcmp_no_convergence() != 0;
        });
        return std::make_tuple(b, flag);
    });
    m.def("jacobi", [](const farray& a) {
        need_ndim(a, 2, "a");
        need_nonempty(a, "a");
        const py::ssize_t n = a.shape(0);
        if (a.shape(1) != n) value_error("a must be square");
        const int nn = as_int(n, "a");
        farray work({n, n}), d(static_cast<py::ssize_t>(n)), v({n, n});
        // jacobi destroys its input matrix, so it gets a scratch copy that is dropped after the
        // call. Only d, v and the rotation count are returned.
        std::memcpy(work.mutable_data(), a.data(), sizeof(float) * static_cast<std::size_t>(n * n));
        float *pa = work.mutable_data(), *pd = d.mutable_data(), *pv = v.mutable_data();
        int rotations = 0;
        released([&] {
            View A(pa, n, n), V(pv, n, n);
            jacobi(A.get(), nn, one_based(pd), V.get(), &rotations);
        });
        return std::make_tuple(d, v, rotations);
    });
    m.def("gaussj", [](const farray& a, py::object b) {
        need_ndim(a, 2, "a");
        need_nonempty(a, "a");
        const py::ssize_t n = a.shape(0);
        if (a.shape(1) != n) value_error("a must be square");
        const int nn = as_int(n, "a");
        farray inv({n, n});
        // gaussj works in place: the copy of a is turned into the inverse and the copy of b into
        // the solutions. Both copies keep the caller's arrays intact.
        std::memcpy(inv.mutable_data(), a.data(), sizeof(float) * static_cast<std::size_t>(n * n));
        py::ssize_t cols = 0;
        farray sol;
        if (!b.is_none()) {
            farray rhs = b.cast<farray>();
            need_ndim(rhs, 2, "b");
            if (rhs.shape(0) != n) value_error("b must have as many rows as a");
            cols = rhs.shape(1);
            sol = farray({n, cols});
            std::memcpy(sol.mutable_data(), rhs.data(), sizeof(float) * static_cast<std::size_t>(n * cols));
        }
        const int mm = as_int(cols, "b");
        float* pa = inv.mutable_data();
        // A b with no columns also ends up as a null pointer, and only the inverse is computed.
        // The caller then still gets an array of shape (n, 0) as the second item, whereas b = None
        // gives None.
        float* pb = cols > 0 ? sol.mutable_data() : nullptr;
        released([&] {
            View A(pa, n, n);
            if (pb) {
                View B(pb, n, cols);
                gaussj(A.get(), nn, B.get(), mm);
            } else {
                gaussj(A.get(), nn, nullptr, 0);
            }
        });
        // Both returns use py::make_tuple so that they have one type, which a lambda without a
        // declared return type requires.
        if (b.is_none()) return py::make_tuple(inv, py::none());
        return py::make_tuple(inv, sol);
    }, py::arg("a"), py::arg("b") = py::none());
    m.def("matrix_matrix_mult", [](const farray& a, const farray& b) {
        need_ndim(a, 2, "a");
        need_ndim(b, 2, "b");
        need_nonempty(a, "a");
        need_nonempty(b, "b");
        // Shapes combine as (n, p) by (p, q) to (n, q): 2 x 3 times 3 x 4 gives 2 x 4. The inner
        // sizes must match because the routine receives p only once.
        const py::ssize_t n = a.shape(0), p = a.shape(1), q = b.shape(1);
        if (b.shape(0) != p) value_error("b must have as many rows as a has columns");
        farray c({n, q});
        float* pa = const_cast<float*>(a.data());  // only read
        float* pb = const_cast<float*>(b.data());
        float* pc = c.mutable_data();
        const int nn = as_int(n, "a"), pp = as_int(p, "a"), qq = as_int(q, "b");
        released([&] {
            // 0-based views again, as matrix_matrix_mult counts from 0.
            View A(pa, n, p, 0), B(pb, p, q, 0), C(pc, n, q, 0);
            matrix_matrix_mult(A.get(), B.get(), C.get(), nn, pp, qq);
        });
        return c;
    });

    // ---- transforms, in place on the caller's buffer ----
    m.def("four1", [](py::array_t<std::complex<float>, py::array::c_style>& data, int direction) {
        need_ndim(data, 1, "data");
        if (!data.writeable()) value_error("data is read-only");
        // std::complex<float> is laid out as real part followed by imaginary part, so 8 complex
        // values become d[1] to d[16] once shifted. n counts complex values, not floats.
        float* d = reinterpret_cast<float*>(data.mutable_data());
        const auto n = static_cast<unsigned long>(data.size());
        released([&] { four1(one_based(d), n, direction); });
    }, py::arg("data").noconvert(), py::arg("direction"));
    m.def("realft", [](farray& data, int direction) {
        need_ndim(data, 1, "data");
        float* d = writable(data, "data");
        // n is the number of real values, unlike in four1, where it counts complex ones.
        const auto n = static_cast<unsigned long>(data.size());
        released([&] { realft(one_based(d), n, direction); });
    }, py::arg("data").noconvert(), py::arg("direction"));
    m.def("fourn", [](py::array_t<std::complex<float>, py::array::c_style>& data, int direction) {
        if (data.ndim() < 1) value_error("data must have at least one dimension");
        if (!data.writeable()) value_error("data is read-only");
        // fourn reads its axis lengths from dims[1] on, so entry 0 is a filler. An array of shape
        // (4, 8) gives {0, 4, 8} with nd = 2.
        std::vector<unsigned long> dims(static_cast<std::size_t>(data.ndim()) + 1, 0);
        for (py::ssize_t k = 0; k < data.ndim(); k++) dims[static_cast<std::size_t>(k) + 1] = static_cast<unsigned long>(data.shape(k));
        float* d = reinterpret_cast<float*>(data.mutable_data());
        const int nd = static_cast<int>(data.ndim());
        released([&] { fourn(one_based(d), dims.data(), nd, direction); });
    }, py::arg("data").noconvert(), py::arg("direction"));
    // rlft3 on a library tensor (it checks that the block is contiguous):
    // data (len1, len2, len3) and nyquist (len1, 2 len2) are copied in and out.
    m.def("rlft3", [](farray& data, farray& nyquist, int direction) {
        need_ndim(data, 3, "data");
        need_ndim(nyquist, 2, "nyquist");
        need_nonempty(data, "data");
        const py::ssize_t l1 = data.shape(0), l2 = data.shape(1), l3 = data.shape(2);
        // Each nyquist value takes two floats, hence the factor 2. For data of shape (8, 16, 32)
        // the array must be (8, 32).
        if (nyquist.shape(0) != l1 || nyquist.shape(1) != 2 * l2) value_error("nyquist must have the shape (len1, 2 len2)");
        float* pd = writable(data, "data");
        float* pn = writable(nyquist, "nyquist");
        released([&] {
            // The destructor frees the tensor even if rlft3 throws. a, b and c come before t
            // because the allocation in its initialiser reads them.
            struct Tensor {
                long a, b, c;
                float*** t;
                Tensor(long a_, long b_, long c_) : a(a_), b(b_), c(c_), t(f3tensor(1, a, 1, b, 1, c)) {}
                ~Tensor() { free_f3tensor(t, 1, a, 1, b, 1, c); }
            } T(static_cast<long>(l1), static_cast<long>(l2), static_cast<long>(l3));
            std::memcpy(&T.t[1][1][1], pd, sizeof(float) * static_cast<std::size_t>(l1 * l2 * l3));
            // nyquist goes through a view, so rlft3 works directly on the caller's buffer, while
            // data is transformed in the tensor.
            View N(pn, l1, 2 * l2);
            rlft3(T.t, N.get(), static_cast<unsigned long>(l1), static_cast<unsigned long>(l2),
                  static_cast<unsigned long>(l3), direction);
            // Reached only when rlft3 returns normally. After a report the caller's data still
            // holds its old values, though nyquist may already have been written.
            std::memcpy(pd, &T.t[1][1][1], sizeof(float) * static_cast<std::size_t>(l1 * l2 * l3));
        });
    }, py::arg("data").noconvert(), py::arg("nyquist").noconvert(), py::arg("direction"));

    // ---- sorting and selection, in place ----
    m.def("sort", [](farray& values) {
        need_ndim(values, 1, "values");
        float* v = writable(values, "values");
        const auto n = static_cast<unsigned long>(values.size());
        released([&] { sort(n, one_based(v)); });
    }, py::arg("values").noconvert());
    m.def("hpsort", [](farray& values) {
        need_ndim(values, 1, "values");
        float* v = writable(values, "values");
        const auto n = static_cast<unsigned long>(values.size());
        released([&] { hpsort(n, one_based(v)); });
    }, py::arg("values").noconvert());
    m.def("sort2", [](farray& values, farray& companion) {
        need_ndim(values, 1, "values");
        need_ndim(companion, 1, "companion");
        if (values.size() != companion.size()) value_error("values and companion must have the same length");
        float* v = writable(values, "values");
        float* c = writable(companion, "companion");
        // sort2 moves both arrays in step, and with one shared buffer every exchange would be
        // applied twice. Empty arrays are let through because their pointers say nothing about
        // sharing.
        if (values.size() > 0 && v == c) value_error("values and companion must not be the same array");
        const auto n = static_cast<unsigned long>(values.size());
        released([&] { sort2(n, one_based(v), one_based(c)); });
    }, py::arg("values").noconvert(), py::arg("companion").noconvert());
    m.def("select", [](py::ssize_t k, farray& values) {
        need_ndim(values, 1, "values");
        need_nonempty(values, "values");
        if (k < 0 || k >= values.size()) value_error("k must lie in 0..len(values)-1");
        float* v = writable(values, "values");
        const auto n = static_cast<unsigned long>(values.size());
        // Python's k counts from 0 and the library's from 1, so k = 2 of 5 values asks for the
        // third smallest, the median. The range check above keeps k + 1 within 1 to n. The
        // caller's array is left rearranged.
        return released([&] { return select(static_cast<unsigned long>(k) + 1, n, one_based(v)); });
    }, py::arg("k"), py::arg("values").noconvert());
    m.def("select_ushort", [](py::ssize_t k, py::array_t<unsigned short, py::array::c_style>& values) {
        need_ndim(values, 1, "values");
        need_nonempty(values, "values");
        if (k < 0 || k >= values.size()) value_error("k must lie in 0..len(values)-1");
        // Spelled out here because the writable helper accepts float arrays only.
        if (!values.writeable()) value_error("values is read-only");
        unsigned short* v = values.mutable_data();
        const auto n = static_cast<unsigned long>(values.size());
        return released([&] { return select_ushort(static_cast<unsigned long>(k) + 1, n, one_based(v)); });
    }, py::arg("k"), py::arg("values").noconvert());

    // ---- random deviates: the process-wide stream, GIL held ----
    m.def("ran1", [](long seed, py::ssize_t count) {
        farray out(static_cast<py::ssize_t>(count));
        float* o = out.mutable_data();
        // Taken with the GIL held, which works because nothing below gives up the GIL while the
        // lock is held. Using released here instead would let another thread hold the GIL and wait
        // for this lock, while this thread waits for the GIL.
        std::lock_guard<std::mutex> lock(random_lock);
        guarded([&] {
            // seed is this function's own copy, and ran1 updates it through the pointer. It is
            // returned next to the values so that the caller can pass it to the next call and
            // carry on.
            for (py::ssize_t k = 0; k < count; k++) o[k] = ran1(&seed);
        });
        return std::make_tuple(out, seed);
    });
    m.def("gasdev", [](long seed, py::ssize_t count) {
        farray out(static_cast<py::ssize_t>(count));
        float* o = out.mutable_data();
        // The same lock as ran1, since both bindings draw on the one process-wide stream.
        std::lock_guard<std::mutex> lock(random_lock);
        guarded([&] {
            for (py::ssize_t k = 0; k < count; k++) o[k] = gasdev(&seed);
        });
        return std::make_tuple(out, seed);
    });

    // ---- fitting ----
    m.def("fpoly", [](float x, int n) {
        if (n < 1) value_error("n_terms must be at least 1");
        farray out(static_cast<py::ssize_t>(n));
        float* o = out.mutable_data();
        // The check above keeps n at 1 or more, and the shift lets fpoly fill o[0] to o[n-1] as
        // terms 1 to n.
        guarded([&] { fpoly(x, one_based(o), n); });
        return out;
    });
    m.def("fgauss", [](float x, const farray& params) {
        need_ndim(params, 1, "params");
        need_nonempty(params, "params");
        const int n = as_int(params.size(), "params");
        farray derivs(static_cast<py::ssize_t>(params.size()));
        float y = 0;
        float* p = const_cast<float*>(params.data());  // only read
        float* d = derivs.mutable_data();
        // One call gives both the model value and its derivatives, one for each parameter, so
        // derivs has the length of params.
        guarded([&] { fgauss(x, one_based(p), &y, one_based(d), n); });
        return std::make_tuple(y, derivs);
    });
    // basis: None for the polynomial basis of n_params terms, else design
    // (n_data, n_params), row i holding the basis at x[i].
    m.def("svdfit", [](const farray& xs, const farray& ys, const farray& sigma, int n_params, py::object design) {
        need_ndim(xs, 1, "x");
        need_ndim(ys, 1, "y");
        need_ndim(sigma, 1, "sigma");
        need_nonempty(xs, "x");
        const py::ssize_t n = xs.size();
        if (ys.size() != n || sigma.size() != n) value_error("x, y and sigma must have the same length");
        if (n_params < 1) value_error("n_params must be at least 1");
        const int nd = as_int(n, "x");
        // Keeps the converted design alive for the whole call, since design_basis reads it through
        // a bare pointer.
        farray rows;
        const bool polynomial = design.is_none();
        std::vector<float> index;
        if (!polynomial) {
            rows = design.cast<farray>();
            need_ndim(rows, 2, "design");
            if (rows.shape(0) != n || rows.shape(1) != n_params) value_error("design must have the shape (len(x), n_params)");
            // The row number travels as a float, which represents whole numbers exactly up to
            // 2**24 = 16777216. The number 16777217 would round to 16777216, and the basis would
            // silently read the wrong row.
            if (n > (1 << 24)) value_error("a design matrix holds at most 2**24 rows");
            // Stands in for x in the design case: index[1] is 0, index[2] is 1 and so on. The
            // spare first entry makes the vector 1-based as it is, so it is passed below without a
            // shift.
            index.resize(static_cast<std::size_t>(n) + 1);
            for (py::ssize_t i = 0; i < n; i++) index[static_cast<std::size_t>(i) + 1] = static_cast<float>(i);
        }
        farray params(static_cast<py::ssize_t>(n_params)), w(static_cast<py::ssize_t>(n_params)),
            u({n, static_cast<py::ssize_t>(n_params)}), v({static_cast<py::ssize_t>(n_params), static_cast<py::ssize_t>(n_params)});
        float chi2 = 0;
        float *pp = params.mutable_data(), *pw = w.mutable_data(), *pu = u.mutable_data(), *pv = v.mutable_data();
        float* px = polynomial ? one_based(const_cast<float*>(xs.data())) : index.data();
        float* py_ = one_based(const_cast<float*>(ys.data()));
        float* ps = one_based(const_cast<float*>(sigma.data()));
        const float* design_data = polynomial ? nullptr : rows.data();
        released([&] {
            View U(pu, n, n_params), V(pv, n_params, n_params);
            // Set on the thread that runs svdfit, because design_basis is called there and the
            // variables are thread-local. Fits on different threads keep their own matrix. Reset
            // clears the pointer afterwards, also when svdfit throws.
            design_rows = design_data;
            design_cols = n_params;
            struct Reset {
                ~Reset() { design_rows = nullptr; }
            } reset;
            svdfit(px, py_, ps, nd, one_based(pp), n_params, U.get(), V.get(), one_based(pw), &chi2,
                   polynomial ? fpoly : design_basis);
        });
        return std::make_tuple(params, u, v, w, chi2);
    });

    // ---- many columns ----
    m.def("set_threads", [](int count) { mapbatcher_set_threads(count); });
    m.def("threads", [] { return mapbatcher_threads(); });
    m.def("svdfit_columns", [](const farray& design, const farray& sigma, const py::array_t<float>& data) {
        need_ndim(design, 2, "design");
        need_ndim(sigma, 1, "sigma");
        // data is declared without the C-order flag, so a slice of a wider block arrives without a
        // copy, and columns_of works out its row distance. design and sigma are plain contiguous
        // arrays and need none.
        const Columns d = columns_of(data, "data");
        const long rows = static_cast<long>(design.shape(0)), k = static_cast<long>(design.shape(1));
        if (rows != d.rows) value_error("design must have as many rows as data");
        if (k < 1) value_error("design must have at least one column");
        if (sigma.size() != rows) value_error("sigma must have a value for every row of data");
        // All data columns share one design, so there is a single covariance and a single w, but
        // one parameter set and one chi-square per column. A 100 x 4 design with 100 x 5000 data
        // gives params of shape (4, 5000), 5000 chi-squares and a 4 x 4 cov.
        farray params({static_cast<py::ssize_t>(k), static_cast<py::ssize_t>(d.cols)}), chi2 = per_column(d.cols),
            cov({static_cast<py::ssize_t>(k), static_cast<py::ssize_t>(k)}), w = per_column(k);
        long rank = 0, dof = 0;
        const float *pd = design.data(), *ps = sigma.data();
        float *pp = params.mutable_data(), *pc = chi2.mutable_data(), *pv = cov.mutable_data(), *pw = w.mutable_data();
        bool flag = false;
        released([&] {
            svdfit_columns(pd, rows, k, ps, d.data, d.cols, d.ld, pp, pc, pv, pw, &rank, &dof);
            flag = svdcmp_no_convergence() != 0;
        });
        return py::make_tuple(params, chi2, cov, w, rank, dof, flag);
    });
    m.def("contrast_t_columns", [](const farray& contrast, const farray& cov, const farray& params, const farray& chi2, long dof) {
        need_ndim(contrast, 1, "contrast");
        need_ndim(params, 2, "params");
        need_ndim(chi2, 1, "chi_square");
        const long k = static_cast<long>(contrast.size());
        if (k < 1) value_error("contrast must not be empty");
        if (params.shape(0) != k) value_error("contrast must have a weight for every regressor");
        // The dimension test comes first in the condition, so shape(1) is not asked of a 1-D
        // array.
        if (cov.ndim() != 2 || cov.shape(0) != k || cov.shape(1) != k) value_error("covariance must be square, one row per regressor");
        const long cols = static_cast<long>(params.shape(1));
        if (chi2.size() != cols) value_error("chi_square must have a value for every column");
        // dof is signed so that a negative value arrives here and gets a message of its own.
        if (dof < 0) value_error("dof must not be below 0");
        farray t = per_column(cols), p = per_column(cols);
        const float *pc = contrast.data(), *pv = cov.data(), *pp = params.data(), *px = chi2.data();
        float *pt = t.mutable_data(), *pq = p.mutable_data();
        released([&] { contrast_t_columns(pc, k, pv, pp, px, cols, dof, pt, pq); });
        return std::make_tuple(t, p);
    });
    m.def("avevar_columns", [](const py::array_t<float>& data) {
        const Columns d = columns_of(data, "data");
        farray mean = per_column(d.cols), var = per_column(d.cols);
        float *pm = mean.mutable_data(), *pv = var.mutable_data();
        released([&] { avevar_columns(d.data, d.rows, d.cols, d.ld, pm, pv); });
        return std::make_tuple(mean, var);
    });
    m.def("ttest_columns", [](const py::array_t<float>& a, const py::array_t<float>& b, bool pooled) {
        const Columns g1 = columns_of(a, "group1"), g2 = columns_of(b, "group2");
        // The groups may have different numbers of rows, and different row distances, but column j
        // of one is compared with column j of the other.
        if (g1.cols != g2.cols) value_error("group1 and group2 must have the same number of columns");
        farray t = per_column(g1.cols), p = per_column(g1.cols);
        float *pt = t.mutable_data(), *pp = p.mutable_data();
        released([&] {
            if (pooled)
                ttest_columns(g1.data, g1.rows, g1.ld, g2.data, g2.rows, g2.ld, g1.cols, pt, pp);
            else
                tutest_columns(g1.data, g1.rows, g1.ld, g2.data, g2.rows, g2.ld, g1.cols, pt);
        });
        // Only the pooled routine fills p. The other one leaves it unwritten, so None is returned
        // in its place and not the uninitialised buffer.
        if (pooled) return py::make_tuple(t, p);
        return py::make_tuple(t, py::none());
    });
    m.def("pearsn_columns", [](const py::array_t<float>& data, const farray& series) {
        const Columns d = columns_of(data, "data");
        need_ndim(series, 1, "series");
        // One series is compared with every column, so it needs one value per row and the results
        // have one value per column.
        if (series.size() != d.rows) value_error("series must have a value for every row of data");
        farray r = per_column(d.cols), p = per_column(d.cols);
        const float* ps = series.data();
        float *pr = r.mutable_data(), *pp = p.mutable_data();
        released([&] { pearsn_columns(d.data, d.rows, d.cols, d.ld, ps, pr, pp); });
        return std::make_tuple(r, p);
    });
    m.def("pearsn_paired_columns", [](const py::array_t<float>& x, const py::array_t<float>& y) {
        const Columns a = columns_of(x, "x"), b = columns_of(y, "y");
        if (a.rows != b.rows || a.cols != b.cols) value_error("x and y must have the same shape");
        farray r = per_column(a.cols), p = per_column(a.cols);
        float *pr = r.mutable_data(), *pp = p.mutable_data();
        // Each matrix passes its own row distance: x may be a slice of a wide block while y is
        // compact, as long as the shapes agree.
        released([&] { pearsn_paired_columns(a.data, a.ld, b.data, b.ld, a.rows, a.cols, pr, pp); });
        return std::make_tuple(r, p);
    });
    m.def("fit_columns", [](const farray& x, const py::array_t<float>& data, py::object sigma) {
        need_ndim(x, 1, "x");
        const Columns d = columns_of(data, "data");
        if (x.size() != d.rows) value_error("x must have a value for every row of data");
        farray s;
        if (!sigma.is_none()) {
            s = sigma.cast<farray>();
            need_ndim(s, 1, "sigma");
            if (s.size() != d.rows) value_error("sigma must have a value for every row of data");
        }
        farray out[6] = {per_column(d.cols), per_column(d.cols), per_column(d.cols),
                         per_column(d.cols), per_column(d.cols), per_column(d.cols)};
        float* o[6];
        for (int k = 0; k < 6; k++) o[k] = out[k].mutable_data();
        const float* px = x.data();
        // A null pointer means an unweighted fit. Otherwise it points into s, which stays in scope
        // until the results are returned.
        const float* ps = sigma.is_none() ? nullptr : s.data();
        released([&] { fit_columns(px, d.data, d.rows, d.cols, d.ld, ps, o[0], o[1], o[2], o[3], o[4], o[5]); });
        return py::make_tuple(out[0], out[1], out[2], out[3], out[4], out[5]);
    }, py::arg("x"), py::arg("data"), py::arg("sigma") = py::none());
    m.def("realft_columns", [](py::array_t<float>& data, int direction) {
        const Columns d = columns_of(data, "data");
        if (!data.writeable()) value_error("data is read-only");
        // The same address as d.data, which is const. The transform runs down each column, and the
        // writes go into the caller's block, leaving the columns outside a slice alone.
        float* p = data.mutable_data();
        released([&] { realft_columns(p, static_cast<unsigned long>(d.rows), d.cols, d.ld, direction); });
    }, py::arg("data").noconvert(), py::arg("direction"));
    m.def("four1_columns", [](py::array_t<float>& data, int direction) {
        const Columns d = columns_of(data, "data");
        // Two rows make up one complex value, so 64 rows are passed on as 32 points per column. An
        // odd count would leave a real part without its partner.
        if (d.rows % 2) value_error("data must have an even number of rows (real and imaginary parts)");
        if (!data.writeable()) value_error("data is read-only");
        float* p = data.mutable_data();
        released([&] { four1_columns(p, static_cast<unsigned long>(d.rows / 2), d.cols, d.ld, direction); });
    }, py::arg("data").noconvert(), py::arg("direction"));
    // The elementwise routines with one shared count, split over the threads.
    m.def("t_to_p_shared", [](const farray& t, unsigned long df) {
        farray p(std::vector<py::ssize_t>(t.shape(), t.shape() + t.ndim()));
        const float* pt = t.data();
        float* pp = p.mutable_data();
        const long n = static_cast<long>(t.size());
        // This is the library's t_to_p_array, which takes one df for all values, not the Python
        // binding of the same name above. t is passed as a flat run of n values, and p has been
        // given its shape.
        released([&] { t_to_p_array(pt, n, df, pp); });
        return p;
    });

    // The matrix and vector properties build a new array at every access, so code that reads them
    // in a loop should keep the result.
    py::class_<LevenbergMarquardt>(m, "LevenbergMarquardt")
        .def(py::init<const farray&, const farray&, const farray&, const farray&, py::array_t<int, py::array::c_style>,
                      py::object>())
        .def("call", &LevenbergMarquardt::call)
        .def_property_readonly("params", &LevenbergMarquardt::params)
        .def_property_readonly("covariance", &LevenbergMarquardt::covariance)
        .def_property_readonly("curvature", &LevenbergMarquardt::curvature)
        .def_property_readonly("chi_square", &LevenbergMarquardt::chi_square)
        .def_property_readonly("open", &LevenbergMarquardt::open);

    // ---- running statistics ----
    py::class_<Running>(m, "Running")
        .def(py::init<>())
        .def_readwrite("N", &Running::N)
        .def_readwrite("Sx", &Running::Sx)
        .def_readwrite("Sy", &Running::Sy)
        .def_readwrite("Vx", &Running::Vx)
        .def_readwrite("Vy", &Running::Vy)
        .def_readwrite("Cxy", &Running::Cxy)
        .def("pearsn_inc", [](Running& s, const farray& xs, const farray& ys) {
            // Only the counts have to agree. Inputs of more than one dimension are read in C
            // order, and the result is a flat vector.
            same_size(xs, ys);
            farray r(static_cast<py::ssize_t>(xs.size()));
            const float *x = xs.data(), *y = ys.data();
            float* o = r.mutable_data();
            const py::ssize_t n = xs.size();
            released([&] {
                // Pairs are fed in order, and o[k] is the output after pair k. The state stays in
                // s, so a series split over several calls continues where the last one stopped.
                for (py::ssize_t k = 0; k < n; k++) pearsn_inc(x[k], y[k], s.N, s.Sx, s.Sy, s.Vx, s.Vy, s.Cxy, &o[k]);
            });
            return r;
        })
        .def("regr_inc", [](Running& s, const farray& xs, const farray& ys) {
            same_size(xs, ys);
            const py::ssize_t n = xs.size();
            farray a(static_cast<py::ssize_t>(n)), b(static_cast<py::ssize_t>(n)), c(static_cast<py::ssize_t>(n));
            const float *x = xs.data(), *y = ys.data();
            float *pa = a.mutable_data(), *pb = b.mutable_data(), *pc = c.mutable_data();
            // As in pearsn_inc, but with three outputs for every pair, collected in three vectors
            // of the same length.
            released([&] {
                for (py::ssize_t k = 0; k < n; k++)
                    regr_inc(x[k], y[k], s.N, s.Sx, s.Sy, s.Vx, s.Vy, s.Cxy, &pa[k], &pb[k], &pc[k]);
            });
            return std::make_tuple(a, b, c);
        });
}
