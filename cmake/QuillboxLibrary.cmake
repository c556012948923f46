# quillbox_library(NAME SOURCES file... [LINKS target...] [PRIVATE_LINKS target...])
# One folder of the project as a static library: its sources, the project's
# warnings, position-independent code (the Python modules link it), and the
# folders (or packages) below it that it may use. The include check in the
# test suite holds each folder's includes to docs/design.md's layer table.
function(quillbox_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINKS;PRIVATE_LINKS")
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PRIVATE quillbox_warnings ${arg_PRIVATE_LINKS})
  target_link_libraries(${name} PUBLIC ${arg_LINKS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
