# 32-bit Windows with MinGW-w64 (posix thread model). See mingw-w64-common.cmake.
#
# Doubles are computed in SSE2 registers, not on the x87 unit with its 80-bit intermediates, so
# that the notes and tables are the 64-bit build's.
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CALVOR_MINGW_TRIPLE i686-w64-mingw32)
set(CALVOR_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
