# Read by cpack for each generator it runs.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  # dpkg-shlibdeps looks for the libraries of the package's architecture, not the build
  # machine's.
  set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
endif()
