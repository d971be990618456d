# The portable code and its native tests (tests/native) built as 32-bit Linux programs (gcc -m32,
# Debian's i386 zlib and GoogleTest), so that the ZIP reader's arithmetic is
# tested with a 32-bit size_t, as in the shipped 32-bit installer. Linked
# statically: where the machine executes no 32-bit code, qemu-i386 runs the
# programs without an i386 loader or libraries to find.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Static archives only: the programs carry their libraries.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
# Set by the caller when the programs run under emulation.
if(QDE_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QDE_EMULATOR})
endif()
