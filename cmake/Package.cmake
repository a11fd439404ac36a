# The Debian package, made by `cpack -G DEB` in a build of the package preset. Its dependencies are
# the ones dpkg-shlibdeps reads from the programs.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
set(PELK_MAINTAINER "${PELK_VENDOR} <developers@pelk.org>")

# The package's changelog, which Debian wants compressed in the documentation folder.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${PELK_GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  COMMENT "Compressing the package's changelog" VERBATIM)
add_custom_target(pelk_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${PELK_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${PELK_VENDOR})
set(CPACK_PACKAGE_CONTACT ${PELK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIDI System Exclusive librarian")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PELK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pelk.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION "Pelk backs up the memory of hardware synthesizers as raw .syx files and
sends those files back. A menu holds 53 dump requests for 11 instruments
by Alesis, E-mu, Ensoniq, Kawai, Korg, Oberheim and Yamaha; what arrives is
counted and saved when the dump is complete, and a .syx file is sent in
paced chunks, optionally retargeted to another channel or memory location.

Pelk talks to the ALSA sequencer and JACK. The package holds the window
(pelk), the command-line tool for scripted backups (pelk-cli) and a test
instrument that answers Pelk's requests (pelk-instrument).")
include(CPack)
