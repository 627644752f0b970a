# AIFF reader and provider-module tests, with the provider modules they load.
calvor_add_test(aiff_reader_tests SOURCES aiff_reader_test.cpp LIBS calvor_input)

foreach(variant full table_only)
  add_library(provider_${variant} MODULE provider_test_module.c)
  target_include_directories(provider_${variant} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  if(WIN32)
    # The exports under their plain names, as modules for 32-bit Windows carry them (stdcall
    # would otherwise decorate them as name@N).
    target_link_options(provider_${variant} PRIVATE -Wl,--kill-at)
  elseif(APPLE)
    # Named as the modules hosts on macOS ship (CMake's default for a module there is .so).
    set_target_properties(provider_${variant} PROPERTIES SUFFIX .dylib)
  endif()
endforeach()
target_compile_definitions(provider_table_only PRIVATE PROVIDER_TABLE_ONLY)

calvor_add_test(provider_tests SOURCES provider_test.cpp LIBS calvor_input)
add_dependencies(provider_tests provider_full provider_table_only)
target_compile_definitions(provider_tests PRIVATE
  PROVIDER_FULL_MODULE="$<TARGET_FILE:provider_full>"
  PROVIDER_TABLE_ONLY_MODULE="$<TARGET_FILE:provider_table_only>")

# The module closed whichever allocation of a fetch fails: a program of its own, whose every
# allocation goes through the failing operator new.
calvor_add_test(provider_memory_tests SOURCES provider_memory_test.cpp
  LIBS calvor_input calvor_failing_new)
add_dependencies(provider_memory_tests provider_full)
target_compile_definitions(provider_memory_tests PRIVATE
  PROVIDER_FULL_MODULE="$<TARGET_FILE:provider_full>")
