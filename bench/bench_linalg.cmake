find_package(LAPACK REQUIRED)
mapbatcher_bench(bench_linalg LAPACK::LAPACK)
