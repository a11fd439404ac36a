# Fails when a file of the core includes a header of a window system, a MIDI system or Windows.
# Called with -DFILES="<list of the core's files>".
set(forbidden "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]*|Qt[A-Za-z]*/[^>\"]*|alsa/[^>\"]*|jack/[^>\"]*|windows\\.h|mmsystem\\.h|winreg\\.h|commctrl\\.h|commdlg\\.h)[>\"]")
set(found "")
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" lines REGEX "${forbidden}")
  foreach(line IN LISTS lines)
    list(APPEND found "${file}: ${line}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " report)
  message(FATAL_ERROR "The core may include no backend header; these do:\n  ${report}")
endif()
