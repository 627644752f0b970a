# macOS on Apple Silicon (arm64), cross-compiled with Zig. See macos-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CALVOR_MACOS_TARGET aarch64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/macos-common.cmake)
