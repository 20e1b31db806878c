find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
mapbatcher_bench(bench_fft PkgConfig::FFTW3F)
# The bounds pick their level as the library does (see bench_linalg.cmake).
target_sources(bench_fft PRIVATE ${PROJECT_SOURCE_DIR}/numerics/cpu_dispatch.cpp)
