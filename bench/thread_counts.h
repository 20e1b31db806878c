// The thread counts the threaded cases run at: 1, 2, 4 and 8, and every
// CPU the process may run on where that is more.
#pragma once

#include <sched.h>

#include <vector>

namespace bench {

inline std::vector<int> thread_counts()
{
    std::vector<int> counts{1, 2, 4, 8};
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 8) counts.push_back(CPU_COUNT(&cpus));
    return counts;
}

}  // namespace bench
