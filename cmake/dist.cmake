# Every download, into build/dist, with SHA256SUMS over them: `cmake --workflow --preset dist`
# runs it from the source folder once the release build is done. Each other preset is
# configured and built (tests too, as CI tests them), then packaged by cpack in its folder.
# SOURCE_DATE_EPOCH dates what the packages hold; without it, the changelog's top entry does,
# so that two runs give the same bytes.
#
# Each preset packaged, and its cpack generators (SOURCE: the source tarball). riscv64 is no
# architecture of Debian 12. A .deb's Depends come from the target's own libc6, installed, or
# unpacked in the build folder where none of the build machine's version can be installed
# (s390x here: cmake/target-packages.cmake).
set(packaged_presets
    release:DEB,RPM,SOURCE i686:DEB armhf:DEB aarch64:DEB,RPM s390x:DEB ppc64le:DEB static:TGZ
    aarch64-static:TGZ mingw64:ZIP mingw32:ZIP)

# `cmake -DLIST=GENERATOR -P cmake/dist.cmake`: the presets packaged with it, one a line.
if(DEFINED LIST)
  foreach(entry IN LISTS packaged_presets)
    if(entry MATCHES "^([^:]+):(.*,)?${LIST}(,|$)")
      execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${CMAKE_MATCH_1})
    endif()
  endforeach()
  return()
endif()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  file(STRINGS doc/changelog signature REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*  " "" date "${signature}")
  execute_process(COMMAND date -d "${date}" +%s OUTPUT_VARIABLE epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

function(run)
  execute_process(COMMAND ${ARGN} COMMAND_ECHO STDOUT COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(dist ${CMAKE_CURRENT_LIST_DIR}/../build/dist)
file(REMOVE_RECURSE ${dist})
file(MAKE_DIRECTORY ${dist})
set(downloads "")
foreach(entry IN LISTS packaged_presets)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 preset)
  list(GET entry 1 generators)
  string(REPLACE "," ";" generators "${generators}")
  set(folder ${CMAKE_CURRENT_LIST_DIR}/../build/${preset})
  if(NOT preset STREQUAL "release")  # the workflow has just built it
    run(${CMAKE_COMMAND} --preset ${preset})
    run(${CMAKE_COMMAND} --build --preset ${preset})
  endif()
  foreach(generator IN LISTS generators)
    if(generator STREQUAL "SOURCE")
      set(options --config CPackSourceConfig.cmake)
    else()
      set(options -G ${generator})
    endif()
    execute_process(COMMAND ${CMAKE_CPACK_COMMAND} ${options} WORKING_DIRECTORY ${folder}
                    OUTPUT_VARIABLE said COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "package: [^\n]+ generated" packages "${said}")
    if(NOT packages)
      message(FATAL_ERROR "cpack ${options} in ${folder} made no package:\n${said}")
    endif()
    foreach(package IN LISTS packages)
      string(REGEX REPLACE "^package: (.+) generated$" "\\1" package "${package}")
      file(COPY ${package} DESTINATION ${dist})
      get_filename_component(name ${package} NAME)
      list(APPEND downloads ${name})
      message(STATUS "${preset}: ${name}")
    endforeach()
  endforeach()
endforeach()

# In the format of sha256sum, which checks them: `sha256sum -c SHA256SUMS`.
list(SORT downloads)
set(sums "")
foreach(name IN LISTS downloads)
  file(SHA256 ${dist}/${name} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${dist}/SHA256SUMS "${sums}")
message(STATUS "${dist}/SHA256SUMS:\n${sums}")
