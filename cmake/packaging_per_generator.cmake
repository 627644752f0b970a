# Read by CPack once per generator: the archives take the documents at their top, the Debian
# package under /usr/share/doc/calvor.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified deb_docs)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_COMPONENTS_ALL Unspecified archive_docs)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
