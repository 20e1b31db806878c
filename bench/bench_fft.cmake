find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
mapbatcher_bench(bench_fft PkgConfig::FFTW3F)
