# What the MinGW-w64 toolchains share; each toolchain file sets QDE_TRIPLE, the
# processor and QDE_THREAD_MODEL, and includes this.
#   win32: the product. Its one extra thread (the music's) is a plain Win32 one; the posix model would link
#          winpthreads into it (31 KB) only for the runtime's own locks.
#   posix: the test programs. GoogleTest needs std::mutex, which GCC 12 has
#          only in this model.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER   ${QDE_TRIPLE}-gcc-${QDE_THREAD_MODEL})
set(CMAKE_CXX_COMPILER ${QDE_TRIPLE}-g++-${QDE_THREAD_MODEL})
set(CMAKE_RC_COMPILER  ${QDE_TRIPLE}-windres)
set(CMAKE_AR           ${QDE_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${QDE_TRIPLE}-ranlib CACHE FILEPATH "")

set(QDE_DEPS_PREFIX "/opt/qde-deps" CACHE PATH "Where install-deps put the cross-built libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${QDE_TRIPLE} ${QDE_DEPS_PREFIX}/${QDE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
