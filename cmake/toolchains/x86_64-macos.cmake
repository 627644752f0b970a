# macOS on Intel (x86_64), cross-compiled with Zig. See macos-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CALVOR_MACOS_TARGET x86_64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/macos-common.cmake)
