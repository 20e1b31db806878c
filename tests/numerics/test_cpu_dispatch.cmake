# The dispatch rule is internal to the library: compile it in.
target_sources(test_cpu_dispatch PRIVATE ${PROJECT_SOURCE_DIR}/numerics/cpu_dispatch.cpp)
