# What users download, made by cpack: for Debian and Ubuntu a .deb; for Windows a .zip of one
# folder with the .exe, the licence and a README for its user; and, with
# `cpack --config CPackSourceConfig.cmake`, a .tar.gz of the sources git tracks.
# The maintainer is a placeholder at example.org until someone takes the package over.
set(CPACK_PACKAGE_CONTACT "The media-testes authors <media-testes@example.org>")
set(CPACK_PACKAGE_DESCRIPTION
    "media-testes holds a dialogue in Portuguese, without diacritics, at the
console: option 1 asks for three marks and writes their mean with two
decimals, option 0 ends it. It reads numbers anywhere in its input, several
to a line, so that a person at a keyboard and a script feeding it get the
same answers, and its mean is the same on every platform.")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-${CMAKE_SYSTEM_PROCESSOR})
  # The zip holds one folder named as itself; its text files have Windows' line ends.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(doc/windows-readme.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  find_program(dpkg_shlibdeps dpkg-shlibdeps)
  if(dpkg_shlibdeps)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()

  # Debian's copyright file, in its machine-readable form, from LICENSE.
  file(READ LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)\n+(.*[^\n])" found "${license}")
  set(copyright_holders "${CMAKE_MATCH_1}")
  string(REPLACE "\n\n" "\n.\n" license_terms "${CMAKE_MATCH_2}")
  string(REPLACE "\n" "\n " license_terms "${license_terms}")
  file(CONFIGURE OUTPUT copyright @ONLY CONTENT
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@
Upstream-Contact: @CPACK_PACKAGE_CONTACT@

Files: *
Copyright: @copyright_holders@
License: Expat
 @license_terms@
")

  # The man page and the changelog compressed as Debian wants them: at most, with no name or
  # time inside, so that two builds give the same bytes.
  configure_file(doc/changelog changelog COPYONLY)
  file(STRINGS doc/changelog changelog_top LIMIT_COUNT 1)
  if(NOT changelog_top MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "doc/changelog has no entry for ${PROJECT_VERSION} at its top")
  endif()
  find_program(gzip gzip REQUIRED)
  foreach(file media-testes.1 changelog)
    add_custom_command(OUTPUT ${file}.gz COMMAND ${gzip} -9nkf ${file}
                       DEPENDS ${PROJECT_BINARY_DIR}/${file} VERBATIM)
  endforeach()
  add_custom_target(compressed_documents ALL DEPENDS media-testes.1.gz changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/media-testes.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The source tarball leaves out what git does not track: its own folder and what .gitignore
# names (its simple forms: `*`, a leading `/` for the top, a trailing `/` for a folder).
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
string(REGEX REPLACE "([][.*+?^$()|\\])" "\\\\\\1" top "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "^${top}/\\.git(/|$)")
file(STRINGS .gitignore ignored REGEX "^[^#]")
foreach(pattern IN LISTS ignored)
  string(REGEX REPLACE "([][.+?^$()|\\])" "\\\\\\1" regex "${pattern}")
  string(REPLACE "*" "[^/]*" regex "${regex}")
  if(regex MATCHES "^/")
    set(regex "^${top}${regex}")
  else()
    set(regex "^${top}/(.*/)?${regex}")
  endif()
  if(NOT regex MATCHES "/$")
    string(APPEND regex "(/|$)")
  endif()
  list(APPEND CPACK_SOURCE_IGNORE_FILES "${regex}")
endforeach()
include(CPack)
