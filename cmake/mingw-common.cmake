# What both MinGW-w64 toolchains share; each toolchain file sets QDE_TRIPLE
# (and the processor) and includes this. The posix thread model has std::thread.
set(CMAKE_SYSTEM_NAME Windows)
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
