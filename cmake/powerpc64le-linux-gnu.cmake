# POWER little-endian Linux with Debian's g++-powerpc64le-linux-gnu, tests under qemu-ppc64le.
set(cross_system Linux)
set(cross_triplet powerpc64le-linux-gnu)
set(cross_processor ppc64le)
set(cross_emulator qemu-ppc64le -L /usr/powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
