// Test matrices for the benchmarks of the linear algebra: random blocks,
// well-posed systems and symmetric matrices from a seed, and the copies each
// side needs (ours by rows from a[lo][lo], the peers' by columns).
#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace bench {

inline std::vector<float> random_block(int rows, int cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(rows) * cols);
    for (float& e : x) e = uniform(gen);
    return x;
}

// Diagonally dominant, so that no side meets a singular system.
inline std::vector<float> random_system(int n, unsigned seed)
{
    std::vector<float> x = random_block(n, n, seed);
    for (int i = 0; i < n; i++) x[static_cast<std::size_t>(i) * n + i] += static_cast<float>(n);
    return x;
}

// The upper triangle mirrored.
inline std::vector<float> random_symmetric(int n, unsigned seed)
{
    std::vector<float> x = random_block(n, n, seed);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) x[static_cast<std::size_t>(i) * n + j] = x[static_cast<std::size_t>(j) * n + i];
    return x;
}

inline std::vector<float> column_major(const std::vector<float>& x, int rows, int cols)
{
    std::vector<float> t(x.size());
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            t[static_cast<std::size_t>(j) * rows + i] = x[static_cast<std::size_t>(i) * cols + j];
    return t;
}

// Copies a row-major block into a matrix whose rows are one run from a[lo][lo].
inline void load(float** a, const std::vector<float>& x, int lo) { std::copy(x.begin(), x.end(), &a[lo][lo]); }

}  // namespace bench
