// One run over a golden grid: every result in order, named by the call that
// made it. gen_<topic> prints a run as its table; the test of the topic makes
// the same run and compares it with the table, entry by entry.
#pragma once

#include "golden.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace golden {

// One entry of a table: the call and the bits of its result (a float's bits
// in the low 32).
struct Pinned {
    const char* what;
    std::uint64_t bits;
};

struct Result {
    std::string what;
    bool wide;  // a double; otherwise a float
    float f;
    double d;
};

// printf into a string, for naming calls; floats printed with %.9g read back
// exactly.
inline std::string format(const char* fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

class Results {
public:
    void add(std::string what, float v) { items_.push_back({std::move(what), false, v, 0.0}); }
    void add(std::string what, double v) { items_.push_back({std::move(what), true, 0.0f, v}); }
    // Several outputs of one call, named what.0, what.1, ...
    void add_all(const std::string& what, std::initializer_list<float> values)
    {
        int k = 0;
        for (float v : values) add(what + "." + std::to_string(k++), v);
    }
    const std::vector<Result>& items() const { return items_; }

private:
    std::vector<Result> items_;
};

// For the generators: the run as the C++ table `name`.
inline void print_table(std::FILE* out, const char* name, const Results& run)
{
    std::fprintf(out, "static const golden::Pinned %s[] = {\n", name);
    for (const Result& r : run.items()) {
        std::fprintf(out, "    {\"%s\", ", r.what.c_str());
        if (r.wide)
            print(out, r.d);
        else
            print(out, r.f);
        std::fprintf(out, "},\n");
    }
    std::fprintf(out, "};\n");
}

// For the tests: one line per entry whose call or bits differ from the table.
template <std::size_t N>
std::vector<std::string> differences(const Results& run, const Pinned (&table)[N])
{
    std::vector<std::string> found;
    if (run.items().size() != N) {
        found.push_back(format("%zu results, %zu pinned: rewrite the table only for an intended change",
                               run.items().size(), N));
        return found;
    }
    for (std::size_t k = 0; k < N; k++) {
        const Result& r = run.items()[k];
        const Pinned& p = table[k];
        if (r.what != p.what) {
            found.push_back("entry " + std::to_string(k) + " is " + r.what + ", pinned " + p.what);
            return found;
        }
        const bool ok = r.wide ? same(r.d, p.bits) : same(r.f, static_cast<std::uint32_t>(p.bits));
        if (!ok)
            found.push_back(r.what + format(" = %.9g (0x%llx), pinned 0x%llx", r.wide ? r.d : r.f,
                                            r.wide ? static_cast<unsigned long long>(bits(r.d))
                                                   : static_cast<unsigned long long>(bits(r.f)),
                                            static_cast<unsigned long long>(p.bits)));
    }
    return found;
}

}  // namespace golden
