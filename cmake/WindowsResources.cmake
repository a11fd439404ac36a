# The Windows programs' resources: the icon, the version information and the manifest (visual
# styles, per-monitor DPI awareness, long paths, UTF-8 as the active code page), compiled by the
# MinGW resource compiler from packaging/windows/.
if(NOT WIN32)
  return()
endif()

function(pelk_windows_resources target name description)
  if(NOT TARGET ${target})
    return()
  endif()
  set(PELK_RC_NAME ${name})
  set(PELK_RC_DESCRIPTION ${description})
  set(PELK_RC_ASSEMBLY "Pelk.${name}")
  set(PELK_ICON_FILE ${PROJECT_SOURCE_DIR}/data/icons/org.pelk.Pelk.ico)
  set(folder ${CMAKE_BINARY_DIR}/resources/${name})
  set(PELK_MANIFEST_FILE ${folder}/${name}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${PELK_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${folder}/${name}.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/${name}.rc)
  set_source_files_properties(${folder}/${name}.rc TARGET_DIRECTORY ${target}
                              PROPERTIES OBJECT_DEPENDS "${PELK_ICON_FILE};${PELK_MANIFEST_FILE}")
endfunction()

pelk_windows_resources(pelk pelk "Pelk, a MIDI System Exclusive librarian")
pelk_windows_resources(pelk-cli pelk-cli "Pelk on the command line")

# `cmake --build --preset windows --target msi` writes the per-user installer (with msitools'
# wixl), `--target zip` the portable zip of the programs and the README.
if(TARGET pelk AND TARGET pelk-cli)
  # wixl reads the files from the folder it runs in.
  set(msi_folder ${CMAKE_BINARY_DIR}/packaging/msi)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/pelk.wxs.in ${msi_folder}/pelk.wxs @ONLY)
  set(PELK_MSI ${CMAKE_BINARY_DIR}/pelk-${PROJECT_VERSION}-x64.msi)
  find_program(PELK_WIXL wixl)
  if(PELK_WIXL)
    add_custom_command(OUTPUT ${PELK_MSI}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pelk> $<TARGET_FILE:pelk-cli> ${PROJECT_SOURCE_DIR}/README.md ${msi_folder}
      COMMAND ${PELK_WIXL} --arch x64 --output ${PELK_MSI} pelk.wxs
      WORKING_DIRECTORY ${msi_folder}
      DEPENDS pelk pelk-cli ${msi_folder}/pelk.wxs ${PROJECT_SOURCE_DIR}/README.md
      COMMENT "Writing the installer ${PELK_MSI}" VERBATIM)
  else()
    add_custom_command(OUTPUT ${PELK_MSI}
      COMMAND ${CMAKE_COMMAND} -E echo "The installer needs wixl (Debian: wixl)"
      COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
  endif()
  add_custom_target(msi DEPENDS ${PELK_MSI})

  set(PELK_ZIP ${CMAKE_BINARY_DIR}/pelk-${PROJECT_VERSION}-windows-x64.zip)
  set(staging ${CMAKE_BINARY_DIR}/packaging/zip/Pelk-${PROJECT_VERSION})
  add_custom_command(OUTPUT ${PELK_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/packaging/zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staging}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pelk> $<TARGET_FILE:pelk-cli> ${PROJECT_SOURCE_DIR}/README.md ${staging}
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/packaging/zip
            ${CMAKE_COMMAND} -E tar cf ${PELK_ZIP} --format=zip Pelk-${PROJECT_VERSION}
    DEPENDS pelk pelk-cli ${PROJECT_SOURCE_DIR}/README.md
    COMMENT "Writing the portable zip ${PELK_ZIP}" VERBATIM)
  add_custom_target(zip DEPENDS ${PELK_ZIP})
endif()
