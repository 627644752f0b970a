# Shared part of the MinGW-w64 toolchain files: included by mingw-w64-x86_64.cmake and
# mingw-w64-i686.cmake after they set CALVOR_MINGW_TRIPLE.
#
# Works on Linux with Debian's cross compilers (the posix thread model, "-posix" suffix) and on
# Windows in an MSYS2 MinGW-w64 shell, whose compilers carry the plain triple names.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10)

foreach(lang C CXX)
  if(lang STREQUAL "C")
    set(tool gcc)
  else()
    set(tool g++)
  endif()
  set(names ${CALVOR_MINGW_TRIPLE}-${tool}-posix ${CALVOR_MINGW_TRIPLE}-${tool})
  if(CMAKE_HOST_WIN32)
    list(APPEND names ${tool})
  endif()
  find_program(CALVOR_MINGW_${lang} NAMES ${names})
  if(NOT CALVOR_MINGW_${lang})
    message(FATAL_ERROR "No MinGW-w64 ${tool} for ${CALVOR_MINGW_TRIPLE} found (tried ${names})")
  endif()
  set(CMAKE_${lang}_COMPILER ${CALVOR_MINGW_${lang}})
endforeach()
find_program(CMAKE_RC_COMPILER NAMES ${CALVOR_MINGW_TRIPLE}-windres windres)

if(NOT CMAKE_HOST_WIN32)
  set(CMAKE_FIND_ROOT_PATH /usr/${CALVOR_MINGW_TRIPLE})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC on MinGW keeps the stack 16-byte aligned but spills 32-byte AVX registers with aligned
# moves; encoding every aligned vector move as an unaligned one keeps the run-time AVX2 paths
# from faulting on such spills. _USE_MATH_DEFINES: M_PI and the other constants of math.h, which
# the C library of other systems declares as well.
set(calvor_mingw_flags "-Wa,-muse-unaligned-vector-move -D_USE_MATH_DEFINES ${CALVOR_MINGW_ARCH_FLAGS}")
set(CMAKE_C_FLAGS_INIT "${calvor_mingw_flags}")
set(CMAKE_CXX_FLAGS_INIT "${calvor_mingw_flags}")

# The runtime linked in, so that each program and module imports only DLLs of Windows itself.
set(calvor_mingw_static "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${calvor_mingw_static}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${calvor_mingw_static}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${calvor_mingw_static}")

# Tests run through Wine on other systems; on Windows itself they run directly.
if(NOT CMAKE_HOST_WIN32 AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(CALVOR_WINE NAMES wine)
  if(CALVOR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CALVOR_WINE})
  endif()
endif()
