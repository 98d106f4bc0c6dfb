# What `cmake --install` lays out: the shared libraries, the public header trees as the
# umbrella headers include them, the host program and a package file, so that a project
# outside this tree says find_package(KxTrace) and links KxTrace::kxtrace.
include(CMakePackageConfigHelpers)

set(kx_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KxTrace)

install(TARGETS kxworld kxtrace EXPORT KxTraceTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kxrender RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The viewer's window module is loaded by name at run time from beside the engine, so it goes
# with the libraries but is no part of the package's link interface.
if(TARGET kxdisplay)
  install(TARGETS kxdisplay LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The umbrella headers reach into every folder of both trees, so both are installed whole.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/kxtrace ${PROJECT_SOURCE_DIR}/src/kxworld
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

install(EXPORT KxTraceTargets NAMESPACE KxTrace:: FILE KxTraceTargets.cmake
  DESTINATION ${kx_package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KxTraceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KxTraceConfig.cmake INSTALL_DESTINATION ${kx_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KxTraceConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KxTraceConfig.cmake ${PROJECT_BINARY_DIR}/KxTraceConfigVersion.cmake
  DESTINATION ${kx_package_dir})
