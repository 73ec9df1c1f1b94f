# 64-bit Windows with Debian's g++-mingw-w64-x86-64-posix (the -win32 variant has no
# std::thread), tests under wine.
set(cross_system Windows)
set(cross_triplet x86_64-w64-mingw32)
set(cross_processor AMD64)
set(cross_emulator /usr/lib/wine/wine64)
set(cross_compiler x86_64-w64-mingw32-g++-posix)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
