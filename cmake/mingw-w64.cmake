# Cross-compiles diffci for 64-bit Windows with Debian's mingw-w64 and runs
# the built programs under wine:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DDIFFCI_GTEST_SOURCE=/usr/src/googletest
#
# The posix thread-model compilers are the ones whose C++ runtime has
# std::thread and std::mutex, which GoogleTest and the run driver need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DIFFCI_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DIFFCI_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DIFFCI_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DIFFCI_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw-w64 sysroot only; programs
# (cmake's helpers, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${DIFFCI_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: libgcc, libstdc++ and winpthread are linked in, so the .exe
# files run on a bare Windows (or wine) without any mingw DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# try_run, gtest_discover_tests and ctest start the Windows programs through
# this; wine needs a prefix (WINEPREFIX) prepared before the first start.
find_program(DIFFCI_WINE NAMES wine wine64)
if(DIFFCI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DIFFCI_WINE})
endif()
