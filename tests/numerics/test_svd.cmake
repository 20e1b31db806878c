find_package(LAPACK REQUIRED)
target_link_libraries(test_svd PRIVATE LAPACK::LAPACK)
