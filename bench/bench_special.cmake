find_package(Boost REQUIRED)
mapbatcher_bench(bench_special Boost::headers)
