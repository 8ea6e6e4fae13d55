# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
#
# The programs link libgcc and libstdc++ statically, so each .exe stands
# alone and imports only Windows' own DLLs. Cross-built executables run
# under Wine through CMAKE_CROSSCOMPILING_EMULATOR, so add_test() of any of
# them works as it would natively.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 4.0)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(FWREPORT_MINGW_TRIPLET i686-w64-mingw32)

# The "win32" thread model: no winpthread library to carry along, and the
# programs need no C++ threads.
find_program(CMAKE_C_COMPILER NAMES ${FWREPORT_MINGW_TRIPLET}-gcc-win32 ${FWREPORT_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${FWREPORT_MINGW_TRIPLET}-g++-win32 ${FWREPORT_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FWREPORT_MINGW_TRIPLET}-windres REQUIRED)
# The archivers that index link-time-optimisation objects (below).
find_program(CMAKE_AR NAMES ${FWREPORT_MINGW_TRIPLET}-gcc-ar-win32 ${FWREPORT_MINGW_TRIPLET}-gcc-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${FWREPORT_MINGW_TRIPLET}-gcc-ranlib-win32 ${FWREPORT_MINGW_TRIPLET}-gcc-ranlib REQUIRED)
find_program(FWREPORT_MINGW_OBJDUMP NAMES ${FWREPORT_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${FWREPORT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Sections per function, so the static runtime brings only what is used.
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# The size-optimised build keeps GCC's intermediate code in each object
# beside the machine code, so the shipped programs can be optimised across
# files when they are linked (see fwreport_link_across_files); the tests link
# the machine code as usual and stay quick to build.
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-flto -ffat-lto-objects")
set(CMAKE_C_FLAGS_MINSIZEREL_INIT "-flto -ffat-lto-objects")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s -fno-lto")

# Every cross-built executable run by CTest (or by try_run) goes through
# Wine, in a private prefix under the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR
    /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
