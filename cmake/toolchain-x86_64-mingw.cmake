# Cross-compiling for 64-bit Windows: the test build, whose programs Wine runs
# natively on any x86-64 machine. The 32-bit test build beside it checks what
# only 32-bit code shows (toolchain-i686-mingw-posix.cmake).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QDE_TRIPLE x86_64-w64-mingw32)
set(QDE_THREAD_MODEL posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
