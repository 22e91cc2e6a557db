# Generated maps in the run directory: two hilly maps of a realistic size and
# a small flat one for tests. Open one with `client -maps/<name>.vxl` from
# the run directory.
set(CUBEWARD_MAP_DIR ${CUBEWARD_RUN_DIR}/maps)
set(CUBEWARD_MAPS "")
foreach(map "hills realistic 1" "islands realistic 7" "meadow small 3")
  separate_arguments(map)
  list(GET map 0 name)
  list(GET map 1 kind)
  list(GET map 2 seed)
  set(output ${CUBEWARD_MAP_DIR}/${name}.vxl)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CUBEWARD_MAP_DIR}
    COMMAND mapgen ${kind} ${seed} ${output}
    DEPENDS mapgen
    COMMENT "Generating map ${name}.vxl")
  list(APPEND CUBEWARD_MAPS ${output})
endforeach()
add_custom_target(maps ALL DEPENDS ${CUBEWARD_MAPS})
add_dependencies(assets maps)
