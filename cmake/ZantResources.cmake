# zant_add_resources(<target> <list file>): compiles a module's resource list with zres into its zant_rsrc section.
include_guard(GLOBAL)

function(zant_add_resources target listfile)
  get_target_property(_done ${target} ZANT_RESOURCES)
  if(_done)
    message(FATAL_ERROR "zant_add_resources: ${target} already has resources (${_done}); a module has one list")
  endif()
  get_filename_component(_list "${listfile}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/${target}.rsrc.cpp")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND zres "${_list}" -o "${_out}" -d "${_out}.d"
    DEPENDS zres "${_list}"
    DEPFILE "${_out}.d"
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${_out}")
  set_target_properties(${target} PROPERTIES ZANT_RESOURCES "${_list}")
endfunction()
