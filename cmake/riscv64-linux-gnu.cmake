# 64-bit RISC-V Linux with Debian's g++-riscv64-linux-gnu, tests under qemu-riscv64.
set(cross_system Linux)
set(cross_triplet riscv64-linux-gnu)
set(cross_processor riscv64)
set(cross_emulator qemu-riscv64 -L /usr/riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
