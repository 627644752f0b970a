# Read by CPack once per generator: the archives take the documents at their top, inside one
# folder named like the archive; the Debian package installs under /usr with the documents in
# /usr/share/doc/calvor and calvor.yaml in /usr/share/calvor. With CALVOR_HOST_ARCHIVE set
# (cpack -D CALVOR_HOST_ARCHIVE=ON) the archive is the host archive instead: calvor,
# calvor.yaml, the README and LICENSE.txt in one folder.
if(CALVOR_HOST_ARCHIVE)
  set(CPACK_COMPONENTS_ALL host_files)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-host)
  set(CPACK_ARCHIVE_FILE_NAME ${CPACK_ARCHIVE_FILE_NAME}-host)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified deb_docs manifest)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_COMPONENTS_ALL Unspecified archive_docs)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
