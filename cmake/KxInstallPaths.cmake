# Installed programs and libraries find their neighbours through paths relative to their own
# folder, so that an installed prefix still runs after it has been moved or copied whole.
file(RELATIVE_PATH kx_bin_to_lib
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN" "$ORIGIN/${kx_bin_to_lib}")
set(CMAKE_BUILD_WITH_INSTALL_RPATH OFF)
