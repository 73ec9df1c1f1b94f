# Big-endian s390x Linux with Debian's g++-s390x-linux-gnu, tests under qemu-s390x.
set(cross_system Linux)
set(cross_triplet s390x-linux-gnu)
set(cross_processor s390x)
set(cross_emulator qemu-s390x -L /usr/s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
