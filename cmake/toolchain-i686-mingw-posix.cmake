# The 32-bit test build (scripts/test; its programs run natively where this
# machine executes 32-bit x86 code, under emulation where it does not): the
# same sources as the product, with the thread model GoogleTest needs.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QDE_TRIPLE i686-w64-mingw32)
set(QDE_THREAD_MODEL posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
