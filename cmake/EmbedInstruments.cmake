# Writes text files into a C++ source as arrays of bytes, in the order given, so that a program
# carries them without a file beside it: the built-in instrument descriptions, and for the tests
# the documentation whose examples they load.
# Called with -DFILES="<the files>" -DOUTPUT=<the .cpp to write>, and optionally
# -DNAMESPACE=<where the function stands> -DFUNCTION=<its name> (pelk::instruments, builtinTexts).

cmake_minimum_required(VERSION 3.25)

set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" content HEX)
  string(LENGTH "${content}" digits)
  math(EXPR length "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
  string(REPLACE "'\\x0a'," "'\\x0a',\n" bytes "${bytes}")
  string(APPEND arrays "constexpr char kText${index}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", {kText${index}, ${length}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  message(FATAL_ERROR "No files to embed were given (data/instruments holds none?)")
endif()
if(NOT NAMESPACE)
  set(NAMESPACE pelk::instruments)
endif()
if(NOT FUNCTION)
  set(FUNCTION builtinTexts)
endif()

set(source "// Written by cmake/EmbedInstruments.cmake; not to be edited.\n\n")
string(APPEND source "#include \"instruments/Builtin.h\"\n\nnamespace ${NAMESPACE} {\n\nnamespace {\n\n")
string(APPEND source "using pelk::instruments::BuiltinText;\n\n")
string(APPEND source "${arrays}\nconstexpr BuiltinText kTexts[] = {\n${entries}};\n\n}  // namespace\n\n")
string(APPEND source "std::span<const BuiltinText> ${FUNCTION}() { return kTexts; }\n\n}  // namespace ${NAMESPACE}\n")
# Rewritten only when it changes, so that a build after an unchanged configuration compiles nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
