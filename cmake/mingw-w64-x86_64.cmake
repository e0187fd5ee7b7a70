# Cross-builds the Windows program with Debian's mingw-w64 (posix thread model); Wine runs what it builds.
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)

# Libraries and headers come from the mingw sysroot only; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# FindZLIB prefers libz.dll.a; the program must not need a zlib DLL beside it.
set(ZLIB_USE_STATIC_LIBS ON)

# One self-contained exe: the C++ runtime and winpthreads linked in, only system DLLs imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Boost is header-only here and the same for every target, but -I/usr/include would put the build
# machine's C library headers in front of mingw's. A folder holding only a link to boost/ avoids that.
set(TAVRINO_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/boost-include)
if(NOT EXISTS ${TAVRINO_BOOST_INCLUDE}/boost)
  file(MAKE_DIRECTORY ${TAVRINO_BOOST_INCLUDE})
  file(CREATE_LINK /usr/include/boost ${TAVRINO_BOOST_INCLUDE}/boost SYMBOLIC)
endif()
set(Boost_INCLUDE_DIR ${TAVRINO_BOOST_INCLUDE} CACHE PATH "Boost headers for the cross build")
list(APPEND CMAKE_FIND_ROOT_PATH ${TAVRINO_BOOST_INCLUDE})

# Tests and other built programs run through Wine.
find_program(TAVRINO_WINE NAMES wine wine64)
if(TAVRINO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRINO_WINE})
endif()
