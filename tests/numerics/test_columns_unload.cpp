// The pool of threads lives and dies with the library: loading it twice,
// using the pool from both handles, unloading it and loading it again must
// neither hang nor crash, nor must leaving the process with the pool
// running. The library is loaded by path; this program does not link it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

using TtestColumns = void (*)(const float*, long, long, const float*, long, long, long, float*, float*);
using SetThreads = void (*)(int);

struct Library {
    void* handle = dlopen(MAPBATCHER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Library()
    {
        if (handle != nullptr) dlclose(handle);
    }
    template <class F>
    F get(const char* name) const
    {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
};

// ttest of 8 + 8 rows over 4000 columns on 6 threads; the first t.
float run(const Library& lib)
{
    const auto set = lib.get<SetThreads>("mapbatcher_set_threads");
    const auto ttest = lib.get<TtestColumns>("ttest_columns");
    if (set == nullptr || ttest == nullptr) return -1.0f;
    set(6);
    const long columns = 4000;
    std::vector<float> g(16 * columns), t(columns);
    for (std::size_t i = 0; i < g.size(); i++) g[i] = static_cast<float>((i * 7919) % 101) / 10.0f;
    ttest(g.data(), 8, columns, g.data() + 8 * columns, 8, columns, columns, t.data(), nullptr);
    return t[0];
}

TEST(ColumnsUnload, LoadUseUnloadAndLoadAgain)
{
    float first;
    {
        Library a;
        ASSERT_NE(a.handle, nullptr) << dlerror();
        first = run(a);
        ASSERT_NE(first, -1.0f);
        {
            Library b;  // the same library a second time
            ASSERT_NE(b.handle, nullptr);
            EXPECT_EQ(run(b), first);
        }
        EXPECT_EQ(run(a), first);
    }  // unloaded here: the pool's threads are joined first
    Library again;
    ASSERT_NE(again.handle, nullptr) << dlerror();
    EXPECT_EQ(run(again), first);
}

TEST(ColumnsUnload, LeavingWithThePoolRunning)
{
    for (bool by_exit : {false, true}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Library* kept = new Library;  // never unloaded: the pool is joined at exit
            run(*kept);
            if (by_exit) exit(3);
            _exit(run(*kept) == -1.0f ? 1 : 4);
        }
        int status = 0;
        // A hang would stop the test here; ctest's timeout would report it.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), by_exit ? 3 : 4);
    }
}

}  // namespace
