find_package(LAPACK REQUIRED)
target_link_libraries(test_jacobi PRIVATE LAPACK::LAPACK)
