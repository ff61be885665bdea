# Cross-compiling for 32-bit Windows, the product's target, with Debian's MinGW-w64.
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#         -DTESSIVA_TESTS=OFF -DTESSIVA_BENCH=OFF
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TESSIVA_MINGW_PREFIX i686-w64-mingw32)
set(TESSIVA_WINE_LOADER wine)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
