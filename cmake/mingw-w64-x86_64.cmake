# Cross-compiling for 64-bit Windows with Debian's MinGW-w64: the same sources as the 32-bit
# product, built so that their Windows code runs under Wine on machines that cannot run 32-bit
# programs.
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTESSIVA_TESTS=OFF -DTESSIVA_BENCH=OFF
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TESSIVA_MINGW_PREFIX x86_64-w64-mingw32)
set(TESSIVA_WINE_LOADER wine64)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
