# Included by the aarch64 toolchain files after they set CALVOR_AARCH64_SYSROOT: tests and test
# discovery run the aarch64 programs under the user-mode emulator, which finds the target's C
# (and C++) run-time through -L.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(CALVOR_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
  if(CALVOR_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CALVOR_QEMU_AARCH64};-L;${CALVOR_AARCH64_SYSROOT})
  endif()
endif()
