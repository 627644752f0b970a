# Release packages (CPack), named from the project version and the target platform:
#   calvor-<version>-windows-x64.zip, calvor-<version>-windows-x86.zip,
#   calvor-<version>-linux-x86_64.tar.gz, calvor-<version>-linux-aarch64.tar.gz,
#   calvor_<version>_amd64.deb
# Each full archive holds the three programs and calvor.yaml in bin/, the library (shared and
# static, calvor.h, the CMake package and calvor.pc; on Windows calvor.dll in bin/ and its import
# library calvor.lib in lib/), the library's examples, the README, the license as LICENSE.txt and
# the demo sample. Beside it, a host archive (calvor-<version>-<platform>-host, made by
# `cpack -D CALVOR_HOST_ARCHIVE=ON`) holds only what belongs in a host's resampler folder:
# calvor with calvor.yaml, the README and LICENSE.txt, so that a host searching the folder lists
# nothing but calvor. The Debian package installs the programs under /usr/bin, the library under
# /usr/lib, calvor.yaml under /usr/share/calvor and the documents and examples under
# /usr/share/doc/calvor. scripts/package makes them all.

# Installing (and so packaging) needs only the programs: CPack must not build the tests first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(calvor_platform windows-x64)
  else()
    set(calvor_platform windows-x86)
  endif()
  set(calvor_generators ZIP)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  if(CMAKE_OSX_ARCHITECTURES MATCHES ";")
    set(calvor_platform macos-universal)
  else()
    set(calvor_platform macos-${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(calvor_generators TGZ)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" calvor_platform)
  string(REPLACE "amd64" "x86_64" calvor_platform "${calvor_platform}")
  set(calvor_generators TGZ)
  if(calvor_platform STREQUAL "linux-x86_64")
    list(APPEND calvor_generators DEB)
  endif()
endif()

# The documents (and the library's examples) twice, as two components: one for the archives, one
# for the Debian package. The install rules of the programs and the library carry no component
# ("Unspecified") and go into both; the Debian package also takes the component manifest
# (share/calvor/calvor.yaml, cmake/manifest.cmake).
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT archive_docs EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt
        COMPONENT archive_docs EXCLUDE_FROM_ALL)
install(FILES ${CALVOR_MANIFEST} DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT archive_docs EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/demo/voice_a.wav DESTINATION demo
        COMPONENT archive_docs EXCLUDE_FROM_ALL)
set(calvor_examples ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/examples/render_note.c ${PROJECT_SOURCE_DIR}/examples/render_threads.c)
install(FILES ${calvor_examples} DESTINATION examples COMPONENT archive_docs EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT deb_docs EXCLUDE_FROM_ALL)
install(FILES ${calvor_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT deb_docs EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright COMPONENT deb_docs EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/demo/voice_a.wav DESTINATION ${CMAKE_INSTALL_DOCDIR}/demo
        COMPONENT deb_docs EXCLUDE_FROM_ALL)

# The host archive's files, flat: a host lists every file without an extension (every .exe on
# Windows) in its resampler folder as a resampler, so calvor is the only such file.
install(TARGETS calvor RUNTIME DESTINATION . COMPONENT host_files EXCLUDE_FROM_ALL)
install(FILES ${CALVOR_MANIFEST} ${PROJECT_SOURCE_DIR}/README.md DESTINATION .
        COMPONENT host_files EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt
        COMPONENT host_files EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME calvor)
set(CPACK_PACKAGE_VENDOR "The Calvor developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Command-line singing-voice resampler and its C library")
set(CPACK_PACKAGE_DESCRIPTION
    "Calvor renders one sung note per run from a recorded voice sample for a host program that builds phrases out of notes: it finds the pitch of the voice, fits the note to the requested length and pitch while keeping the formants in place, and writes a 44.1 kHz 16-bit WAVE file. calvor-analyze prepares the pitch cache files of a whole voice library; calvor-plot draws a sample's pitch as an SVG picture. libcalvor renders the same notes inside a host program.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME calvor-${PROJECT_VERSION}-${calvor_platform})
set(CPACK_GENERATOR ${calvor_generators})
set(CPACK_STRIP_FILES ON)

# One package per generator, holding the components chosen in packaging_per_generator.cmake.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packaging_per_generator.cmake)
set(CPACK_ARCHIVE_FILE_NAME calvor-${PROJECT_VERSION}-${calvor_platform})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Calvor developers")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# Depends: from what the programs link against (dpkg-shlibdeps), with the versions they need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
