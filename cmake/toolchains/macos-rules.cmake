# Read after CMake's Darwin platform rules (CMAKE_USER_MAKE_RULES_OVERRIDE of macos-common.cmake).
# Those grant run-path support only when the host's own macOS is 10.5 or newer, and a Linux host
# has none: without it the dylib's install name would be its build-tree path, not @rpath.
set(CMAKE_SHARED_LIBRARY_RUNTIME_C_FLAG "-Wl,-rpath,")
set(CMAKE_SHARED_LIBRARY_RUNTIME_CXX_FLAG "-Wl,-rpath,")
