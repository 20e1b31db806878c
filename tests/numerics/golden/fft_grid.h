// The fixed inputs of the transforms' golden table (fft.inc), shared by the
// test that checks it and by gen_fft, which writes it.
#pragma once

#include "numerics/stat.h"
#include "rows.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace golden::fft {

// A float in [-1, 1) with 24 significant bits, from a counter: the same on
// every platform and compiler, unlike the standard distributions.
inline float noise(std::uint64_t seed, std::uint64_t k)
{
    std::uint64_t z = seed * 0x9e3779b97f4a7c15ull + (k + 1) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 31)) * 0x94d049bb133111ebull;
    z ^= z >> 29;
    return static_cast<float>(static_cast<std::int32_t>(z >> 40) - (1 << 23)) * 0x1p-23f;
}

enum Kind {
    dense,   // every value random
    sparse,  // a third each +0, -0 and random: signed zeros must pass every butterfly as stated
};

struct Case {
    const char* routine;             // four1, realft, fourn, rlft3
    std::vector<unsigned long> dims;  // four1: {n_complex}; realft: {n_real}; rlft3: {len1, len2, len3}
    int direction;
    Kind kind;

    std::string name() const
    {
        std::string s = routine;
        for (std::size_t d = 0; d < dims.size(); d++) s += (d ? "x" : " ") + std::to_string(dims[d]);
        s += " dir " + std::to_string(direction);
        if (kind == sparse) s += " sparse";
        return s;
    }
};

inline std::vector<Case> cases()
{
    std::vector<Case> c;
    for (unsigned long n = 1; n <= (1UL << 14); n *= 2)
        for (int direction : {1, -1}) c.push_back({"four1", {n}, direction, dense});
    for (unsigned long n : {1UL, 2UL, 4UL, 8UL, 64UL, 1024UL}) c.push_back({"four1", {n}, 1, sparse});
    c.push_back({"four1", {256}, 3, dense});  // the direction scales the angle

    for (unsigned long n = 2; n <= (1UL << 14); n *= 2)
        for (int direction : {1, -1}) c.push_back({"realft", {n}, direction, dense});
    for (unsigned long n : {2UL, 8UL, 64UL, 1024UL}) c.push_back({"realft", {n}, 1, sparse});
    c.push_back({"realft", {64}, 0, dense});  // every direction but 1 inverts

    const std::vector<std::vector<unsigned long>> complex_shapes = {
        {1},       {2},       {16},      {8192},     {16384},   {1, 1},       {1, 16},      {16, 1},
        {4, 8},    {8, 4},    {64, 64},  {2, 2048},  {2048, 2}, {2, 8192},    {1, 8, 1},    {2, 4, 8},
        {8, 1, 4}, {4, 1, 1}, {1, 1, 4096}, {4, 2048, 1}, {16, 16, 16}, {32, 32, 32}, {2, 2, 2, 2},
    };
    for (const auto& shape : complex_shapes)
        for (int direction : {1, -1}) c.push_back({"fourn", shape, direction, dense});
    for (const auto& shape : {std::vector<unsigned long>{8}, {4, 4}, {2, 4, 8}}) c.push_back({"fourn", shape, -1, sparse});

    const std::vector<std::vector<unsigned long>> real_shapes = {
        {1, 1, 2},  {1, 1, 4},   {1, 1, 8},   {1, 1, 1024}, {1, 2, 4},    {2, 1, 2},    {1, 8, 16},
        {4, 4, 8},  {8, 1, 32},  {4, 2, 64},  {8, 16, 32},  {16, 16, 16}, {1, 64, 64},  {32, 32, 32},
    };
    for (const auto& shape : real_shapes)
        for (int direction : {1, -1}) c.push_back({"rlft3", shape, direction, dense});
    c.push_back({"rlft3", {2, 4, 8}, 1, sparse});
    return c;
}

// The case's input, count values from the case's own stream.
inline std::vector<float> input(const Case& c, std::size_t count)
{
    std::uint64_t seed = c.direction + 7;
    for (unsigned long d : c.dims) seed = seed * 131 + d;
    std::vector<float> v(count);
    for (std::size_t k = 0; k < count; k++) {
        v[k] = noise(seed, k);
        if (c.kind == sparse) {
            const float pick = noise(seed ^ 0x5bd1e995u, k);
            if (pick < -1.0f / 3) v[k] = 0.0f;
            else if (pick < 1.0f / 3) v[k] = -0.0f;
        }
    }
    return v;
}

// Runs the case on its input and returns the canonical bits of every result:
// the transformed array, and for rlft3 the Nyquist matrix after it.
inline std::vector<std::uint32_t> run(const Case& c)
{
    std::vector<float> out;
    const std::string routine = c.routine;
    if (routine == "rlft3") {
        const long l1 = static_cast<long>(c.dims[0]), l2 = static_cast<long>(c.dims[1]),
                   l3 = static_cast<long>(c.dims[2]);
        const std::size_t count = static_cast<std::size_t>(l1 * l2 * l3), nyq = static_cast<std::size_t>(2 * l1 * l2);
        const std::vector<float> x = input(c, count + nyq);
        float*** data = f3tensor(1, l1, 1, l2, 1, l3);
        float** nyquist = matrix(1, l1, 1, 2 * l2);
        std::copy(x.begin(), x.begin() + static_cast<long>(count), &data[1][1][1]);
        std::copy(x.begin() + static_cast<long>(count), x.end(), &nyquist[1][1]);
        rlft3(data, nyquist, c.dims[0], c.dims[1], c.dims[2], c.direction);
        out.assign(&data[1][1][1], &data[1][1][1] + count);
        out.insert(out.end(), &nyquist[1][1], &nyquist[1][1] + nyq);
        free_matrix(nyquist, 1, l1, 1, 2 * l2);
        free_f3tensor(data, 1, l1, 1, l2, 1, l3);
    } else {
        unsigned long points = 1;
        for (unsigned long d : c.dims) points *= d;
        const std::size_t count = routine == "realft" ? points : 2 * points;
        const std::vector<float> x = input(c, count);
        float* data = vector(1, static_cast<long>(count));
        std::copy(x.begin(), x.end(), &data[1]);
        if (routine == "four1") {
            four1(data, points, c.direction);
        } else if (routine == "realft") {
            realft(data, points, c.direction);
        } else {
            std::vector<unsigned long> dims = {0};
            dims.insert(dims.end(), c.dims.begin(), c.dims.end());
            fourn(data, dims.data(), static_cast<int>(c.dims.size()), c.direction);
        }
        out.assign(&data[1], &data[1] + count);
        free_vector(data, 1, static_cast<long>(count));
    }
    std::vector<std::uint32_t> words(out.size());
    for (std::size_t k = 0; k < out.size(); k++) words[k] = canonical(out[k]);
    return words;
}

}  // namespace golden::fft
