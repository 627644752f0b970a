# 64-bit Windows with MinGW-w64 (posix thread model). See mingw-w64-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CALVOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CALVOR_MINGW_ARCH_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
