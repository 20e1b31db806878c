// Data for the benchmarks of the transforms: random floats from a fixed
// seed, and work arrays from FFTW's allocator (aligned for both sides) that
// our routines address from 1.
#pragma once

#include <fftw3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace bench {

inline std::vector<float> random_floats(std::size_t n)
{
    std::mt19937 engine(42);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = uniform(engine);
    return v;
}

// count floats, 16-byte aligned, from FFTW's allocator for both sides.
struct Work {
    std::size_t count;
    float* p;
    explicit Work(std::size_t n) : count(n), p(fftwf_alloc_real(n)) {}
    ~Work() { fftwf_free(p); }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    // Our routines address from 1.
    float* one_based() { return reinterpret_cast<float*>(reinterpret_cast<std::uintptr_t>(p) - sizeof(float)); }
    void load(const std::vector<float>& input) { std::memcpy(p, input.data(), input.size() * sizeof(float)); }
};

}  // namespace bench
