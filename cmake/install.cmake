# Install rules, the CMake and pkg-config packages, and the Debian package.
# Everything installed is relocatable: the CMake files find their prefix from
# their own place, the .pc file through ${pcfiledir}, so a tree installed with
# `cmake --install --prefix` or unpacked from the .deb works wherever it lies.
include(CMakePackageConfigHelpers)

set(mapbatcher_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/mapbatcher)

install(TARGETS mapbatcher EXPORT mapbatcher-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mapbatcher
  FILE_SET generated_headers DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mapbatcher)
# Each header names the headers it needs by their place beside it ("nrutil.h",
# "mapbatcher_export.h"), so that <mapbatcher/numerics/stat.h> with
# -I<prefix>/include finds them as well as "numerics/stat.h" with
# -I<prefix>/include/mapbatcher. The generated export header therefore lies
# beside the numerics and the plug-in headers too (the same file, one guard).
# Installed users get both folders on the include path.
target_include_directories(mapbatcher PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(FILES ${PROJECT_BINARY_DIR}/mapbatcher_export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mapbatcher/numerics)
install(FILES ${PROJECT_BINARY_DIR}/mapbatcher_export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mapbatcher/plugin)
install(EXPORT mapbatcher-targets NAMESPACE mapbatcher:: DESTINATION ${mapbatcher_cmake_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/mapbatcher-config.cmake.in
  ${PROJECT_BINARY_DIR}/mapbatcher-config.cmake INSTALL_DESTINATION ${mapbatcher_cmake_dir})
# Same major.minor only: before 1.0 a minor release may change the interface
# (the soname says the same).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mapbatcher-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mapbatcher-config.cmake
              ${PROJECT_BINARY_DIR}/mapbatcher-config-version.cmake
  DESTINATION ${mapbatcher_cmake_dir})

# pkg-config: paths relative to the .pc file's own folder, or absolute when
# the install dirs were given as absolute paths.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  set(pc_up /)
  cmake_path(RELATIVE_PATH pc_up BASE_DIRECTORY /${pc_dir})
  set(pc_prefix "\${pcfiledir}/${pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/mapbatcher.pc.in ${PROJECT_BINARY_DIR}/mapbatcher.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mapbatcher.pc DESTINATION ${pc_dir})

# Session files for the host double, and the numerics examples with the
# outputs they must print.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  PATTERN __pycache__ EXCLUDE)

# `cpack -G DEB` in the build folder: one package with the library, headers,
# CMake and pkg-config files, the host double and the examples.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DESCRIPTION "\
libmapbatcher.so is a plug-in for the CortiLoom ZR application and a library
of single-precision numerical routines (linear algebra, special functions,
statistics, sorting, random deviates, FFT and least-squares fitting). The
package also holds the headers, CMake and pkg-config files, the host double
mapbatcher-host, and examples.")
# A placeholder address: whoever publishes the package sets the real one.
set(CPACK_PACKAGE_CONTACT "mapbatcher maintainers <mapbatcher@invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The Python package needs the interpreter and numpy; the library does not.
if(MAPBATCHER_PYTHON_BUILT)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-numpy")
endif()
include(CPack)

# What the package must hold, for scripts/package.sh to compare with.
get_target_property(mapbatcher_soversion mapbatcher SOVERSION)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb-contents.txt.in ${PROJECT_BINARY_DIR}/deb-contents.txt @ONLY)
