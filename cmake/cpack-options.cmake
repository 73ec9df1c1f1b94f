# Read by cpack for each generator it runs.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_TARGET_PACKAGES_PROBLEM)
  message(FATAL_ERROR "${CPACK_TARGET_PACKAGES_PROBLEM}")
endif()
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  # dpkg-shlibdeps looks for the libraries of the package's architecture, not the build
  # machine's.
  set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
  # The database of the target's packages unpacked in the build folder, if it has one: what
  # dpkg-shlibdeps' --admindir sets.
  if(CPACK_TARGET_DPKG_DATABASE)
    set(ENV{DPKG_ADMINDIR} "${CPACK_TARGET_DPKG_DATABASE}")
  endif()
endif()
