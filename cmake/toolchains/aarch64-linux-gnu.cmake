# Linux on aarch64 with Debian's cross compilers (g++-aarch64-linux-gnu); the tests run under
# qemu-user, which finds the target's C and C++ runtime through -L.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CALVOR_AARCH64_TRIPLE aarch64-linux-gnu)
set(CALVOR_AARCH64_SYSROOT /usr/${CALVOR_AARCH64_TRIPLE} CACHE PATH
    "Library root of the aarch64 toolchain (qemu's -L)")
find_program(CMAKE_C_COMPILER NAMES ${CALVOR_AARCH64_TRIPLE}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${CALVOR_AARCH64_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH ${CALVOR_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/qemu-aarch64.cmake)
