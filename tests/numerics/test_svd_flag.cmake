# The unit is compiled in to read its internal flag; it dispatches through
# the internal cpu_dispatch unit, compiled in too.
target_sources(test_svd_flag PRIVATE ${PROJECT_SOURCE_DIR}/numerics/cpu_dispatch.cpp)
