# OpenBLAS with its threads, loaded at run time by path (see bench_threads_linalg.cpp).
set(peer_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
find_file(MAPBATCHER_OPENBLAS libopenblas.so.0
  PATHS ${peer_dir}/openblas-pthread ${peer_dir}/openblas-serial ${peer_dir}/openblas-openmp NO_DEFAULT_PATH)
if(NOT MAPBATCHER_OPENBLAS)
  message(FATAL_ERROR "bench_threads_linalg: OpenBLAS not found (scripts/deps.sh installs it)")
endif()
mapbatcher_bench(bench_threads_linalg ${CMAKE_DL_LIBS})
target_compile_definitions(bench_threads_linalg PRIVATE MAPBATCHER_OPENBLAS="${MAPBATCHER_OPENBLAS}")
