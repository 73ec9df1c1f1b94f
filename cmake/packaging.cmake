# What users download, made by cpack: for Debian and Ubuntu a .deb, for Fedora and openSUSE an
# .rpm (`cpack -G RPM`); with MEDIA_TESTES_STATIC, a .tar.gz of one folder with a static
# program for any Linux; for Windows a .zip of one folder with the .exe, the licence and a
# README for its user in English and in Portuguese; and, with
# `cpack --config CPackSourceConfig.cmake`, a .tar.gz of the sources git tracks.
# The maintainer is a placeholder at example.org until someone takes the package over.
include(GNUInstallDirs)
set(CPACK_PACKAGE_CONTACT "${maintainer}")
string(REGEX REPLACE " <.*" "" CPACK_PACKAGE_VENDOR "${maintainer}")
set(CPACK_PACKAGE_DESCRIPTION
    "media-testes asks, in Portuguese written without accents, for three test
marks and writes their mean to two decimal places. Option 1 starts a
calculation and option 0 ends the program; the options are never listed.
Numbers may be typed one to a line or several to a line, so a script can
drive it as well as a person, and the mean is the same on every platform.")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

# What cpack installs, built without the tests: the dist workflow builds this in each preset,
# and cpack packages it as built (without building every test first, as it otherwise would).
add_custom_target(package_contents)
add_dependencies(package_contents media-testes)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The man pages compressed as Debian wants them: at most, with no name or time inside, so that
# two builds give the same bytes.
function(add_compressed_documents)
  find_program(gzip gzip REQUIRED)
  foreach(file IN LISTS ARGN)
    add_custom_command(OUTPUT ${file}.gz COMMAND ${gzip} -9nkf ${file}
                       DEPENDS ${PROJECT_BINARY_DIR}/${file} VERBATIM)
    list(APPEND compressed ${file}.gz)
  endforeach()
  add_custom_target(compressed_documents ALL DEPENDS ${compressed})
  add_dependencies(package_contents compressed_documents)
endfunction()
function(install_man_pages mandir)
  install(FILES ${PROJECT_BINARY_DIR}/media-testes.1.gz DESTINATION ${mandir}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/pt/media-testes.1.gz DESTINATION ${mandir}/pt/man1)
endfunction()
include(cmake/third-party-notices.cmake)

if(WIN32)
  install(TARGETS media-testes RUNTIME DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-${CMAKE_SYSTEM_PROCESSOR})
  # The zip holds one folder named as itself; its text files have Windows' line ends, and the
  # Portuguese one a byte-order mark, by which Notepad knows it is UTF-8.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(doc/windows-readme.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  file(READ doc/windows-leiame.txt leiame)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS doc/windows-leiame.txt)
  string(ASCII 239 187 191 byte_order_mark)
  file(CONFIGURE OUTPUT LEIAME.txt CONTENT "${byte_order_mark}${leiame}" @ONLY
       NEWLINE_STYLE CRLF)
  write_third_party_notices(${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
  install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt ${PROJECT_BINARY_DIR}/README.txt
                ${PROJECT_BINARY_DIR}/LEIAME.txt ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt
          DESTINATION .)
elseif(MEDIA_TESTES_STATIC)
  # One folder, media-testes-VERSION-linux-ARCH, to unpack anywhere.
  install(TARGETS media-testes RUNTIME DESTINATION .)
  add_compressed_documents(media-testes.1 pt/media-testes.1)
  install_man_pages(man)
  write_third_party_notices(${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
  install(FILES LICENSE README.md ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION .)
  # The documents the README links to, where its links lead.
  file(GLOB documents CONFIGURE_DEPENDS doc/*.md)
  install(FILES ${documents} DESTINATION doc)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(prefix /usr)  # of the .deb's and the .rpm's files: cpack's for both
  install(TARGETS media-testes RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(doc/changelog changelog COPYONLY)
  add_compressed_documents(media-testes.1 pt/media-testes.1 changelog)
  install_man_pages(${CMAKE_INSTALL_MANDIR})

  # Debian's copyright file, in its machine-readable form, from LICENSE; the RPM marks it as
  # the licence.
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
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The .deb, for the Debian architecture of the compiler's target. In a cross build,
  # dpkg-shlibdeps finds the Depends in the target's own libraries (libc6:ARCH, ...), told
  # the architecture by the environment that cpack gives it.
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # CMake 3.25 writes no Multi-Arch field, so it follows the priority's line. The program is
  # used only by running it: an arm64 system may take the armhf package.
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional\nMulti-Arch: foreign")
  find_program(dpkg_architecture dpkg-architecture)
  find_program(dpkg_shlibdeps dpkg-shlibdeps)
  if(dpkg_architecture)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE target_triplet
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${dpkg_architecture} -t ${target_triplet} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(dpkg_shlibdeps)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    if(CMAKE_CROSSCOMPILING)
      include(cmake/target-packages.cmake)
      use_target_packages(${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
    endif()
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake)

  # The .rpm, for the processor of the compiler's target: the summary capitalized as RPM has
  # it, the changelog written from Debian's.
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 first_letter)
  string(TOUPPER "${first_letter}" first_letter)
  string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 rest)
  set(CPACK_RPM_PACKAGE_SUMMARY "${first_letter}${rest}")
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_GROUP "Applications/Productivity")
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  set(docdir ${prefix}/${CMAKE_INSTALL_DOCDIR})
  # Its files have their place under /usr: rpm --prefix may not move them.
  set(CPACK_PACKAGE_RELOCATABLE OFF)  # read by the RPM generator alone
  set(mandir ${prefix}/${CMAKE_INSTALL_MANDIR})
  set(CPACK_RPM_USER_FILELIST "%license ${docdir}/copyright" "%doc ${docdir}/changelog.gz"
                              "%lang(pt) ${mandir}/pt/man1/media-testes.1.gz")
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${mandir} ${mandir}/man1 ${mandir}/pt
                                                    ${mandir}/pt/man1)
  # The same files as the .deb (no build-id links), and the same bytes from two builds: every
  # file dated SOURCE_DATE_EPOCH, however old it is (rpm only clamps the newer ones). cpack
  # has stripped the program and compressed the man pages already.
  set(CPACK_RPM_SPEC_MORE_DEFINE
      "%define packager ${maintainer}
%define _build_id_links none
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1")
  set(CPACK_RPM_SPEC_INSTALL_POST
      "[ -z \"$SOURCE_DATE_EPOCH\" ] || find \"$RPM_BUILD_ROOT\" -exec touch -h -d \"@$SOURCE_DATE_EPOCH\" {} +")
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  include(cmake/rpm-changelog.cmake)
  set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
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
