# The peers are loaded at run time by path (see bench_linalg.cpp): OpenBLAS,
# and the reference LAPACK with the reference BLAS beside it. Debian keeps
# each in its own directory behind the alternatives for liblapack.so.3.
set(peer_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
find_file(MAPBATCHER_OPENBLAS libopenblas.so.0
  PATHS ${peer_dir}/openblas-pthread ${peer_dir}/openblas-serial ${peer_dir}/openblas-openmp NO_DEFAULT_PATH)
find_file(MAPBATCHER_REFERENCE_LAPACK liblapack.so.3 PATHS ${peer_dir}/lapack NO_DEFAULT_PATH)
find_file(MAPBATCHER_REFERENCE_BLAS libblas.so.3 PATHS ${peer_dir}/blas NO_DEFAULT_PATH)
foreach(peer MAPBATCHER_OPENBLAS MAPBATCHER_REFERENCE_LAPACK MAPBATCHER_REFERENCE_BLAS)
  if(NOT ${peer})
    message(FATAL_ERROR "bench_linalg: ${peer} not found (scripts/deps.sh installs it)")
  endif()
endforeach()
mapbatcher_bench(bench_linalg ${CMAKE_DL_LIBS})
# The bounds pick their level as the library does; its hidden copy of the
# choice is out of reach, so the program builds its own.
target_sources(bench_linalg PRIVATE ${PROJECT_SOURCE_DIR}/numerics/cpu_dispatch.cpp)
target_compile_definitions(bench_linalg PRIVATE
  MAPBATCHER_OPENBLAS="${MAPBATCHER_OPENBLAS}"
  MAPBATCHER_REFERENCE_LAPACK="${MAPBATCHER_REFERENCE_LAPACK}"
  MAPBATCHER_REFERENCE_BLAS="${MAPBATCHER_REFERENCE_BLAS}")
