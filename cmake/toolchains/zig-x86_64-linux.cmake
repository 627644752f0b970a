# Linux x86-64 with Zig's clang and libc++ (the macOS builds' compiler and C++ library); the
# tests run natively. See zig-linux-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CALVOR_ZIG_TARGET x86_64-linux-gnu.2.34)
include(${CMAKE_CURRENT_LIST_DIR}/zig-linux-common.cmake)
