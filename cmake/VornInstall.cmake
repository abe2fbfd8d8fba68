# Installation and packaging (Linux): the extension and the reference host libraries with
# versioned file names and SONAMEs, the public headers, vornimg with its manual page, a CMake
# package (find_package(vornlzw)) and a pkg-config file, and a Debian package of the same install
# (cpack -G DEB). Included at the end of the top-level CMakeLists.txt, after every target exists.
if(VORN_IS_WINDOWS)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The extension loads the host modules beside itself by their unversioned names
# (libvornhost.so, ...), so the name links are installed with the libraries.
set(vorn_installed_libraries vornlzw vornhost vornhost-vbx vornhost-ocx)
set_target_properties(${vorn_installed_libraries} PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
install(TARGETS ${vorn_installed_libraries}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vornlzw ${PROJECT_SOURCE_DIR}/host/include/vornhost
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(TARGET vornimg)
  install(TARGETS vornimg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${VORNIMG_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()

# The CMake package: imported targets for the headers and for vornhost, and the extension's path.
set(vorn_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vornlzw)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vornlzwConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/vornlzwConfig.cmake
  INSTALL_DESTINATION ${vorn_package_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/vornlzwConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/vornlzwConfig.cmake
              ${CMAKE_BINARY_DIR}/package/vornlzwConfigVersion.cmake
  DESTINATION ${vorn_package_dir} COMPONENT development)

# pkg-config finds the files relative to its own folder, so the install can move.
file(RELATIVE_PATH vorn_pc_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" vorn_pc_prefix "${vorn_pc_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vornlzw.pc.in ${CMAKE_BINARY_DIR}/package/vornlzw.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/vornlzw.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The Debian package holds the whole install under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornlzw)
set(CPACK_PACKAGE_VENDOR "vornlzw developers")
set(CPACK_PACKAGE_CONTACT "vornlzw developers <vornlzw@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "GIF and TIFF LZW codec extension for a host imaging library, its reference host and vornimg")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
find_program(VORN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libtiff, libpng and the C++ runtime
endif()
include(CPack)
