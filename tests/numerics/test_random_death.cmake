# An emulated run cannot execute a target program again (the emulator is not
# registered with the kernel), so there the fresh processes are forks.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  target_compile_definitions(test_random_death PRIVATE MAPBATCHER_FORK_ONLY=1)
endif()
