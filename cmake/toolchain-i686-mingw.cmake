# Cross-compiling for 32-bit Windows with Debian's MinGW-w64: the product.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QDE_TRIPLE i686-w64-mingw32)
set(QDE_THREAD_MODEL win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
