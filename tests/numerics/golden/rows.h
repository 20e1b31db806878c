// Golden rows: one case of a table as the canonical bits of all its results
// (floats with every NaN made 0x7fc00000, integers as they are). Long results
// are kept as a 64-bit digest, which changes with any single bit as a list
// would; short ones are listed too, so that a failure names the element.
#pragma once

#include "golden.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace golden {

inline std::uint32_t canonical(float x) { return x != x ? 0x7fc00000u : bits(x); }

inline std::uint64_t digest(const std::vector<std::uint32_t>& words)
{
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, one byte at a time
    for (std::uint32_t w : words)
        for (int byte = 0; byte < 4; byte++) {
            h ^= (w >> (8 * byte)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    return h;
}

// Results of at most this many words are listed in full.
constexpr std::size_t listed = 64;

struct Row {
    const char* name;
    std::size_t count;
    std::uint64_t digest;
    std::vector<std::uint32_t> words;  // empty beyond `listed`
};

// Empty when got is the row's result, otherwise what differs.
inline std::string mismatch(const Row& row, const std::vector<std::uint32_t>& got)
{
    char text[160];
    if (got.size() != row.count) {
        std::snprintf(text, sizeof text, "%zu results, pinned %zu", got.size(), row.count);
        return text;
    }
    for (std::size_t k = 0; k < row.words.size(); k++)
        if (got[k] != row.words[k]) {
            std::snprintf(text, sizeof text, "result %zu is 0x%08x, pinned 0x%08x", k,
                          static_cast<unsigned>(got[k]), static_cast<unsigned>(row.words[k]));
            return text;
        }
    if (digest(got) != row.digest) return "digest differs";
    return "";
}

// For the generators: one row of the .inc.
inline void print_row(std::FILE* out, const std::string& name, const std::vector<std::uint32_t>& words)
{
    std::fprintf(out, "    {\"%s\", %zu, 0x%016llxull, {", name.c_str(), words.size(),
                 static_cast<unsigned long long>(digest(words)));
    if (words.size() <= listed)
        for (std::size_t k = 0; k < words.size(); k++)
            std::fprintf(out, "%s0x%08xu", k == 0 ? "\n        " : k % 6 == 0 ? ",\n        " : ", ",
                         static_cast<unsigned>(words[k]));
    std::fprintf(out, "}},\n");
}

}  // namespace golden
