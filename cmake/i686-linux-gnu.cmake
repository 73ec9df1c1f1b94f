# 32-bit x86 Linux with Debian's g++-i686-linux-gnu. The tests run on this CPU through the
# target's own loader: qemu-i386 hangs in pthread_create.
set(cross_system Linux)
set(cross_triplet i686-linux-gnu)
set(cross_processor i686)
set(cross_emulator /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
