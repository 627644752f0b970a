# The per-width kernel units: calvor_vector_path_sources(<plain> <128> <256> <512>) gives each unit
# its path's instruction set where the compiler targets x86 (SSE2, AVX2 + FMA, AVX-512F and
# AVX-512VL + AVX2 + FMA: VL gives the 512-bit path's narrower stages all 32 registers); elsewhere
# the units build with the target's own flags and a unit whose width is missing compiles its
# kernels out. The flags belong to these units alone, so no other code can use them.
include(CheckCXXSourceCompiles)

function(calvor_check_x86_flags result flags)
  set(CMAKE_REQUIRED_FLAGS "${flags}")
  check_cxx_source_compiles("
#if !defined(__x86_64__) && !defined(__i386__)
#error not x86
#endif
int main() { return 0; }" ${result})
endfunction()

calvor_check_x86_flags(CALVOR_X86_AVX512 "-mavx512f -mavx512vl -mavx2 -mfma")
calvor_check_x86_flags(CALVOR_X86_SSE2 "-msse2")

function(calvor_vector_path_sources plain v128 v256 v512)
  if(CALVOR_X86_SSE2)
    set_source_files_properties(${v128} PROPERTIES COMPILE_OPTIONS "-msse2")
  endif()
  if(CALVOR_X86_AVX512)
    set_source_files_properties(${v256} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
    set_source_files_properties(${v512} PROPERTIES COMPILE_OPTIONS
                                "-mavx512f;-mavx512vl;-mavx2;-mfma")
  endif()
endfunction()
