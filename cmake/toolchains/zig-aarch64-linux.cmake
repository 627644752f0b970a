# Linux aarch64 with Zig's clang and libc++ (the macOS builds' compiler and C++ library); the
# tests run under qemu-user with Debian's aarch64 C library (from g++-aarch64-linux-gnu's
# packages) as its -L root. See zig-linux-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CALVOR_ZIG_TARGET aarch64-linux-gnu.2.34)
include(${CMAKE_CURRENT_LIST_DIR}/zig-linux-common.cmake)

set(CALVOR_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH
    "Library root of the aarch64 C library (qemu's -L)")
include(${CMAKE_CURRENT_LIST_DIR}/qemu-aarch64.cmake)
