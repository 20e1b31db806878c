find_package(LAPACK REQUIRED)
target_link_libraries(test_inverse PRIVATE LAPACK::LAPACK)
