# Fails when a file of the core includes what its floor may not:
#  - in any folder, a header of a window system, a MIDI system or Windows;
#  - in src/core, anything but the standard library's headers and src/core's own;
#  - elsewhere, a folder of the program other than its own and those below it.
# Called with -DFILES="<the core's files>" -DSOURCE_DIR=<src> and
# -DRULES="<folder>=<folders below it, comma-separated>;..." listing every floor.

cmake_minimum_required(VERSION 3.25)

set(include_line "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
set(backend "^(Q[A-Za-z]*|Qt[A-Za-z]*/.*|alsa/.*|jack/.*|windows\\.h|mmsystem\\.h|winreg\\.h|commctrl\\.h|commdlg\\.h)$")
# The standard library's headers have neither a folder nor an extension.
set(standard "^[a-z_0-9]+$")

set(floors "")
foreach(rule IN LISTS RULES)
  string(REGEX MATCH "^([a-z]+)=(.*)$" matched "${rule}")
  set(floor "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" below "${CMAKE_MATCH_2}")
  list(APPEND floors "${floor}")
  set(allowed_${floor} ${floor} ${below})
endforeach()

# The line of file at which text first stands, counted from 1.
function(line_of file text result)
  file(READ "${file}" content)
  string(FIND "${content}" "${text}" position)
  string(SUBSTRING "${content}" 0 ${position} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks count)
  math(EXPR line "${count} + 1")
  set(${result} ${line} PARENT_SCOPE)
endfunction()

set(found "")
foreach(file IN LISTS FILES)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
  string(REGEX MATCH "^[^/]+" folder "${relative}")
  if(NOT folder IN_LIST floors)
    continue()
  endif()
  list(JOIN allowed_${folder} ", " allowed_text)
  file(STRINGS "${file}" lines REGEX "${include_line}")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${include_line}" matched "${line}")
    set(delimiter "${CMAKE_MATCH_1}")
    set(header "${CMAKE_MATCH_2}")
    string(REGEX MATCH "^[^/]+" included_folder "${header}")
    set(rule "")
    if(header MATCHES "${backend}")
      set(rule "the core includes no window-system, MIDI-system or Windows header")
    elseif(folder STREQUAL "core" AND delimiter STREQUAL "<" AND NOT header MATCHES "${standard}")
      set(rule "src/core includes only the standard library's headers")
    elseif(delimiter STREQUAL "\"" AND NOT header MATCHES "/")
      set(rule "an include of the program names its folder")
    elseif(delimiter STREQUAL "\"" AND NOT included_folder IN_LIST allowed_${folder})
      set(rule "src/${folder} may include only src/{${allowed_text}}")
    endif()
    if(rule)
      line_of("${file}" "${line}" number)
      list(APPEND found "src/${relative}:${number}: ${line}  -- ${rule}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " report)
  message(FATAL_ERROR "The core's floors are broken by these includes:\n  ${report}")
endif()
