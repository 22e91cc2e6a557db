# The interface and HUD images, drawn by tools/pnggen.cpp into png/ and
# png/ui/ of the run directory.
set(png_names
  splash health block grenade semiammo smgammo shotgunammo semi smg shotgun
  white target indicator player medical intel command tracer)
set(png_ui_names wait join reload bg input box_empty box_check arrow flags)
set(png_outputs)
foreach(name ${png_names})
  list(APPEND png_outputs ${CUBEWARD_RUN_DIR}/png/${name}.png)
endforeach()
foreach(name ${png_ui_names})
  list(APPEND png_outputs ${CUBEWARD_RUN_DIR}/png/ui/${name}.png)
endforeach()
add_custom_command(OUTPUT ${png_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CUBEWARD_RUN_DIR}/png/ui
  COMMAND pnggen ${CUBEWARD_RUN_DIR}
  DEPENDS pnggen
  COMMENT "Drawing the interface images")
add_custom_target(pngs ALL DEPENDS ${png_outputs})
add_dependencies(pngs run_resources)
add_dependencies(assets pngs)
