# Every download, into build/dist, with SHA256SUMS over them, written last, so that a dist that
# fails leaves none: `cmake --workflow --preset dist` runs it from the source folder once the
# release build is done. Each other preset is configured and what its packages hold is built
# (not its tests), then packaged by cpack in its folder. SOURCE_DATE_EPOCH dates what the
# packages hold; without it, the changelog's top entry does, so that two runs give the same
# bytes. With SIGNING_KEY (the release build's MEDIA_TESTES_SIGNING_KEY), gpg signs
# SHA256SUMS with that key into SHA256SUMS.sig.
#
# Each preset packaged, and its cpack generators (SOURCE: the source tarball). riscv64 is no
# architecture of Debian 12. A .deb's Depends come from the target's own libc6, installed, or
# else fetched from the Debian archive when its preset is configured and unpacked in its build
# folder (cmake/target-packages.cmake).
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
    run(${CMAKE_COMMAND} --build --preset ${preset} --target package_contents)
  endif()
  foreach(generator IN LISTS generators)
    unset(package_folder)
    if(generator STREQUAL "SOURCE")
      set(options --config CPackSourceConfig.cmake)
    elseif(generator STREQUAL "RPM")
      # rpmbuild takes no path with a space: the RPM is made in a folder of its own, whose
      # path has none, into which cpack installs from the build folder (the same bytes).
      execute_process(COMMAND mktemp -d -t media-testes-rpm.XXXXXX OUTPUT_VARIABLE package_folder
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      set(options -G RPM -B ${package_folder})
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
    if(DEFINED package_folder)
      file(REMOVE_RECURSE ${package_folder})
    endif()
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
if(SIGNING_KEY)
  execute_process(COMMAND gpg --batch --yes --local-user ${SIGNING_KEY} --detach-sign
                          ${dist}/SHA256SUMS RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE ${dist}/SHA256SUMS)
    message(FATAL_ERROR "gpg could not sign SHA256SUMS with the key ${SIGNING_KEY}")
  endif()
  message(STATUS "${dist}/SHA256SUMS.sig: its signature by ${SIGNING_KEY}")
endif()
message(STATUS "${dist}/SHA256SUMS:\n${sums}")
