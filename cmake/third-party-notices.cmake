# THIRD-PARTY-NOTICES.txt, for a download whose program is linked statically and so holds
# parts of its toolchain's libraries: for each library, the Debian package that has it
# (dpkg -S), the source package and version that package was built from (dpkg-query), and
# that package's own copyright file, whole; then the full text of each licence that those
# files only name by its Debian path.
#
# Each component the link takes: the files the compiler links it from, its name, its licence
# and the licence's text in /usr/share/common-licenses (empty: its copyright file holds it).
if(WIN32)
  set(bundled_components
      "crt2.o libmingw32.a libmingwex.a libmsvcrt.a|the mingw-w64 C runtime, with gdtoa|ZPL-2.1, gdtoa under Lucent's licence and other parts under theirs, each in the copyright file below|"
      "libpthread.a|winpthreads, mingw-w64's POSIX threads|Expat (MIT), some parts under BSD-3-clause or public domain, in the copyright file below|"
      "libstdc++.a|the GNU C++ Library (libstdc++)|GPL-3.0-or-later WITH GCC-exception-3.1|GPL-3"
      "libgcc.a libgcc_eh.a|GCC's runtime library (libgcc)|GPL-3.0-or-later WITH GCC-exception-3.1|GPL-3")
else()
  set(bundled_components
      "libc.a libm.a|the GNU C Library (glibc)|LGPL-2.1-or-later, some parts under other free licences, in the copyright file below|LGPL-2.1"
      "libstdc++.a|the GNU C++ Library (libstdc++)|GPL-3.0-or-later WITH GCC-exception-3.1|GPL-3"
      "libgcc.a libgcc_eh.a|GCC's runtime library (libgcc)|GPL-3.0-or-later WITH GCC-exception-3.1|GPL-3")
endif()

function(query_package variable format package)
  execute_process(COMMAND dpkg-query -W -f ${format} ${package} OUTPUT_VARIABLE value
                  COMMAND_ERROR_IS_FATAL ANY)
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# OUTPUT: the notices of what the program links, with the platform's line ends.
function(write_third_party_notices output)
  find_program(dpkg_query dpkg-query)
  if(NOT dpkg_query)
    message(WARNING "No dpkg-query: ${output} is not written, and no download can be made")
    return()
  endif()
  set(summary "")
  set(copyright_files "")
  set(copyright_texts "")
  set(licence_files "")
  set(number 0)
  foreach(component IN LISTS bundled_components)
    string(REPLACE "|" ";" component "${component}")
    list(GET component 0 files)
    list(GET component 1 name)
    list(GET component 2 licence)
    list(GET component 3 licence_file)
    string(REPLACE " " ";" files "${files}")
    set(packages "")
    foreach(file IN LISTS files)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file}
                      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE
                      COMMAND_ERROR_IS_FATAL ANY)
      if(NOT IS_ABSOLUTE "${path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} finds no ${file}, which its link takes")
      endif()
      file(REAL_PATH "${path}" path)
      execute_process(COMMAND dpkg -S ${path} OUTPUT_VARIABLE owner
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      string(REGEX REPLACE "[:,].*" "" owner "${owner}")
      list(APPEND packages ${owner})
    endforeach()
    list(REMOVE_DUPLICATES packages)
    math(EXPR number "${number} + 1")
    string(REPLACE ";" ", " file_names "${files}")
    string(APPEND summary "${number}. ${name}, linked from ${file_names}\n   Licence: ${licence}\n")
    foreach(package IN LISTS packages)
      query_package(version "\${Version}" ${package})
      query_package(source "\${source:Package} \${source:Version}" ${package})
      string(REPLACE " " "/" snapshot "${source}")
      string(REPLACE " " "=" apt_source "${source}")
      string(APPEND summary
             "   From the Debian package ${package} ${version}, built from the Debian source\n"
             "   package ${source}: `apt-get source ${apt_source}`, or\n"
             "   https://snapshot.debian.org/package/${snapshot}/\n")
      set(copyright /usr/share/doc/${package}/copyright)
      file(REAL_PATH ${copyright} real_copyright)
      if(NOT real_copyright IN_LIST copyright_files)
        list(APPEND copyright_files ${real_copyright})
        file(READ ${real_copyright} text)
        string(APPEND copyright_texts
               "\n======== ${copyright}, of ${package} ${version} ========\n\n${text}")
      endif()
    endforeach()
    if(licence_file)
      list(APPEND licence_files /usr/share/common-licenses/${licence_file})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES licence_files)
  set(licence_texts "")
  foreach(licence_file IN LISTS licence_files)
    file(READ ${licence_file} text)
    string(APPEND licence_texts "\n======== ${licence_file} ========\n\n${text}")
  endforeach()

  set(notices "Third-party notices for ${PROJECT_NAME} ${PROJECT_VERSION}

${PROJECT_NAME} itself is under the MIT licence (LICENSE). Its program is linked statically:
it holds parts of these libraries, each under its own licence.

${summary}
The sources of ${PROJECT_NAME} are in ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz, published with
this download; from them the program can be linked again, with a changed copy of any of
these libraries too. Below: each Debian package's copyright file, as its package has it,
then the full text of each licence above that they give by name only.
${copyright_texts}${licence_texts}")
  if(WIN32)
    string(REPLACE "\n" "\r\n" notices "${notices}")
  endif()
  file(WRITE ${output} "${notices}")
  # Configured again when a package is installed or upgraded, so that its version stays right.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS /var/lib/dpkg/status)
endfunction()
