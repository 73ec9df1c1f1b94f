# The target's own libraries (libc6, libgcc-s1, libstdc++6), for dpkg-shlibdeps, where they
# cannot be installed beside the build machine's (dpkg keeps one version of libc6 across
# architectures): their .debs, fetched into build/target-packages/ARCH by `apt-get download`,
# unpacked here with a dpkg database of their own, in which they are installed at the paths
# they were unpacked to. cpack-options.cmake points dpkg-shlibdeps at that database; the
# Depends are what the packages' symbols files say, as in a native build.
function(use_target_packages arch)
  file(GLOB debs ${PROJECT_SOURCE_DIR}/build/target-packages/${arch}/*.deb)
  if(NOT debs)
    return()
  endif()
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
