# The pattern of every cross build, included by the target's own toolchain file once it has
# set cross_system, cross_triplet, cross_processor and cross_emulator. The compiler is
# Debian's <triplet>-g++ (or cross_compiler, where the package names it otherwise); the tests
# run under the emulator.
set(CMAKE_SYSTEM_NAME ${cross_system})
set(CMAKE_SYSTEM_PROCESSOR ${cross_processor})
if(NOT cross_compiler)
  set(cross_compiler ${cross_triplet}-g++)
endif()
set(CMAKE_CXX_COMPILER ${cross_compiler})
string(REPLACE "g++" "gcc" CMAKE_C_COMPILER ${cross_compiler})  # GoogleTest's project has C
set(CMAKE_FIND_ROOT_PATH /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Under qemu the target's libraries are found where its cross compiler has them, before any
# the build machine's loader cache names: those of the target's own Debian architecture
# (libc6:ARCH, installed for packaging) may be of another version than the cross loader's.
if(cross_emulator MATCHES "^qemu-")
  list(APPEND cross_emulator -E LD_LIBRARY_PATH=/usr/${cross_triplet}/lib)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator})
