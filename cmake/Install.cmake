# What `cmake --install` puts under the prefix: the programs, and what the desktop needs to list,
# start and describe Pelk (menu entry, icons, metainfo, the .syx file type), the man pages and the
# shell completion of pelk-cli.
include(GNUInstallDirs)

set(PELK_APP_ID org.pelk.Pelk)
set(PELK_DATA ${PROJECT_SOURCE_DIR}/data)
set(PELK_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(PELK_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/pelk)

foreach(program pelk pelk-cli pelk-instrument)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The desktop's files are for Linux desktops; a Windows build installs the programs alone.
set(PELK_LINUX_DESKTOP OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(PELK_LINUX_DESKTOP ON)
endif()

if(TARGET pelk AND PELK_LINUX_DESKTOP)
  install(FILES ${PELK_DATA}/${PELK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${PELK_DATA}/${PELK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  install(FILES ${PELK_DATA}/${PELK_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages
          RENAME ${PELK_APP_ID}.xml)
  install(DIRECTORY ${PELK_DATA}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons)
  install(FILES ${PELK_DATA}/icons/${PELK_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
endif()
if(TARGET pelk-cli AND PELK_LINUX_DESKTOP)
  install(FILES ${PELK_DATA}/pelk-cli.bash-completion DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
          RENAME pelk-cli)
endif()
install(FILES ${PELK_PACKAGING}/copyright DESTINATION ${PELK_DOC_DIR})

# Man pages, compressed as the desktop's man finds them. The window's is written by hand; the
# command-line programs' pages are made from their --help by help2man, so they cannot drift; the
# programs run at build time, so a cross build makes none.
find_program(PELK_HELP2MAN help2man)
find_program(PELK_GZIP gzip REQUIRED)
if(PELK_HELP2MAN AND PELK_LINUX_DESKTOP AND NOT CMAKE_CROSSCOMPILING)
  set(pelk_manpages_default ON)
else()
  set(pelk_manpages_default OFF)
endif()
option(PELK_WITH_MANPAGES "Make and install the man pages (needs help2man)" ${pelk_manpages_default})
if(PELK_WITH_MANPAGES)
  pelk_require(PELK_HELP2MAN "The man pages" "help2man (Debian: help2man)" PELK_WITH_MANPAGES)
  set(pelk_man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
  set(pelk_manpages "")

  if(TARGET pelk)
    add_custom_command(OUTPUT ${pelk_man_dir}/pelk.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pelk_man_dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${PELK_DATA}/pelk.1 ${pelk_man_dir}/pelk.1
      COMMAND ${PELK_GZIP} -9nf ${pelk_man_dir}/pelk.1
      DEPENDS ${PELK_DATA}/pelk.1
      COMMENT "Compressing the man page of pelk" VERBATIM)
    list(APPEND pelk_manpages ${pelk_man_dir}/pelk.1.gz)
  endif()

  if(TARGET pelk-cli)
    add_custom_command(OUTPUT ${pelk_man_dir}/pelk-cli.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pelk_man_dir}
      COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${pelk_man_dir}
              ${PELK_PACKAGING}/subcommand-help.sh $<TARGET_FILE:pelk-cli> ${pelk_man_dir}/pelk-cli-subcommands.h2m
      COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${pelk_man_dir}
              ${PELK_HELP2MAN} --no-info --section=1 --source=Pelk
              --include=${PELK_PACKAGING}/pelk-cli.h2m --include=${pelk_man_dir}/pelk-cli-subcommands.h2m
              --output=${pelk_man_dir}/pelk-cli.1 $<TARGET_FILE:pelk-cli>
      COMMAND ${PELK_GZIP} -9nf ${pelk_man_dir}/pelk-cli.1
      DEPENDS pelk-cli ${PELK_PACKAGING}/pelk-cli.h2m ${PELK_PACKAGING}/subcommand-help.sh
      COMMENT "Writing the man page of pelk-cli from its --help" VERBATIM)
    list(APPEND pelk_manpages ${pelk_man_dir}/pelk-cli.1.gz)
  endif()

  if(TARGET pelk-instrument)
    add_custom_command(OUTPUT ${pelk_man_dir}/pelk-instrument.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pelk_man_dir}
      COMMAND ${PELK_HELP2MAN} --no-info --section=1 --source=Pelk
              --include=${PELK_PACKAGING}/pelk-instrument.h2m
              --output=${pelk_man_dir}/pelk-instrument.1 $<TARGET_FILE:pelk-instrument>
      COMMAND ${PELK_GZIP} -9nf ${pelk_man_dir}/pelk-instrument.1
      DEPENDS pelk-instrument ${PELK_PACKAGING}/pelk-instrument.h2m
      COMMENT "Writing the man page of pelk-instrument from its --help" VERBATIM)
    list(APPEND pelk_manpages ${pelk_man_dir}/pelk-instrument.1.gz)
  endif()

  add_custom_target(pelk_manpages ALL DEPENDS ${pelk_manpages})
  install(FILES ${pelk_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
