# Cross-compiling for Windows with Debian's MinGW-w64 (the POSIX thread model: the win32 one
# lacks the C++ threading that some libraries need). Included by the toolchain file of each
# target, which sets TESSIVA_MINGW_PREFIX and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)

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

# Test programs run under Wine, with the loader of the target's word size. Debian installs
# both loaders in /usr/lib/wine; its /usr/bin/wine picks the 32-bit one whenever that is
# installed, even where the machine cannot run it.
find_program(TESSIVA_WINE NAMES ${TESSIVA_WINE_LOADER} PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TESSIVA_WINE NAMES ${TESSIVA_WINE_LOADER})
if(TESSIVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSIVA_WINE})
endif()
