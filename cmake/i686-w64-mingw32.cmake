# 32-bit Windows with Debian's g++-mingw-w64-i686-posix, tests under wine (wine32:i386).
set(cross_system Windows)
set(cross_triplet i686-w64-mingw32)
set(cross_processor x86)
set(cross_emulator /usr/lib/wine/wine)
set(cross_compiler i686-w64-mingw32-g++-posix)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
