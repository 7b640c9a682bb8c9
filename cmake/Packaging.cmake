# `cpack -G DEB` in a configured tree builds tesk_<version>_amd64.deb from what
# `cmake --install` puts in place, installed under /usr.
set(CPACK_PACKAGE_NAME tesk)
set(CPACK_PACKAGE_VENDOR "Tesk developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Imaging suite for USB colour microscope cameras")
set(CPACK_PACKAGE_DESCRIPTION "Live video, capture, processing, multi-focus and panorama
composition, annotation and calibrated measurement, and an image database for
Tarn, Welk and Quor microscope cameras; a TWAIN data source per camera family
and a video capture filter.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The default's mail domain is a reserved one (.invalid) that lintian accepts; whoever
# publishes the package names its real maintainer here.
set(TESK_DEB_MAINTAINER "Tesk developers <maintainers@tesk.invalid>" CACHE STRING
    "The package's Maintainer field: name <mail address>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESK_DEB_MAINTAINER}")
# The libraries the programs link are found by dpkg-shlibdeps; what they only start or load
# at run time is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_property(runtime_packages GLOBAL PROPERTY TESK_RUNTIME_PACKAGES)
list(JOIN runtime_packages ", " runtime_packages)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info, desktop-file-utils")
if(runtime_packages)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${runtime_packages}")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# The desktop's caches, and the public TWAIN manager's folder, are updated by the package.
cmake_path(ABSOLUTE_PATH TESK_TWAIN_DS_INSTALL_DIR BASE_DIRECTORY ${CPACK_PACKAGING_INSTALL_PREFIX}
           OUTPUT_VARIABLE TESK_DEB_TWAIN_DIR)
# Our own postrm also keeps CPack from writing one that runs ldconfig: the libraries are
# private (lib/tesk), found through run paths.
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in
                 ${PROJECT_BINARY_DIR}/packaging/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The copyright file and the changelog (compressed, as Debian keeps them), and a manual page
# for each program in bin/.
include(GNUInstallDirs)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(compressed)
# gzip -n: no name or time stamp inside, so the same text gives the same file.
foreach(page IN ITEMS ${PROJECT_BINARY_DIR}/packaging/changelog
                      ${PROJECT_SOURCE_DIR}/packaging/man/Tesk.1
                      ${PROJECT_SOURCE_DIR}/packaging/man/tesk_image_decoder.1
                      ${PROJECT_SOURCE_DIR}/packaging/man/tesk_gamma_guard.1
                      ${PROJECT_SOURCE_DIR}/packaging/man/vandrel_graph.1)
  cmake_path(GET page FILENAME name)
  set(out ${PROJECT_BINARY_DIR}/packaging/gz/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/gz
    COMMAND gzip -9nc ${page} > ${out}
    DEPENDS ${page})
  list(APPEND compressed ${out})
endforeach()
add_custom_target(tesk_package_docs ALL DEPENDS ${compressed})
list(POP_FRONT compressed changelog)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${changelog} DESTINATION ${doc_dir})
install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
include(CPack)
