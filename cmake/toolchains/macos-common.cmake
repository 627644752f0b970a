# Shared part of the macOS cross toolchain files (Zig's compilers through the wrappers in zig/):
# included by aarch64-macos.cmake and x86_64-macos.cmake after they set CALVOR_MACOS_TARGET.
# One architecture per build tree: the x86 probes of cmake/vector_paths.cmake must see the
# target they build for, or the x86_64 programs would lose their AVX2 and AVX-512 paths.
set(CMAKE_SYSTEM_NAME Darwin)
# Zig 0.11's libc++ builds for no older system; the wrappers hand this minimum to Zig.
set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0 CACHE STRING "Minimum macOS")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "One architecture per tree" FORCE)
# No Mac SDK here: Zig brings the system's headers and library stubs.
set(CMAKE_OSX_SYSROOT "/" CACHE PATH "Zig brings the system's headers and stubs")

set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/macos-rules.cmake)

set(calvor_zig ${CMAKE_CURRENT_LIST_DIR}/zig)
set(CMAKE_C_COMPILER ${calvor_zig}/${CALVOR_MACOS_TARGET}-cc)
set(CMAKE_CXX_COMPILER ${calvor_zig}/${CALVOR_MACOS_TARGET}-c++)
find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)
# The static library's merge step (src/lib) takes Apple's libtool -static; LLVM's is the same.
find_program(CALVOR_LIBTOOL NAMES llvm-libtool-darwin-14 llvm-libtool-darwin REQUIRED)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
