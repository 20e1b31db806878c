# FFTW with its threads library, and OpenBLAS loaded at run time by path,
# as in bench_columns.
set(peer_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
find_file(MAPBATCHER_OPENBLAS libopenblas.so.0
  PATHS ${peer_dir}/openblas-pthread ${peer_dir}/openblas-serial ${peer_dir}/openblas-openmp NO_DEFAULT_PATH)
if(NOT MAPBATCHER_OPENBLAS)
  message(FATAL_ERROR "bench_threads: OpenBLAS not found (scripts/deps.sh installs it)")
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
find_library(MAPBATCHER_FFTW3F_THREADS fftw3f_threads REQUIRED)
find_package(Threads REQUIRED)
mapbatcher_bench(bench_threads PkgConfig::FFTW3F ${MAPBATCHER_FFTW3F_THREADS} Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(bench_threads PRIVATE MAPBATCHER_OPENBLAS="${MAPBATCHER_OPENBLAS}")
# The machine's own row (row_updates) picks its level as the library does
# (see bench_linalg.cmake).
target_sources(bench_threads PRIVATE ${PROJECT_SOURCE_DIR}/numerics/cpu_dispatch.cpp)
