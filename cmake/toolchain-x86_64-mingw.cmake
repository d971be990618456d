# Cross-compiling for 64-bit Windows: the test build. This machine kind cannot
# execute 32-bit x86 code at all (its hypervisor has no compatibility mode), so
# Wine runs the test programs built from the same sources as 64-bit ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QDE_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${QDE_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QDE_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${QDE_TRIPLE}-windres)
set(CMAKE_AR           ${QDE_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${QDE_TRIPLE}-ranlib CACHE FILEPATH "")

set(QDE_DEPS_PREFIX "/opt/qde-deps" CACHE PATH "Where install-deps put the cross-built libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${QDE_TRIPLE} ${QDE_DEPS_PREFIX}/${QDE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
