# The Windows executable's resources: the manifest, the icon, drawn at build time from the brand mark's
# SVG file, and a version resource carrying the program's own version.
#
# Takes TAVRINO_VERSION from the top-level CMakeLists.txt. Sets TAVRINO_WINDOWS_RESOURCE to the
# resource script to add to the executable's sources.

set(_brand_mark ${PROJECT_SOURCE_DIR}/src/settings/brand-mark.svg)

# A version resource holds four numbers: "2027.3.9-c2" reads as 2027,3,9,2.
string(REGEX MATCHALL "[0-9]+" _numbers "${TAVRINO_VERSION}")
list(APPEND _numbers 0 0 0 0)
list(SUBLIST _numbers 0 4 _numbers)
string(JOIN "," TAVRINO_VERSION_NUMBERS ${_numbers})
# The setup program's version resource takes the same numbers, dotted.
string(JOIN "." _dotted_numbers ${_numbers})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/version_numbers.txt CONTENT "${_dotted_numbers}")

set(TAVRINO_ICON_FILE ${CMAKE_BINARY_DIR}/generated/tavrino.ico)
add_custom_command(
  OUTPUT ${TAVRINO_ICON_FILE}
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/make-icon ${_brand_mark} ${TAVRINO_ICON_FILE}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make-icon ${_brand_mark}
  COMMENT "Drawing the program icon from the brand mark")

set(TAVRINO_MANIFEST_FILE ${CMAKE_CURRENT_LIST_DIR}/tavrino.manifest)
set(TAVRINO_WINDOWS_RESOURCE ${CMAKE_BINARY_DIR}/generated/tavrino.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavrino.rc.in ${TAVRINO_WINDOWS_RESOURCE} @ONLY)
set_source_files_properties(${TAVRINO_WINDOWS_RESOURCE} PROPERTIES OBJECT_DEPENDS "${TAVRINO_ICON_FILE};${TAVRINO_MANIFEST_FILE}")
