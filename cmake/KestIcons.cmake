# The icon table: symbol names of the interface mapped to glyphs of the Material Design icon
# font (Debian's fonts-material-design-icons-iconfont). The code points are taken from the
# package's own list at build time, so a Material name the font lacks fails the build, and a
# symbol the table lacks fails the compile of the code that names it (IconTable::glyph).
#
# Included after kest_programs(): adds the generated header to the application's library.
# Run as a script (cmake -DTABLE=... -DCODEPOINTS=... -DOUTPUT=... -P KestIcons.cmake) it writes
# the header.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  file(READ ${CODEPOINTS} font)
  file(STRINGS ${TABLE} lines ENCODING UTF-8)
  set(entries "")
  set(seen "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([a-z0-9.]+)\t([a-z0-9_]+)$")
      message(FATAL_ERROR "${TABLE}: not \"symbol<TAB>material name\": ${line}")
    endif()
    set(symbol ${CMAKE_MATCH_1})
    set(material ${CMAKE_MATCH_2})
    if(symbol IN_LIST seen)
      message(FATAL_ERROR "${TABLE}: ${symbol} is listed twice")
    endif()
    list(APPEND seen ${symbol})
    if(NOT font MATCHES "\"${material}\": ([0-9a-f]+),")
      message(FATAL_ERROR "${TABLE}: the icon font has no \"${material}\" (for ${symbol})")
    endif()
    list(APPEND entries "${symbol} ${material} ${CMAKE_MATCH_1}")
  endforeach()
  # Byte order, as the look-up compares std::string_view; the blank sorts before every name character.
  list(SORT entries COMPARE STRING)
  set(body "// Made by cmake/KestIcons.cmake from Resources/Icons/symbols.tsv and the icon font; edits here are lost.\n")
  string(APPEND body "#pragma once\n\nnamespace Kestrand::IconTable {\n\ninline constexpr Icon icons[] = {\n")
  foreach(entry IN LISTS entries)
    string(REPLACE " " ";" parts "${entry}")
    list(GET parts 0 symbol)
    list(GET parts 1 material)
    list(GET parts 2 code)
    string(APPEND body "    {\"${symbol}\", \"${material}\", 0x${code}},\n")
  endforeach()
  string(APPEND body "};\n\n} // namespace Kestrand::IconTable\n")
  file(WRITE ${OUTPUT}.part "${body}")
  file(RENAME ${OUTPUT}.part ${OUTPUT})
  return()
endif()

find_file(KEST_ICON_CODEPOINTS _variables.scss
  PATHS /usr/share/fonts-material-design-icons-iconfont/scss NO_DEFAULT_PATH)
if(NOT KEST_ICON_CODEPOINTS)
  message(FATAL_ERROR "The icon font's code points are missing: sudo apt install fonts-material-design-icons-iconfont")
endif()
set(KEST_ICON_TABLE ${PROJECT_SOURCE_DIR}/Resources/Icons/symbols.tsv)
set(KEST_ICON_HEADER ${PROJECT_BINARY_DIR}/generated/Kestrand/ViewKit/IconTableData.hpp)
add_custom_command(
  OUTPUT ${KEST_ICON_HEADER}
  COMMAND ${CMAKE_COMMAND} -DTABLE=${KEST_ICON_TABLE} -DCODEPOINTS=${KEST_ICON_CODEPOINTS}
          -DOUTPUT=${KEST_ICON_HEADER} -P ${PROJECT_SOURCE_DIR}/cmake/KestIcons.cmake
  DEPENDS ${KEST_ICON_TABLE} ${KEST_ICON_CODEPOINTS} ${PROJECT_SOURCE_DIR}/cmake/KestIcons.cmake
  COMMENT "Making the icon table"
  VERBATIM)
target_sources(KestrandCLI PRIVATE ${KEST_ICON_HEADER})
target_include_directories(KestrandCLI PUBLIC ${PROJECT_BINARY_DIR}/generated)
