# korvana_check_layer(<target> <layer> [<layer below>...]): before <target>
# builds, every source of src/<layer>/ is read, and an #include "x/..." of a
# layer not named here stops the build with the file and the line. The link
# order already refuses most such uses; this also catches header-only ones.
function(korvana_check_layer target layer)
  set(allowed ${layer} ${ARGN})
  get_target_property(sources ${target} SOURCES)
  set(files "")
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${path})
  endforeach()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_layer.stamp)
  string(REPLACE ";" "," allowed_list "${allowed}")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DALLOWED=${allowed_list}
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.cmake
    COMMENT "Checking the includes of ${layer}/ against its layers"
    VERBATIM)
  add_custom_target(${target}_layer DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer)
endfunction()
