# Builds the host tool mkzip with the native compiler while the rest of the tree is
# cross-compiled. Defines target qde_mkzip and sets QDE_MKZIP (its path) in the
# including scope and as a global cache entry for later folders.

if(TARGET qde_mkzip)
  return()
endif()

find_program(QDE_HOST_CXX NAMES c++ g++ clang++ REQUIRED
             DOC "Native C++ compiler for build-time tools")

set(QDE_MKZIP ${CMAKE_BINARY_DIR}/tools/mkzip/mkzip CACHE INTERNAL "Host ZIP writer and checker")
set(_mkzip_source ${CMAKE_CURRENT_LIST_DIR}/mkzip.cpp)
# --check decides with the installer's own ZIP reader.
set(_mkzip_reader ${CMAKE_CURRENT_LIST_DIR}/../../core/zip/ZipReader.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/../../core/zip/MemorySource.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/../../core/zip/ZipReader.h
                  ${CMAKE_CURRENT_LIST_DIR}/../../core/TextChecks.h)

add_custom_command(
    OUTPUT ${QDE_MKZIP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools/mkzip
    COMMAND ${QDE_HOST_CXX} -std=c++17 -O2 -Wall -Wextra -Werror
            -I${CMAKE_CURRENT_LIST_DIR}/../../core
            -o ${QDE_MKZIP} ${_mkzip_source} ${CMAKE_CURRENT_LIST_DIR}/../../core/zip/ZipReader.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../../core/zip/MemorySource.cpp -lz
    DEPENDS ${_mkzip_source} ${_mkzip_reader}
    COMMENT "Building host tool mkzip"
    VERBATIM)
add_custom_target(qde_mkzip DEPENDS ${QDE_MKZIP})
