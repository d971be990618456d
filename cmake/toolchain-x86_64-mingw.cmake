# Cross-compiling for 64-bit Windows: the test build. This machine kind cannot
# execute 32-bit x86 code at all (its hypervisor has no compatibility mode), so
# Wine runs the test programs built from the same sources as 64-bit ones.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QDE_TRIPLE x86_64-w64-mingw32)
set(QDE_THREAD_MODEL posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
