# qemu-user cannot start threads in the child of a process that forked with
# threads of its own: the test of that case is skipped under an emulator.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  target_compile_definitions(test_columns PRIVATE MAPBATCHER_UNDER_EMULATOR=1)
endif()
