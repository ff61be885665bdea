# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 (the POSIX thread model: the
# win32 one lacks the C++ threading that some libraries need).
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#         -DTESSIVA_TESTS=OFF -DTESSIVA_BENCH=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TESSIVA_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSIVA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSIVA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSIVA_MINGW_PREFIX}-windres)

# Libraries and headers of the target (zlib from libz-mingw-w64-dev lives here); programs
# that run during the build are the build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSIVA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ZLIB_USE_STATIC_LIBS ON)

# The compiler's runtime (libgcc, libstdc++, winpthread) and zlib are linked into each module,
# so a module needs only the system's DLLs and the platform's own libraries beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# A DLL without an export list exports its own objects' symbols, never those of the static
# runtime it carries. (Not "ALL": the build hands a DLL's own objects over as an archive too.)
set(TESSIVA_MINGW_RUNTIME_ARCHIVES
    libstdc++.a:libsupc++.a:libgcc.a:libgcc_eh.a:libwinpthread.a:libmingwex.a:libmingw32.a:libmoldname.a:libz.a)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,${TESSIVA_MINGW_RUNTIME_ARCHIVES}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,${TESSIVA_MINGW_RUNTIME_ARCHIVES}")

# Test programs run under Wine.
find_program(TESSIVA_WINE wine)
if(TESSIVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSIVA_WINE})
endif()
