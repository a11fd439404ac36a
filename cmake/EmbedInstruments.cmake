# Writes the built-in instrument descriptions into a C++ source as arrays of bytes, in the order
# given, so that the programs carry them without a file beside them.
# Called with -DFILES="<the .toml files>" -DOUTPUT=<the .cpp to write>.

cmake_minimum_required(VERSION 3.25)

set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" content HEX)
  string(LENGTH "${content}" digits)
  math(EXPR length "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "constexpr char kText${index}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", {kText${index}, ${length}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  message(FATAL_ERROR "No built-in instrument descriptions were found in data/instruments")
endif()

set(source "// Written by cmake/EmbedInstruments.cmake from data/instruments/; not to be edited.\n\n")
string(APPEND source "#include \"instruments/Builtin.h\"\n\nnamespace pelk::instruments {\n\nnamespace {\n\n")
string(APPEND source "${arrays}\nconstexpr BuiltinText kTexts[] = {\n${entries}};\n\n}  // namespace\n\n")
string(APPEND source "std::span<const BuiltinText> builtinTexts() { return kTexts; }\n\n}  // namespace pelk::instruments\n")
# Rewritten only when it changes, so that a build after an unchanged configuration compiles nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
