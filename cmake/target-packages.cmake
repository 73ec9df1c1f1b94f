# The target's own libraries, in which dpkg-shlibdeps finds a .deb's Depends as in a native
# build: installed for the target's architecture, or else their .debs from the Debian archive,
# fetched once by `apt-get download` into build/target-packages/ARCH (dpkg keeps one version
# of libc6 across architectures: the archive's may differ from the build machine's), unpacked
# here with a dpkg database of their own, in which they are installed at the paths they were
# unpacked to. cpack-options.cmake points dpkg-shlibdeps at that database; the Depends are what
# the packages' symbols files say, as in a native build. Where apt cannot fetch them (riscv64
# is no architecture of Debian 12), the preset builds and tests as before, and cpack makes no
# .deb there, naming the command that lets apt fetch them.
set(target_libraries libc6 libgcc-s1 libstdc++6)

# FOLDER: the target's packages, fetched, or else unmade and PROBLEM saying why.
function(fetch_target_packages arch folder problem)
  set(fetching ${folder}.fetching)
  file(REMOVE_RECURSE ${fetching})
  file(MAKE_DIRECTORY ${fetching})
  list(TRANSFORM target_libraries APPEND :${arch} OUTPUT_VARIABLE packages)
  list(JOIN packages " " names)
  message(STATUS "Fetching ${names} from the Debian archive into ${folder}")
  execute_process(COMMAND apt-get -qq -o APT::Sandbox::User=root download ${packages}
                  WORKING_DIRECTORY ${fetching} RESULT_VARIABLE failed ERROR_VARIABLE said)
  if(failed)
    file(REMOVE_RECURSE ${fetching})
    set(${problem} "${said}The .deb for ${arch} needs ${names} from the Debian archive, which \
apt cannot fetch. Where the archive has ${arch}, run, as root, then configure again:
  dpkg --add-architecture ${arch} && apt-get update" PARENT_SCOPE)
    return()
  endif()
  file(RENAME ${fetching} ${folder})
endfunction()

function(use_target_packages arch)
  set(missing "")
  foreach(package IN LISTS target_libraries)
    execute_process(COMMAND dpkg-query -W -f "\${db:Status-Status}" ${package}:${arch}
                    OUTPUT_VARIABLE status ERROR_QUIET)
    if(NOT status STREQUAL "installed")
      list(APPEND missing ${package})
    endif()
  endforeach()
  if(NOT missing)
    return()
  endif()
  set(fetched ${PROJECT_SOURCE_DIR}/build/target-packages/${arch})
  if(NOT EXISTS ${fetched})
    fetch_target_packages(${arch} ${fetched} problem)
    if(problem)
      message(STATUS "No .deb can be made here: ${problem}")
      set(CPACK_TARGET_PACKAGES_PROBLEM "${problem}" PARENT_SCOPE)
      return()
    endif()
  endif()
  file(GLOB debs ${fetched}/*.deb)
  set(unpacked ${PROJECT_BINARY_DIR}/target-packages)
  set(database ${unpacked}/dpkg)
  file(REMOVE_RECURSE ${unpacked})
  file(MAKE_DIRECTORY ${database}/info ${database}/updates ${unpacked}/control)
  set(status "")
  foreach(deb IN LISTS debs)
    execute_process(COMMAND dpkg-deb -f ${deb} Package OUTPUT_VARIABLE package
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb -x ${deb} ${unpacked}/files COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb -e ${deb} ${unpacked}/control/${package}
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb --fsys-tarfile ${deb} COMMAND tar -t
                    OUTPUT_VARIABLE files COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "(^|\n)\\./" "\\1${unpacked}/files/" files "${files}")
    string(REGEX REPLACE "/(\n|$)" "\\1" files "${files}")
    file(WRITE ${database}/info/${package}:${arch}.list "${files}")
    foreach(control_file symbols shlibs)
      if(EXISTS ${unpacked}/control/${package}/${control_file})
        file(COPY_FILE ${unpacked}/control/${package}/${control_file}
             ${database}/info/${package}:${arch}.${control_file})
      endif()
    endforeach()
    file(READ ${unpacked}/control/${package}/control control)
    string(APPEND status "${control}Status: install ok installed\n\n")
  endforeach()
  file(WRITE ${database}/status "${status}")
  file(WRITE ${database}/info/format "1\n")  # files named PACKAGE:ARCH.list, as dpkg's own
  execute_process(COMMAND dpkg-architecture -a ${arch} -qDEB_HOST_MULTIARCH
                  OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  set(libraries ${unpacked}/files/lib/${multiarch} ${unpacked}/files/usr/lib/${multiarch})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${libraries} PARENT_SCOPE)
  set(CPACK_TARGET_DPKG_DATABASE ${database} PARENT_SCOPE)
endfunction()
