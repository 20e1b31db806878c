# The test refuses the routines' scratch blocks through a wrapper of malloc.
target_link_options(test_scratch PRIVATE -Wl,--wrap=malloc)
