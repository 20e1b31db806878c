find_package(LAPACK REQUIRED)
mapbatcher_bench(bench_fitting LAPACK::LAPACK)
