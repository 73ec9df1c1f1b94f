# 32-bit Arm Linux (hard float) with Debian's g++-arm-linux-gnueabihf, tests under qemu-arm.
set(cross_system Linux)
set(cross_triplet arm-linux-gnueabihf)
set(cross_processor arm)
set(cross_emulator qemu-arm -L /usr/arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
