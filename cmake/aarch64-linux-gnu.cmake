# 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu, tests under qemu-aarch64.
set(cross_system Linux)
set(cross_triplet aarch64-linux-gnu)
set(cross_processor aarch64)
set(cross_emulator qemu-aarch64 -L /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
