# The flag table (src/common/flag_table.cpp) and the host manifest calvor.yaml generated from it
# by a small program, calvor-manifest, at build time (target calvor-yaml, part of the default
# build). In a cross build the target's programs do not run here, so the generator is compiled
# a second time with the build machine's own C++ compiler (CALVOR_HOST_CXX); without one it runs
# through CMAKE_CROSSCOMPILING_EMULATOR.
#
# Installed to share/calvor/calvor.yaml by a plain `cmake --install` (component manifest); the
# packages place it beside calvor (cmake/packaging.cmake).

# The generator is built from its own sources rather than from calvor_common, which the
# program's reading of the flags and the platform layer come with.
set(calvor_flag_table_sources
    ${PROJECT_SOURCE_DIR}/src/common/flag_table.cpp
    ${PROJECT_SOURCE_DIR}/src/common/flag_manifest.cpp)
add_executable(calvor-manifest ${calvor_flag_table_sources}
               ${PROJECT_SOURCE_DIR}/src/common/flag_manifest_main.cpp)
target_include_directories(calvor-manifest PRIVATE ${PROJECT_SOURCE_DIR}/src)

set(CALVOR_MANIFEST ${CMAKE_BINARY_DIR}/calvor.yaml)
if(CMAKE_CROSSCOMPILING)
  find_program(CALVOR_HOST_CXX NAMES c++ g++ clang++
               DOC "The build machine's C++ compiler, for the manifest generator of a cross build")
endif()
if(NOT CMAKE_CROSSCOMPILING)
  set(calvor_manifest_command $<TARGET_FILE:calvor-manifest>)
  set(calvor_manifest_depends calvor-manifest)
elseif(CALVOR_HOST_CXX)
  set(calvor_host_manifest
      ${CMAKE_BINARY_DIR}/host/calvor-manifest${CMAKE_HOST_EXECUTABLE_SUFFIX})
  add_custom_command(
    OUTPUT ${calvor_host_manifest}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${CALVOR_HOST_CXX} -std=c++17 -O1 -I${PROJECT_SOURCE_DIR}/src
            ${calvor_flag_table_sources} ${PROJECT_SOURCE_DIR}/src/common/flag_manifest_main.cpp
            -o ${calvor_host_manifest}
    DEPENDS ${calvor_flag_table_sources} ${PROJECT_SOURCE_DIR}/src/common/flag_manifest_main.cpp
            ${PROJECT_SOURCE_DIR}/src/common/flag_table.h
    COMMENT "Building the manifest generator for the build machine"
    VERBATIM)
  set(calvor_manifest_command ${calvor_host_manifest})
  set(calvor_manifest_depends ${calvor_host_manifest})
elseif(CMAKE_CROSSCOMPILING_EMULATOR)
  set(calvor_manifest_command ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:calvor-manifest>)
  set(calvor_manifest_depends calvor-manifest)
else()
  message(FATAL_ERROR "calvor.yaml cannot be generated in this cross build: no C++ compiler for "
                      "the build machine (set CALVOR_HOST_CXX) and no CMAKE_CROSSCOMPILING_EMULATOR")
endif()
add_custom_command(
  OUTPUT ${CALVOR_MANIFEST}
  COMMAND ${calvor_manifest_command} ${CALVOR_MANIFEST}
  DEPENDS ${calvor_manifest_depends}
  COMMENT "Generating calvor.yaml from the flag table"
  VERBATIM)
add_custom_target(calvor-yaml ALL DEPENDS ${CALVOR_MANIFEST})

install(FILES ${CALVOR_MANIFEST} DESTINATION ${CMAKE_INSTALL_DATADIR}/calvor COMPONENT manifest)
